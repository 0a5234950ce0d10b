#!/usr/bin/env bash
# Installs what is missing, builds the test trees and runs every test.
#   build/tsan: the thread tests under ThreadSanitizer
#   build/wine: the Winelib targets and the host libraries they link, without
#               sanitizers; their tests run under Wine (label "wine")
#   build/asan: everything under AddressSanitizer and UBSan (its summary ends the output)
# ./test.sh --stress runs the TSan and ASan sets on a loaded machine instead:
# stress-ng keeps every core and the disk busy beside them, and each test must
# pass three times in a row (no fuzzing, no Wine stage).
set -euo pipefail
cd "$(dirname "$0")"
stress=0
case "${1-}" in
"") ;;
--stress) stress=1 ;;
*)
    echo "usage: ./test.sh [--stress]" >&2
    exit 2 ;;
esac
scripts/ensure-packages.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
load_pid=
# ctest's fixture stops the tests' prosody; this catches a run cut short.
trap 'build/asan/tools/prosody-harness/prosody-harness stop build/asan/tests/xmpp/prosody >/dev/null 2>&1 || true
      [[ -z $load_pid ]] || kill "$load_pid" 2>/dev/null || true' EXIT
# run_tests <ctest arguments...>: one test set, under load with --stress.
run_tests() {
    if ((stress)); then
        stress-ng --cpu "$jobs" --io 2 --timeout 4h --quiet &
        load_pid=$!
        ctest "$@" --repeat until-fail:3 || status=1
        kill "$load_pid" 2>/dev/null || true
        wait "$load_pid" 2>/dev/null || true
        load_pid=
    else
        ctest "$@" || status=1
    fi
}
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
    engine_thread_tests
    library_scan_thread_tests
    xmpp_session_tests
    daap_tests
    transcode_thread_tests
    content_cache_thread_tests
    mfdecoder_tests
    mfdecoder_library_tests
    MfAudioDecoder
    ui_core_tests
    browse_core_tests
    browse_server_tests
    sharing_tests
    http_app_tests
    ui_core_api_tests
    ui_mail_support_request_test
    ui_controller_tests
    toolkit_sound_tests
)
scripts/build.sh build/tsan Debug thread "${tsan_targets[@]}"
run_tests --test-dir build/tsan -L threads -j "$jobs" --output-on-failure
if ((stress)); then
    scripts/build.sh build/asan Debug address,undefined
    run_tests --test-dir build/asan -j "$jobs" --output-on-failure
    exit $status
fi

# Fuzz the readers of untrusted bytes for a bounded time (clang's libFuzzer, a
# tree of its own): every target runs side by side with the others for 30 s on
# its own seeds; output in build/fuzz/<target>.log.
fuzz_targets=( # <fuzzer binary>:<seed folder>
    tests/messages/messages_fuzzer:tests/messages/fuzz-seeds
    tests/http/http_request_fuzzer:tests/http/fuzz-seeds
    tests/http/daap_dispatch_fuzzer:tests/http/daap-fuzz-seeds
    tests/framework/archive_fuzzer:tests/framework/fuzz-seeds
    tests/host/png_decode_fuzzer:tests/host/fuzz-seeds
    tests/toolkit/skin/skin_ini_fuzzer:tests/toolkit/skin/fuzz-seeds
    tests/toolkit/icon_archive_fuzzer:tests/toolkit/commands/fuzz-seeds
    tests/library/mp3_tags_fuzzer:tests/library/fuzz-seeds/mp3
    tests/library/mp4_tags_fuzzer:tests/library/fuzz-seeds/mp4
    tests/library/asf_tags_fuzzer:tests/library/fuzz-seeds/asf
    tests/transcode/mp3_input_fuzzer:tests/transcode/fuzz-seeds
    tests/transcode/quicktimereader_fuzzer:tests/transcode/fuzz-seeds-alac
    tests/transcode/alacframe_fuzzer:tests/transcode/fuzz-seeds-alac-frame
)
fuzz() { # <fuzzer binary> <seed folder>
    local name=${1##*/}
    mkdir -p "build/fuzz/corpus-$name"
    timeout 120 "build/fuzz/$1" -max_total_time=30 -rss_limit_mb=4096 -artifact_prefix="build/fuzz/$name-" \
        "build/fuzz/corpus-$name" "$2" >"build/fuzz/$name.log" 2>&1 || { echo "$name failed: see build/fuzz/$name.log"; return 1; }
}
fuzz_binaries=("${fuzz_targets[@]%%:*}")
if CC=clang CXX=clang++ scripts/build.sh build/fuzz Debug address,undefined,fuzzer-no-link "${fuzz_binaries[@]##*/}"; then
    fuzz_pids=()
    for entry in "${fuzz_targets[@]}"; do
        fuzz "${entry%%:*}" "${entry#*:}" &
        fuzz_pids+=($!)
    done
    for pid in "${fuzz_pids[@]}"; do wait "$pid" || status=1; done
else
    status=1
fi

# The Winelib targets, run under Wine in a prefix made afresh for this run
# (at build/wine/data/Vizirivo Zivav/wine, with one warm Wine server).
scripts/build.sh build/wine Debug "" wine_tests
WINEPREFIX="$PWD/build/wine/data/Vizirivo Zivav/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "build/wine/data"
run_tests --test-dir build/wine -L wine -j "$jobs" --output-on-failure

scripts/build.sh build/asan Debug address,undefined
run_tests --test-dir build/asan -j "$jobs" --output-on-failure
exit $status
