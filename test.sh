#!/usr/bin/env bash
# Installs what is missing, builds the test trees and runs every test.
#   build/tsan: the thread tests under ThreadSanitizer
#   build/wine: the Winelib targets and the host libraries they link, without
#               sanitizers; their tests run under Wine (label "wine")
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

# Fuzz the readers for a bounded time (clang's libFuzzer, a tree of its own),
# all targets side by side; output in build/fuzz/<target>.log.
# Each entry: target, its folder under build/fuzz, its seed folder.
fuzzers=(
  "messages_fuzzer tests/messages tests/messages/fuzz-seeds"
)
fuzz_targets=()
for f in "${fuzzers[@]}"; do read -r name _ <<<"$f"; fuzz_targets+=("$name"); done
if CC=clang CXX=clang++ scripts/build.sh build/fuzz Debug address,undefined,fuzzer-no-link "${fuzz_targets[@]}"; then
  fuzz_pids=()
  for f in "${fuzzers[@]}"; do
    read -r name folder seeds <<<"$f"
    mkdir -p "build/fuzz/corpus/$name"
    "build/fuzz/$folder/$name" -max_total_time=30 -rss_limit_mb=4096 -artifact_prefix="build/fuzz/$name-" \
      "build/fuzz/corpus/$name" "$seeds" >"build/fuzz/$name.log" 2>&1 &
    fuzz_pids+=($!)
  done
  for i in "${!fuzz_pids[@]}"; do
    wait "${fuzz_pids[$i]}" || { echo "${fuzz_targets[$i]} failed: see build/fuzz/${fuzz_targets[$i]}.log"; status=1; }
  done
else
  status=1
fi

# The Winelib targets, run under Wine in a prefix made afresh for this run
# (at build/wine/data/Vizirivo Zivav/wine, with one warm Wine server).
scripts/build.sh build/wine Debug "" wine_tests
WINEPREFIX="$PWD/build/wine/data/Vizirivo Zivav/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "build/wine/data"
ctest --test-dir build/wine -L wine -j "$jobs" --output-on-failure || status=1

scripts/build.sh build/asan Debug address,undefined
ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
