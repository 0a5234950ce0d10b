#!/bin/sh
# xvfb-drawing.sh <wine-session.sh> <DrawingGallery.exe.so>
# On a display of its own (Xvfb) and in a prefix with the X11 driver and
# Wine's fonts: waits for the drawing gallery, checks fill pixels of its
# gradients, the blended PNG and the right-to-left copy on a screenshot,
# keeps the screenshot as drawing.png and closes the gallery with a click.
set -u
session=$1 program=$2
prefix_name=xvfb-drawing
. "$(dirname "$0")/../../winelib/xvfb-display.sh"

# From the program's folder: the pictures' module sits beside it.
cd "$(dirname "$program")" || exit 1
"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
status=0
if ! wait_for_colour 10 25 255,0,0; then
    echo "the gallery never showed its gradient's red at 10,25 (saw $(pixel 10 25))"; status=1
else
    expect 100 50 0,128,0 "the colour gradient's first row"
    expect 260 20 255,0,0 "the opaque half of the PNG"
    expect 205 100 0,0,255 "the picture's left part"
    expect 325 100 0,0,255 "the right-to-left copy's right part"
    expect 275 100 255,255,0 "the right-to-left copy's left part"
    keep_screenshot drawing
fi
xdotool mousemove 390 290 click 1
wait_program "gallery"
exit $status
