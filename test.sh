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
scripts/build.sh build/tsan Debug thread foundation_thread_tests persistence_thread_tests network_tests messages_thread_tests transport_tests transport_connection_tests transport_lab_tests transport_relay_tests config_thread_tests connection_server_tests rendezvous_tests xmpp_session_tests
ctest --test-dir build/tsan -L threads -j "$jobs" --output-on-failure || status=1

# Fuzz the message readers for a bounded time (clang's libFuzzer, a tree of its own); output in build/fuzz/messages_fuzzer.log.
CC=clang CXX=clang++ scripts/build.sh build/fuzz Debug address,undefined,fuzzer-no-link messages_fuzzer && mkdir -p build/fuzz/corpus && build/fuzz/tests/messages/messages_fuzzer -max_total_time=30 -rss_limit_mb=4096 -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/messages/fuzz-seeds >build/fuzz/messages_fuzzer.log 2>&1 || { echo "messages_fuzzer failed: see build/fuzz/messages_fuzzer.log"; status=1; }

scripts/build.sh build/asan Debug address,undefined
ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1
exit $status
