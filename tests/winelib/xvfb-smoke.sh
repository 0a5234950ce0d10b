#!/bin/sh
# xvfb-smoke.sh <wine-session.sh> <SmokeWindow.exe.so>
# On a display of its own (Xvfb) and in a prefix with the X11 driver: waits
# for the smoke window's red, clicks it with xdotool and checks on a
# screenshot that it turned green.
set -u
session=$1 program=$2
prefix_name=xvfb-smoke
. "$(dirname "$0")/xvfb-display.sh"

"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
status=0
if ! wait_for_colour 150 110 255,0,0; then
    echo "the window never showed red at 150,110 (saw $(pixel 150 110))"; status=1
else
    xdotool mousemove 150 110 click 1
    wait_for_colour 150 110 0,255,0 || { echo "no green after the click (saw $(pixel 150 110))"; status=1; }
fi
# The program ends by itself (3 s after the click, 30 s without one).
wait "$program_pid"
code=$?
cat "$work/program.log"
[ $code -eq 0 ] || { echo "smoke window ended with $code"; status=1; }
grep -q '^clicked at 100,60$' "$work/program.log" || { echo "the click did not reach the window"; status=1; }
exit $status
