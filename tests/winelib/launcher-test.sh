#!/bin/sh
# launcher-test.sh <launcher script> <LauncherStandIn.exe.so>
# Installs the stand-in as the program beside the launcher, starts it through
# the launcher as a caller with or without a prefix of its own, and checks
# both starts (the first restarts the program through the shell): the
# installation folder is the launcher's, both run in
# $XDG_DATA_HOME/Vizirivo Zivav/wine, and the caller's prefix (Wine's default
# when it has none) reaches both unchanged. A font link missing from the
# prefix is back after a start.
set -u
launcher=$1 standin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/Program Folder"
mkdir -p "$folder"
cp "$launcher" "$folder/VizirivoZivav.exe"
cp "$standin" "$folder/VizirivoZivav.exe.so"
report="$work/report.txt"
status=0

# run_case <caller's WINEPREFIX, "-" for none> <expected TPN_USER_WINEPREFIX>
run_case() {
    : >"$report"
    if [ "$1" = - ]; then
        env -u WINEPREFIX HOME=/home/nobody-here TPN_STANDIN_REPORT="$report" \
            "$folder/VizirivoZivav.exe" </dev/null >"$work/launcher.log" 2>&1
    else
        env WINEPREFIX="$1" TPN_STANDIN_REPORT="$report" \
            "$folder/VizirivoZivav.exe" </dev/null >"$work/launcher.log" 2>&1
    fi
    code=$?
    [ $code -eq 0 ] || { echo "launcher ended with $code"; cat "$work/launcher.log"; status=1; return; }
    # The restarted instance reports on its own time: wait for it, bounded.
    tries=0
    while [ "$(wc -l <"$report")" -lt 2 ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    cat "$report"
    expected="$folder|$XDG_DATA_HOME/Vizirivo Zivav/wine|$2"
    [ "$(wc -l <"$report")" -eq 2 ] || { echo "expected two starts"; status=1; }
    while IFS= read -r line; do
        [ "$line" = "$expected" ] || { echo "expected: $expected"; echo "got:      $line"; status=1; }
    done <"$report"
}

fonts="$XDG_DATA_HOME/Vizirivo Zivav/wine/drive_c/windows/Fonts"
rm -f "$fonts/marlett.ttf"
run_case /home/someone/.wine-players /home/someone/.wine-players
[ -e "$fonts/marlett.ttf" ] || { echo "marlett.ttf is not linked into the prefix"; status=1; }
run_case - /home/nobody-here/.wine
exit $status
