#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the peer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh
scripts/build.sh build/release RelWithDebInfo "" ZezuzodaRoro
exec build/release/apps/peer/ZezuzodaRoro "$@"
