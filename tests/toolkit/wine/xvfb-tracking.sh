#!/bin/sh
# xvfb-tracking.sh <wine-session.sh> <TrackingBarWindow.exe.so> <screenshot.png>
# On a display of its own (Xvfb) and in a prefix with the X11 driver: a click
# on the frame beside the tracked stand-in bar ends its tracking, Alt ends it
# the next time, and a move over the bar and out again brings WM_MOUSELEAVE.
# The screen with the tracked bar is kept as the screenshot.
set -u
session=$1 program=$2 screenshot=$3
prefix_name=xvfb-tracking
. "$(dirname "$0")/../../winelib/xvfb-display.sh"

# Waits (bounded) until the program has said the line.
wait_for_line() {
    tries=0
    while ! grep -qx "$1" "$work/program.log" && [ $tries -lt 120 ]; do sleep 0.25; tries=$((tries + 1)); done
    grep -qx "$1" "$work/program.log" || { echo "the program never said \"$1\""; return 1; }
}

"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
status=0
if wait_for_line ready; then
    # Mapped at the first idle time.
    sleep 1
    mkdir -p "$(dirname "$screenshot")"
    import -window root "$screenshot" 2>/dev/null || echo "no screenshot"
    xdotool mousemove 60 200 click 1
    if wait_for_line "tracking again"; then
        sleep 0.3
        xdotool key alt
        if wait_for_line watching; then
            sleep 0.3
            xdotool mousemove 250 100
            sleep 0.3
            xdotool mousemove 250 110
            wait_for_line "mouse over the bar" || status=1
            xdotool mousemove 60 250
            wait_for_line "mouse left the bar" || status=1
        else
            status=1
        fi
    else
        status=1
    fi
else
    status=1
fi
# The program ends by itself (at the leave notice, or 30 s after its start).
wait_program "tracking program"
exit $status
