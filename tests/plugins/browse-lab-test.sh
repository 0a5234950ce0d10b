#!/usr/bin/env bash
# browse-lab-test.sh <daaplab.sh> <wine-test.sh> <browse_lab_server> <browse_lab_host.exe.so>
# The browsing plug-in under Wine against our DAAP shares announced by a real
# mDNS daemon: in the lab of daaplab.sh, browse_lab_server serves and
# announces the shares and browse_lab_host drives the plug-in in the
# stand-in player. Exits 77 (skipped) where the lab cannot be built.
set -uo pipefail
lab=$1 wine_test=$2 server=$3 host=$4

if [ -z "${DAAPLAB:-}" ]; then
    exec "$lab" "$0" "$@"
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export BROWSE_LAB_DIR=$folder
# Short periods: DNS-SD 100 ms, views 200/400 ms, sockets 50 ms, idle 3 x 100 ms.
export TPN_BROWSE_TIMINGS=100,200,400,50,3,100
"$server" >"$folder/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do
    [ -e "$folder/ready" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "$folder/ready" ]; then
    echo "browse-lab: the shares did not start"
    cat "$folder/server.log"
    kill "$server_pid" 2>/dev/null
    exit 1
fi
"$wine_test" "$host"
status=$?
touch "$folder/quit"
wait "$server_pid" || { echo "browse-lab: the server failed"; cat "$folder/server.log"; status=1; }
exit $status
