#!/usr/bin/env bash
# screenshot.sh <build tree> <output folder> [songs]
#
# By hand, not in CI: shows one of our DAAP shares to a desktop player and
# takes screenshots. Inside the lab of daaplab.sh (an mDNS daemon of its own,
# loopback only) it starts daap_share_demo (a made-up buddy library, default
# 2000 songs), a virtual X display (Xvfb) and Rhythmbox with
# LIBDMAPSHARING_ENABLE_LOCAL=1, without which its DAAP library hides shares
# of its own machine. Writes <output folder>/share-listed.png once the
# player runs; with CLICK=x,y (the share's place in the side pane, read off
# that first picture; 79,402 with Rhythmbox 3.4.6 and its first window) it
# clicks there and writes share-songs.png after 30 s.
#
# Needs root (for the lab), Xvfb, xdotool, ImageMagick's import,
# dbus-run-session, gsettings and rhythmbox with its plug-ins, which the
# project does not install (apt-get install rhythmbox rhythmbox-plugins),
# and a tree with daap_share_demo built (scripts/build.sh <tree> Debug ""
# daap_share_demo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 <build tree> <output folder> [songs]" >&2; exit 2; }
tree=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
songs=${3:-2000}
demo="$tree/tools/daaplab/daap_share_demo"
[ -x "$demo" ] || { echo "no $demo: build daap_share_demo first" >&2; exit 2; }
for tool in Xvfb xdotool import dbus-run-session gsettings rhythmbox; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

if [ -z "${DAAPLAB:-}" ]; then
    exec "$here/daaplab.sh" "$0" "$tree" "$out" "$songs"
fi

# Inside the lab from here on; daaplab.sh ends what is left at its teardown.
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
export DISPLAY=:77
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
"$demo" "$songs" 110 >"$out/share.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^serving' "$out/share.log" && break; sleep 0.1; done
grep '^serving' "$out/share.log" || { echo "the share did not start" >&2; exit 1; }
# The player gets a home of its own in the output folder, with its DAAP
# plug-in switched on (Rhythmbox starts with no plug-in active).
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
    XDG_CACHE_HOME="$out/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
LIBDMAPSHARING_ENABLE_LOCAL=1 dbus-run-session -- sh -c \
    "gsettings set org.gnome.rhythmbox.plugins active-plugins \"['daap']\" && exec rhythmbox" \
    >"$out/rhythmbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 60); do xdotool search --name Rhythmbox >/dev/null 2>&1 && break; sleep 1; done
# Time for the player to browse and list the share.
sleep 10
import -window root "$out/share-listed.png"
echo "wrote $out/share-listed.png"
if [ -n "${CLICK:-}" ]; then
    xdotool mousemove "${CLICK%,*}" "${CLICK#*,}" click 1
    sleep 30
    import -window root "$out/share-songs.png"
    echo "wrote $out/share-songs.png"
fi
