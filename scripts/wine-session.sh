#!/bin/sh
# wine-session.sh start|stop [null|x11]
# start: makes the prefix named by WINEPREFIX when it does not exist yet (with
#        the given graphics driver, null unless told) and keeps one warm Wine
#        server for the whole test run;
#        Wine's fonts (fonts-wine) are linked into the prefix's Fonts folder
#        whenever one is missing: Debian's Wine does not load them from the
#        package's folder, and without them Tahoma and Marlett are missing.
# stop:  ends that server and every Wine process of the prefix.
set -eu
loader=${WINELOADER:-/usr/lib/wine/wine64}
server=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=}"
case "${1-}" in
start)
    driver=${2:-null}
    mkdir -p "$WINEPREFIX"
    # A server started first stays up between the programs of the run.
    "$server" -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # Output to a file: the services wineboot starts keep it open.
        log="$WINEPREFIX/../wineboot.log"
        "$loader" wineboot -i </dev/null >"$log" 2>&1
        "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f </dev/null >>"$log" 2>&1
        # The desktop process wineboot started chose its driver before the
        # setting existed: start over with a fresh server.
        "$server" -k </dev/null >/dev/null 2>&1 || true
        "$server" -w </dev/null >/dev/null 2>&1 || true
        "$server" -p </dev/null >/dev/null 2>&1
    fi
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/*; do
        if [ -e "$font" ] && [ ! -e "$fonts/${font##*/}" ]; then
            ln -sf "$font" "$fonts/"
        fi
    done ;;
stop)
    "$server" -k </dev/null >/dev/null 2>&1 || true ;;
*)
    echo "usage: wine-session.sh start|stop [null|x11]" >&2
    exit 2 ;;
esac
