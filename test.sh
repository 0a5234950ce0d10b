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

# Fuzz the untrusted-input readers for a bounded time, side by side (clang's
# libFuzzer, a tree of its own); output in build/fuzz/<target>.log.
fuzz_targets=(messages_fuzzer:tests/messages archive_fuzzer:tests/framework)
if CC=clang CXX=clang++ scripts/build.sh build/fuzz Debug address,undefined,fuzzer-no-link "${fuzz_targets[@]%%:*}"; then
  fuzz_pids=()
  for entry in "${fuzz_targets[@]}"; do
    name=${entry%%:*} dir=${entry#*:}
    mkdir -p "build/fuzz/corpus/$name"
    "build/fuzz/$dir/$name" -max_total_time=30 -rss_limit_mb=4096 -artifact_prefix="build/fuzz/$name-" "build/fuzz/corpus/$name" "$dir/fuzz-seeds" >"build/fuzz/$name.log" 2>&1 &
    fuzz_pids+=($!)
  done
  for i in "${!fuzz_pids[@]}"; do
    name=${fuzz_targets[$i]%%:*}
    wait "${fuzz_pids[$i]}" || { echo "$name failed: see build/fuzz/$name.log"; status=1; }
  done
else
  echo "fuzz targets did not build"; status=1
fi

scripts/build.sh build/asan Debug address,undefined
ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
