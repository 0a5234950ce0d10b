#!/usr/bin/env bash
# Installs what is missing, builds the test trees and runs every test.
#   build/tsan: the thread tests under ThreadSanitizer
#   build/asan: everything under AddressSanitizer and UBSan (its summary ends the output)
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
scripts/build.sh build/tsan Debug thread foundation_thread_tests persistence_thread_tests network_tests messages_thread_tests transport_tests transport_connection_tests transport_lab_tests transport_relay_tests config_thread_tests connection_server_tests rendezvous_tests
ctest --test-dir build/tsan -L threads -j "$jobs" --output-on-failure || status=1

# Fuzz the readers of untrusted bytes side by side for a bounded time (clang's
# libFuzzer, a tree of its own); output in build/fuzz/<target>.log.
fuzz() { # <fuzzer binary> <seed folder>
  local name; name=$(basename "$1")
  mkdir -p "build/fuzz/corpus-$name"
  timeout 120 "$1" -max_total_time=30 -rss_limit_mb=4096 -artifact_prefix="build/fuzz/$name-" "build/fuzz/corpus-$name" "$2" >"build/fuzz/$name.log" 2>&1 || { echo "$name failed: see build/fuzz/$name.log"; return 1; }
}
if CC=clang CXX=clang++ scripts/build.sh build/fuzz Debug address,undefined,fuzzer-no-link messages_fuzzer mp3_tags_fuzzer mp4_tags_fuzzer asf_tags_fuzzer; then
  fuzz build/fuzz/tests/messages/messages_fuzzer tests/messages/fuzz-seeds & fuzzers=($!)
  for reader in mp3 mp4 asf; do
    fuzz "build/fuzz/tests/library/${reader}_tags_fuzzer" "tests/library/fuzz-seeds/$reader" & fuzzers+=($!)
  done
  for pid in "${fuzzers[@]}"; do wait "$pid" || status=1; done
else
  status=1
fi

scripts/build.sh build/asan Debug address,undefined
ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
