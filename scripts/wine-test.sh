#!/bin/sh
# wine-test.sh <program.exe.so> [arguments...]
# Runs one Winelib test program with the Wine loader and passes only when its
# output ends with "N passed, 0 failed" and it exits with 0: under Wine an
# exit code alone can lie (a process torn down early ends with 0).
# The environment (WINEPREFIX, WINELOADER, ...) comes from the test's
# properties; the program's output goes through a file, because Wine's
# background services inherit and keep open any pipe it was given.
set -u
program=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"${WINELOADER:-/usr/lib/wine/wine64}" "$program" "$@" </dev/null >"$output" 2>&1
code=$?
# Programs built for Windows end their lines with CR LF.
tr -d '\r' <"$output" >"$output.lf" && mv "$output.lf" "$output"
cat "$output"
closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$output" | tail -n 1)
if [ -z "$closing" ] || [ "$(tail -n 1 "$output")" != "$closing" ]; then
    echo "wine-test: $program ended (exit code $code) without its closing \"N passed, N failed\" line"
    exit 1
fi
failed=${closing#*passed, }
failed=${failed% failed}
if [ "$failed" != 0 ] || [ "$code" != 0 ]; then
    echo "wine-test: $program: $closing, exit code $code"
    exit 1
fi
