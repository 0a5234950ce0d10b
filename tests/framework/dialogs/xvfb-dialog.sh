#!/bin/sh
# xvfb-dialog.sh <wine-session.sh> <TypedDialog.exe.so>
# On a display of its own (Xvfb) and in a prefix with the X11 driver: clicks
# into the modal dialog's edit, types into it with xdotool, closes it with
# Enter and checks that the dialog read the typed text back.
set -u
session=$1 program=$2
prefix_name=xvfb-dialog
. "$(dirname "$0")/../../winelib/xvfb-display.sh"

"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
tries=0
while ! grep -q '^edit at ' "$work/program.log" && [ $tries -lt 120 ]; do sleep 0.25; tries=$((tries + 1)); done
status=0
point=$(sed -n 's/^edit at \([0-9]*\),\([0-9]*\)$/\1 \2/p' "$work/program.log" | head -n 1)
if [ -z "$point" ]; then
    echo "the dialog never showed its edit"; status=1
else
    # The dialog shows at its first idle time: wait until it is mapped.
    sleep 1
    # shellcheck disable=SC2086
    xdotool mousemove $point click 1
    sleep 0.3
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 'typed in Xvfb'
    sleep 0.3
    xdotool key Return
fi
# The program ends by itself (30 s without input).
wait "$program_pid"
code=$?
cat "$work/program.log"
[ $code -eq 0 ] || { echo "the dialog program ended with $code"; status=1; }
grep -q '^ended with 1$' "$work/program.log" || { echo "Enter did not end the dialog with OK"; status=1; }
grep -q '^typed: typed in Xvfb$' "$work/program.log" || { echo "the typed text was not read back"; status=1; }
exit $status
