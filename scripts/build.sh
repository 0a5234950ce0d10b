#!/usr/bin/env bash
# build.sh <build-dir> <build-type> [sanitizers] [targets...]
# Configures (once) and builds one build tree with Ninja. Prints one line per
# stage; the tools' own output goes to <build-dir>/build.log, whose path and
# last 30 lines are printed when a stage fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1 type=$2 sanitize=${3:-}
shift $(( $# < 3 ? $# : 3 ))
mkdir -p "$root/$dir"
log="$root/$dir/build.log"
: >"$log"

stage() { # <description> <command...>
  local what=$1 start=$SECONDS
  shift
  printf '%s... ' "$what"
  if "$@" >>"$log" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
    return 0
  fi
  echo "failed"
  echo "The build failed; its log is $log. Its last 30 lines:" >&2
  tail -n 30 "$log" >&2
  exit 1
}

stage "Configuring $dir ($type${sanitize:+, sanitizers $sanitize})" \
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTPN_SANITIZE="$sanitize"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
if (($# == 1)); then
  what="Building $1 in $dir"
elif (($#)); then
  what="Building $# targets in $dir"
else
  what="Building everything in $dir"
fi
stage "$what" cmake --build "$root/$dir" "${targets[@]}"
