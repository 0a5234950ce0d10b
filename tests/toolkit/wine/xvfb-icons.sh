#!/bin/sh
# xvfb-icons.sh <wine-session.sh> <IconGallery.exe.so>
# On a display of its own (Xvfb) and in a prefix with the X11 driver and
# Wine's fonts: waits for the icon gallery, checks fill pixels of the icons'
# forms on a screenshot, keeps it as icons.png and closes the gallery with
# a click.
set -u
session=$1 program=$2
prefix_name=xvfb-icons
. "$(dirname "$0")/../../winelib/xvfb-display.sh"

cd "$(dirname "$program")" || exit 1
"${WINELOADER:-/usr/lib/wine/wine64}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
status=0
if ! wait_for_colour 10 20 0,0,255; then
    echo "the gallery never showed the alpha icon's blue at 10,20 (saw $(pixel 10 20))"; status=1
else
    expect 10 35 255,0,0 "the alpha icon's red band"
    expect 25 20 255,255,255 "the alpha icon's transparent column"
    # Blue 254 may come back as 255 from the display's blend.
    case $(pixel 65 20) in
        76,76,254|76,76,255) ;;
        *) echo "the faded alpha icon's blue at 65,20: saw $(pixel 65 20)"; status=1 ;;
    esac
    expect 10 120 0,255,0 "the plain icon's left half"
    expect 25 120 255,255,255 "the plain icon's transparent column"
    expect 230 120 128,0,128 "the plain icon's silhouette"
    expect 230 20 255,255,255 "no silhouette of an alpha icon"
    # The transparent last column comes first when mirrored.
    expect 285 120 255,255,255 "the mirrored plain icon's transparent column"
    expect 286 120 0,0,255 "the mirrored plain icon's left half"
    expect 285 20 0,0,255 "the alpha icon, never mirrored"
    expect 340 51 255,0,0 "the stretched alpha icon's last row"
    keep_screenshot icons
fi
xdotool mousemove 390 290 click 1
wait_program "gallery"
exit $status
