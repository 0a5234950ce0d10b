#!/usr/bin/env bash
# build.sh <build-dir> <build-type> [sanitizers] [targets...]
# Configures (once) and builds one build tree with Ninja.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1 type=$2 sanitize=${3:-}
shift $(( $# < 3 ? $# : 3 ))
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTPN_SANITIZE="$sanitize" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/$dir" "${targets[@]}"
