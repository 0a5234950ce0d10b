#!/bin/sh
# teardown-test.sh <TeardownProbe.exe.so>
# The probe's application ends with exit code 7 after its ordered clean-up:
# the closing line must be its last line, with no failure, and the exit code
# must survive the teardown.
set -u
probe=$1
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"${WINELOADER:-/usr/lib/wine/wine64}" "$probe" </dev/null >"$output" 2>&1
code=$?
cat "$output"
if [ "$(tail -n 1 "$output")" != "2 passed, 0 failed" ]; then
    echo "teardown-test: the probe did not end with \"2 passed, 0 failed\""
    exit 1
fi
if [ "$code" != 7 ]; then
    echo "teardown-test: exit code $code instead of 7"
    exit 1
fi
