#!/bin/sh
# Starts the desktop program, installed beside this script as
# VizirivoZivav.exe.so, in its own Wine prefix:
#   $XDG_DATA_HOME/Vizirivo Zivav/wine   (one per user)
# The program's single-instance handshake only sees the windows of its own
# Wine server, so every start, whatever prefix the caller uses, goes there.
# The caller's prefix (where the music players live) is passed on in
# TPN_USER_WINEPREFIX for the peer program; a restart of the program comes
# through here again with our prefix set and keeps the value it inherited.
set -eu
folder=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-}
case "$data" in
/*) ;;
*) data=$HOME/.local/share ;;
esac
if [ -z "${TPN_USER_WINEPREFIX:-}" ]; then
    TPN_USER_WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
fi
export TPN_USER_WINEPREFIX
WINEPREFIX="$data/Vizirivo Zivav/wine"
export WINEPREFIX
# No .NET or HTML engine download prompts.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDLLOVERRIDES
loader=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$loader" wineboot -i </dev/null >/dev/null 2>&1
fi
# Debian's Wine does not load fonts-wine's fonts (Tahoma, Marlett) from that
# package's folder: each start links the ones the prefix lacks.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/*; do
    if [ -e "$font" ] && [ ! -e "$fonts/${font##*/}" ]; then
        ln -sf "$font" "$fonts/"
    fi
done
exec "$loader" "$folder/VizirivoZivav.exe.so" "$@"
