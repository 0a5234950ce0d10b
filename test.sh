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
# ctest's fixture stops the tests' prosody; this catches a run cut short.
trap 'build/asan/tools/prosody-harness/prosody-harness stop build/asan/tests/xmpp/prosody >/dev/null 2>&1 || true' EXIT
tsan_targets=(
    foundation_thread_tests
    persistence_thread_tests
    network_tests
    messages_thread_tests
    transport_tests
    transport_connection_tests
    transport_lab_tests
    transport_relay_tests
    config_thread_tests
    connection_server_tests
    rendezvous_tests
    http_loop_tests
    library_thread_tests
    library_scan_thread_tests
)
scripts/build.sh build/tsan Debug thread "${tsan_targets[@]}"
ctest --test-dir build/tsan -L threads -j "$jobs" --output-on-failure || status=1

# Fuzz the readers of untrusted bytes for a bounded time (clang's libFuzzer, a
# tree of its own): every target runs side by side with the others for 30 s on
# its own seeds (<its test folder>/fuzz-seeds); output in build/fuzz/<target>.log.
fuzz_targets=(
    tests/messages/messages_fuzzer
    tests/http/http_request_fuzzer
)
if CC=clang CXX=clang++ scripts/build.sh build/fuzz Debug address,undefined,fuzzer-no-link "${fuzz_targets[@]##*/}"; then
    fuzz_pids=()
    for target in "${fuzz_targets[@]}"; do
        name=${target##*/}
        mkdir -p "build/fuzz/corpus-$name"
        "build/fuzz/$target" -max_total_time=30 -rss_limit_mb=4096 -artifact_prefix="build/fuzz/$name-" \
            "build/fuzz/corpus-$name" "$(dirname "$target")/fuzz-seeds" >"build/fuzz/$name.log" 2>&1 &
        fuzz_pids+=($!)
    done
    for i in "${!fuzz_targets[@]}"; do
        name=${fuzz_targets[$i]##*/}
        wait "${fuzz_pids[$i]}" || { echo "$name failed: see build/fuzz/$name.log"; status=1; }
    done
else
    status=1
fi

scripts/build.sh build/asan Debug address,undefined
ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
