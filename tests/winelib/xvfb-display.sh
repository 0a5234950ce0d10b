# Sourced by the Xvfb tests (sh): with $session (wine-session.sh) and
# $prefix_name set (and $screen, 400x300x24 unless set), makes $work, starts a display of its own (Xvfb) and a
# prefix with the X11 driver at $XDG_DATA_HOME/$prefix_name/wine; all of it
# is stopped and removed when the test's shell exits.
# Gives the tests pixel, wait_for_colour and keep_screenshot.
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

# Colour of the screen pixel x,y as "r,g,b" (the screenshot stays in
# $work/screen.png).
pixel() {
    import -window root "$work/screen.png" 2>/dev/null &&
        convert "$work/screen.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}
# Waits (bounded) until the pixel x,y shows colour.
wait_for_colour() {
    tries=0
    while [ "$(pixel "$1" "$2")" != "$3" ] && [ $tries -lt 60 ]; do sleep 0.25; tries=$((tries + 1)); done
    [ "$(pixel "$1" "$2")" = "$3" ]
}
# expect <x> <y> <r,g,b> <what>: the pixel's colour, or a line saying what
# was seen instead and status=1.
expect() {
    seen=$(pixel "$1" "$2")
    [ "$seen" = "$3" ] || { echo "$4 at $1,$2: expected $3, saw $seen"; status=1; }
}
# wait_program WHAT: waits for the program started as $program_pid, shows
# its output and sets status=1 when it did not end with 0.
wait_program() {
    wait "$program_pid"
    code=$?
    cat "$work/program.log"
    [ $code -eq 0 ] || { echo "the $1 ended with $code"; status=1; }
}
# keep_screenshot NAME: a screenshot of the whole display, kept after the
# run as screenshots/NAME.png in the build tree (whose data folder is
# $XDG_DATA_HOME) for a person to look at.
keep_screenshot() {
    kept="$XDG_DATA_HOME/../screenshots"
    mkdir -p "$kept"
    import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" "$kept/$1.png"
}
