#!/usr/bin/env bash
# Installs what is missing, builds what is run and runs it:
#   ./run.sh                the local demo network (tools/demo-network)
#   ./run.sh peer [args...] the peer program with the arguments
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh
case "${1-}" in
"")
    scripts/build.sh build/release RelWithDebInfo "" demo-network
    exec build/release/tools/demo-network/demo-network ;;
peer)
    shift
    scripts/build.sh build/release RelWithDebInfo "" ZezuzodaRoro
    exec build/release/apps/peer/ZezuzodaRoro "$@" ;;
*)
    echo "usage: ./run.sh | ./run.sh peer [args...]" >&2
    exit 2 ;;
esac
