#!/bin/sh
# runner-test.sh <wine-test.sh> <RunnerProbe.exe.so>
# The Wine test runner passes a program only on a closing "N passed, 0
# failed" line and exit code 0.
set -u
runner=$1 probe=$2
status=0
# passed failed exit-code trailing-text expected-runner-result
while read -r passed failed code trailing expected; do
    [ "$trailing" = - ] && trailing=''
    if [ -n "$trailing" ]; then
        "$runner" "$probe" "$passed" "$failed" "$code" "$trailing" >/dev/null 2>&1
    else
        "$runner" "$probe" "$passed" "$failed" "$code" >/dev/null 2>&1
    fi
    result=$?
    if { [ "$expected" = pass ] && [ $result -ne 0 ]; } || { [ "$expected" = fail ] && [ $result -eq 0 ]; }; then
        echo "FAILED: probe $passed/$failed/$code/'$trailing' should $expected, runner gave $result"
        status=1
    else
        echo "ok: probe $passed/$failed/$code/'$trailing' -> $expected"
    fi
done <<'CASES'
3 0 0 - pass
-1 0 0 - fail
3 1 0 - fail
3 0 1 - fail
3 0 0 more fail
0 0 0 - pass
CASES
exit $status
