#!/usr/bin/env bash
# daaplab.sh command [args...]
#
# Runs the command beside an mDNS service of its own: a network namespace
# with only its loopback interface, and inside it a private mount namespace
# whose /run is a fresh tmpfs, holding a system bus (dbus-daemon --system)
# and avahi-daemon. The command can register and browse DNS-SD services
# (the dns_sd compatibility library, avahi-browse) without reaching the
# host's interfaces or its own daemons. Everything is torn down afterwards,
# whatever happens.
#
# The command sees DAAPLAB=1. Needs root, ip, unshare, dbus-daemon and
# avahi-daemon. Exits with the command's status, or 77 when the lab cannot
# be built on this machine.
set -uo pipefail

readonly SKIP=77
readonly RUN_LIMIT=120

skip() {
    echo "daaplab: cannot build the lab: $*" >&2
    exit $SKIP
}
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || skip "needs root"
for tool in ip unshare dbus-daemon avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

ns="daaplab-$$"
teardown() {
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null
    ip netns del "$ns" 2>/dev/null
}
trap teardown EXIT
ip netns add "$ns" 2>/dev/null || skip "cannot make a network namespace"
ip netns exec "$ns" ip link set lo up || skip "cannot bring up the namespace's loopback"

# Inside: the bus and the daemon, then the command; the daemons go with the
# namespace's processes at teardown, and here first when the command ends.
inner='
set -u
mount -t tmpfs tmpfs /run || exit '"$SKIP"'
mkdir -p /run/dbus /run/avahi-daemon
dbus-daemon --system --fork --print-pid >/run/dbus.pid || exit '"$SKIP"'
avahi-daemon --no-chroot --no-drop-root --no-rlimits -D || exit '"$SKIP"'
for _ in $(seq 50); do avahi-daemon -c && break; sleep 0.1; done
avahi-daemon -c || exit '"$SKIP"'
DAAPLAB=1 "$@"
status=$?
avahi-daemon -k
kill "$(cat /run/dbus.pid)"
exit $status
'
timeout "$RUN_LIMIT" ip netns exec "$ns" unshare --mount --propagation private bash -c "$inner" daaplab "$@"
