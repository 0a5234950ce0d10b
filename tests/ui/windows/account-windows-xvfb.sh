#!/bin/sh
# account-windows-xvfb.sh <wine-session.sh> <wine_ui_account_tests.exe.so>
# The account windows' test program on a display of its own (Xvfb, the X11
# driver): at each window it poses, a screenshot is kept under
# build/wine/screenshots; the program must pass as under the null driver.
set -u
session=$1 program=$2
prefix_name=xvfb-account-windows
screen=1024x768x24
. "$(dirname "$0")/../../winelib/xvfb-display.sh"

TPN_POSE_FOLDER="$work/pose"
export TPN_POSE_FOLDER
mkdir -p "$TPN_POSE_FOLDER"
"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
taken=''
tries=0
while kill -0 "$program_pid" 2>/dev/null && [ $tries -lt 1200 ]; do
    for posed in "$TPN_POSE_FOLDER"/*; do
        [ -e "$posed" ] || continue
        sleep 0.5
        name=$(basename "$posed")
        keep_screenshot "$name"
        taken="$taken $name"
        rm -f "$posed"
    done
    sleep 0.1
    tries=$((tries + 1))
done
wait "$program_pid"
code=$?
cat "$work/program.log"
status=0
[ $code -eq 0 ] || { echo "the program ended with $code"; status=1; }
grep -q '^1 passed, 0 failed' "$work/program.log" || { echo "the program did not pass"; status=1; }
for name in account-setup-1 account-setup-3 account-settings computer-settings; do
    case " $taken " in *" $name "*) ;; *) echo "no screenshot of $name"; status=1 ;; esac
done
exit $status
