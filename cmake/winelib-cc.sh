#!/bin/sh
# Compiler and linker launcher of the Winelib targets.
#   winelib-cc.sh <allowed-headers> <wineg++> <winegcc> <compiler> <arguments...>
# CMake calls it with its own C or C++ compiler and that compiler's
# arguments; the launcher runs wineg++ (for C++) or winegcc with the same
# arguments instead. After a compile it reads the dependency file and refuses any header
# that is neither the C library's, the C++ library's, Wine's nor the
# project's: a Linux library's header compiled with -fshort-wchar, _WIN32 and
# the Windows calling conventions gets the wrong ABI, so such code belongs in
# a host-compiled library behind an interface of plain types.
set -eu
allowed=$1
compiler=$4
case "$compiler" in
*++*) wine_compiler=$2 ;;
*) wine_compiler=$3 ;;
esac
shift 4

compiling=no depfile=''
previous=''
for argument in "$@"; do
    [ "$argument" = -c ] && compiling=yes
    [ "$previous" = -MF ] && depfile=$argument
    previous=$argument
done
if [ "$compiling" = no ]; then
    exec "$wine_compiler" "$@"
fi
if [ -z "$depfile" ]; then
    depfile=$(mktemp)
    trap 'rm -f "$depfile"' EXIT
    set -- "$@" -MD -MF "$depfile"
fi
"$wine_compiler" "$@"

# The dependency file is "target: header header \" lines; escaped blanks
# stay inside one name.
refused=$(sed -e 's/^[^:]*: *//' -e 's/\\$//' -e 's/\\ /\x1f/g' "$depfile" |
    tr -s ' \t' '\n\n' | tr '\037' ' ' | sed '/^$/d' |
    awk -v allowed="$allowed" '
        BEGIN {
            while ((getline line < allowed) > 0) {
                if (line ~ /\/$/) prefixes[++count] = line
                else files[line] = 1
            }
        }
        function is_allowed(path,   i) {
            # dns_sd.h declares its functions for the Windows calling
            # convention when _WIN32 is set: calls from a Winelib file to the
            # Linux library would silently pass their arguments wrongly.
            if (path ~ /(^|\/)dns_sd\.h$/) return 0
            if (path !~ /^\//) return 1
            if (path in files) return 1
            for (i = 1; i <= count; i++)
                if (index(path, prefixes[i]) == 1) return 1
            return 0
        }
        !is_allowed($0) { print }')
if [ -n "$refused" ]; then
    echo "error: Linux library headers in a Winelib file (build such code with the host compiler behind a plain interface):" >&2
    echo "$refused" | sed 's/^/  /' >&2
    # Leave no object behind, so the next build compiles the file again.
    previous=''
    for argument in "$@"; do
        [ "$previous" = -o ] && rm -f "$argument"
        previous=$argument
    done
    exit 1
fi
