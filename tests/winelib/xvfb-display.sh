# Sourced by the Xvfb tests (sh): with $session (wine-session.sh) and
# $prefix_name set (and $screen, 400x300x24 unless set), makes $work, starts a display of its own (Xvfb) and a
# prefix with the X11 driver at $XDG_DATA_HOME/$prefix_name/wine; all of it
# is stopped and removed when the test's shell exits.
work=$(mktemp -d)
WINEPREFIX="$XDG_DATA_HOME/$prefix_name/wine"
export WINEPREFIX
xvfb_pid=''
cleanup() {
    "$session" stop
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${screen:-400x300x24}" -nolisten tcp 3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

"$session" start x11 || { echo "no X11 prefix"; exit 1; }
