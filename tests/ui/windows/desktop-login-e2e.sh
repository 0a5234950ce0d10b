#!/bin/sh
# desktop-login-e2e.sh <wine-session.sh> <desktop_login_e2e>
# Runs the desktop program's end-to-end test on a 1024 x 768 display of its
# own (Xvfb) in the run's shared X11 prefix, which every user of the test
# links as its "Vizirivo Zivav/wine".
set -u
session=$1 program=$2
prefix_name=desktop-x11
screen=1024x768x24
. "$(dirname "$0")/../../winelib/xvfb-display.sh"
start=$(date +%s)
"$program"
status=$?
echo "desktop_login_e2e took $(( $(date +%s) - start )) s"
exit $status
