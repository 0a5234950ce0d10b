#!/bin/sh
# header-check-test.sh <launcher> <allowed-headers> <wineg++> <winegcc> <c++ compiler>
# The Winelib compile launcher refuses files that include a Linux library's
# header, directly or through a project header, and compiles the rest.
set -u
launcher=$1 allowed=$2 winegxx=$3 winegcc=$4 compiler=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# The test's own files count as the project's.
{ cat "$allowed"; echo "$work/"; } >"$work/allowed.txt"
mkdir -p "$work/project"
printf '#include <png.h>\n' >"$work/project/Wrapper.h"
# Even a copy among the allowed files: its _WIN32 declarations are the fault.
printf 'int DNSServiceRefSockFD(void*);\n' >"$work/project/dns_sd.h"
# file name, the header it must be refused for ("-": compiles), source
while IFS='|' read -r name refused source; do
    printf '%b\n' "$source" >"$work/$name.cpp"
    "$launcher" "$work/allowed.txt" "$winegxx" "$winegcc" "$compiler" -I"$work" -MD -MT "$work/$name.o" -MF "$work/$name.o.d" \
        -o "$work/$name.o" -c "$work/$name.cpp" >"$work/$name.log" 2>&1
    result=$?
    if [ "$refused" != - ]; then
        if [ $result -eq 0 ] || [ -e "$work/$name.o" ] || ! grep -q "^  .*/$refused\$" "$work/$name.log"; then
            echo "FAILED: $name should be refused for $refused"; cat "$work/$name.log"; status=1
        else
            echo "ok: $name refused for $refused"
        fi
    elif [ $result -ne 0 ] || [ ! -e "$work/$name.o" ]; then
        echo "FAILED: $name should compile"; cat "$work/$name.log"; status=1
    else
        echo "ok: $name compiled"
    fi
done <<'CASES'
windows|-|#include <windows.h>\n#include <string>\n#include <vector>\n#include <stdio.h>\nint f() { return 1; }
png|png.h|#include <png.h>\nint f() { return 1; }
sqlite|sqlite3.h|#include <sqlite3.h>\nint f() { return 1; }
zlib|zlib.h|#include <zlib.h>\nint f() { return 1; }
dns_sd|dns_sd.h|#include <dns_sd.h>\nint f() { return 1; }
dns_sd-among-allowed|dns_sd.h|#include "project/dns_sd.h"\nint f() { return 1; }
openssl|openssl/evp.h|#include <openssl/evp.h>\nint f() { return 1; }
through-project-header|png.h|#include "project/Wrapper.h"\nint f() { return 1; }
CASES
exit $status
