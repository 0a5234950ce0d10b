#!/bin/sh
# desktop-process-test.sh <launcher> <program.exe.so> <res.dll> <desktop_window_driver.exe.so>
# The desktop program as a process, through its launcher, in the run's
# prefix (null driver), answered by the window driver: the command line's
# box before the resource library's, the resource library's box, an earlier
# instance that will not close, and a restart that leaves one instance.
set -u
launcher=$1 program=$2 resources=$3 driver=$4
loader=${WINELOADER:-/usr/lib/wine/wine64}
work=$(mktemp -d)
pids=''
trap 'for p in $pids; do kill -9 $p 2>/dev/null; done; rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

# An installation with or without res.dll, and a user of its own whose
# config.xml points every server at port 1 of loopback.
install() {
    folder="$work/$1"
    mkdir -p "$folder"
    cp "$launcher" "$folder/VizirivoZivav.exe"
    cp "$program" "$folder/VizirivoZivav.exe.so"
    [ "$2" = with-resources ] && cp "$resources" "$folder/res.dll"
}
mkdir -p "$work/config" "$work/data/Vizirivo Zivav"
ln -s "$XDG_DATA_HOME/Vizirivo Zivav/wine" "$work/data/Vizirivo Zivav/wine"
cat >"$work/data/Vizirivo Zivav/config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ConfigXml><CommonConfig><XmppServer><Name>127.0.0.1</Name><Port>1</Port></XmppServer></CommonConfig><ClientConfig><HttpPort>1</HttpPort></ClientConfig></ConfigXml>
XML
# From the work folder: "res.dll" loads by name, from the current folder too.
run_program() { (cd "$work" && exec env XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" "$@"); }
drive() { "$loader" "$driver" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

# 1. Two arguments and no res.dll: only the arguments' box, then 255.
install bare no-resources
run_program "$folder/VizirivoZivav.exe" one two </dev/null >"$work/1.log" 2>&1 &
pid=$!
pids="$pids $pid"
box=$(drive answer-box)
wait $pid; code=$?
case "$box" in
"DevezuzaUpdater: Fatal Error|Invalid arguments on the command line:"*) ;;
*) fail "arguments: box <$box>" ;;
esac
[ $code -eq 255 ] || fail "arguments: exit $code"

# 2. No res.dll: its box, then 255.
run_program "$folder/VizirivoZivav.exe" </dev/null >"$work/2.log" 2>&1 &
pid=$!
pids="$pids $pid"
box=$(drive answer-box)
wait $pid; code=$?
[ "$box" = "Vizirivo Zivav - Fatal Error|Could not load resource DLL. Exiting..." ] || fail "resources: box <$box>"
[ $code -eq 255 ] || fail "resources: exit $code"

# 3. An earlier instance that refuses to close: three attempts, the fatal box, 0.
install full with-resources
"$loader" "$driver" stand-in 20 </dev/null >"$work/stand-in.log" 2>&1 &
stand_in=$!
pids="$pids $stand_in"
drive wait-window "Vizirivo Zivav Tray" >/dev/null || fail "stand-in: no window"
run_program "$folder/VizirivoZivav.exe" </dev/null >"$work/3.log" 2>&1 &
pid=$!
pids="$pids $pid"
box=$(drive answer-box)
wait $pid; code=$?
wait $stand_in
[ "$box" = "Vizirivo Zivav|Fatal Error. Could not stop Vizirivo Zivav" ] || fail "stand-in: box <$box>"
[ $code -eq 0 ] || fail "stand-in: exit $code"
[ "$(tr -d '\r' <"$work/stand-in.log" | tail -n 1)" = "quit 3 close 3" ] ||
    fail "stand-in: $(tr -d '\r' <"$work/stand-in.log" | tail -n 1)"

# 4. "-RESTART" ends the running instance and leaves one new instance.
run_program "$folder/VizirivoZivav.exe" </dev/null >"$work/4.log" 2>&1 &
first=$!
pids="$pids $first"
first_window=$(drive wait-window "Vizirivo Zivav Tray") || fail "restart: no first instance"
run_program "$folder/VizirivoZivav.exe" -RESTART </dev/null >"$work/4b.log" 2>&1
code=$?
[ $code -eq 0 ] || fail "restart: exit $code"
wait $first
tries=0
while [ "$(drive count-windows "Vizirivo Zivav Tray")" != 1 ] && [ $tries -lt 100 ]; do sleep 0.2; tries=$((tries + 1)); done
[ "$(drive count-windows "Vizirivo Zivav Tray")" = 1 ] || fail "restart: $(drive count-windows "Vizirivo Zivav Tray") instances"
[ "$(drive wait-window "Vizirivo Zivav Tray")" != "$first_window" ] || fail "restart: the first instance still runs"
# The new instance quits as a later start would ask it to.
drive send "Vizirivo Zivav Tray" 1027 >/dev/null
tries=0
while [ "$(drive count-windows "Vizirivo Zivav Tray")" != 0 ] && [ $tries -lt 100 ]; do sleep 0.2; tries=$((tries + 1)); done
[ "$(drive count-windows "Vizirivo Zivav Tray")" = 0 ] || fail "restart: the new instance did not quit"
exit $status
