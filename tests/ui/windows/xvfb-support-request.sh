#!/bin/sh
# xvfb-support-request.sh <wine-session.sh> <SupportRequestShowcase.exe.so>
# On a display of its own: waits for the support request's dialog, keeps a
# screenshot as support-request.png and closes the dialog with a click on
# Cancel (centred on the 800x600 display; there is no window manager to
# activate it for keys).
set -u
session=$1 program=$2
prefix_name=xvfb-support-request
screen=800x600x24
. "$(dirname "$0")/../../winelib/xvfb-display.sh"

# From the program's folder: the resource library sits beside it.
cd "$(dirname "$program")" || exit 1
"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
status=0
tries=0
window=''
while [ -z "$window" ] && [ $tries -lt 120 ]; do
    sleep 0.25
    window=$(xdotool search --name "Vizirivo Zivav - Support Request" 2>/dev/null | head -n 1)
    tries=$((tries + 1))
done
if [ -z "$window" ]; then
    echo "the support request never showed"; status=1
    kill "$program_pid" 2>/dev/null
else
    sleep 1
    keep_screenshot support-request
    xdotool mousemove 584 493 click 1
fi
wait_program "showcase"
exit $status
