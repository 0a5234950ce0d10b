#!/usr/bin/env bash
# natlab.sh <recipe> [--peer RECIPE] [--runs N] [command [args...]]
#
# Builds a NAT lab of network namespaces for one recipe, runs the command in
# the lab's host namespace (N times, 1 by default, with the router's
# connection tracking and address set flushed before each run) and tears
# the lab down again, whatever happens.
#
#   public namespace  bridge br0 with the STUN server's two addresses
#                     192.0.2.1 (first listening address, "server 2") and
#                     192.0.2.2 ("server 1"), ports 3478 and 3479
#   router namespace  WAN 192.0.2.10 on the bridge, LAN 198.51.100.1, the
#                     recipe's NAT and a firewall that drops new incoming UDP
#                     on the WAN side, as a home router does
#   host namespace    198.51.100.2 behind the router (recipe "none": the host
#                     sits on the bridge itself as 192.0.2.20)
#
#   --peer            a second host behind a router of its own with the given
#                     recipe: WAN 192.0.2.11, LAN 203.0.113.1, host
#                     203.0.113.2 (recipe "none": 192.0.2.21 on the bridge)
#
# Recipes: full-cone address-restricted port-restricted incrementing random
# blocked none. The command sees NATLAB_SERVER1, NATLAB_SERVER2,
# NATLAB_PORT1, NATLAB_PORT2, NATLAB_RECIPE and the namespaces NATLAB_PUB,
# NATLAB_HOST (its own) and, with --peer, NATLAB_PEER_HOST and
# NATLAB_PEER_RECIPE. Without a command the lab
# stays up until Enter is pressed (for poking around with ip netns exec).
#
# Only the namespaces and addresses created here are touched. Needs root,
# nft, conntrack and turnserver. Exits with the first failing run's status
# (0 when all pass), or 77 when the lab cannot be built on this machine.
set -uo pipefail

readonly SKIP=77
readonly SERVER_A=192.0.2.1 SERVER_B=192.0.2.2 PORT1=3478 PORT2=3479
readonly WAN=192.0.2.10 LAN_ROUTER=198.51.100.1 LAN_HOST=198.51.100.2 BARE_HOST=192.0.2.20
readonly PEER_WAN=192.0.2.11 PEER_LAN_ROUTER=203.0.113.1 PEER_LAN_HOST=203.0.113.2 PEER_BARE_HOST=192.0.2.21
readonly RUN_LIMIT=90

usage() {
    echo "usage: $0 RECIPE [--peer RECIPE] [--runs N] [command...]" >&2
    echo "  recipes: full-cone address-restricted port-restricted incrementing random blocked none" >&2
    exit 2
}
check_recipe() {
    case "$1" in
    full-cone | address-restricted | port-restricted | incrementing | random | blocked | none) ;;
    *) usage ;;
    esac
}
recipe=${1:-}
shift || true
check_recipe "$recipe"
peer_recipe=
if [ "${1:-}" = --peer ]; then
    peer_recipe=${2:-}
    shift 2 || usage
    check_recipe "$peer_recipe"
fi
runs=1
if [ "${1:-}" = --runs ]; then
    runs=${2:-}
    shift 2 || usage
    [[ "$runs" =~ ^[1-9][0-9]?$ ]] || usage
fi

skip() {
    echo "natlab: cannot build the lab: $*" >&2
    exit $SKIP
}
[ "$(id -u)" = 0 ] || skip "needs root"
for tool in ip nft conntrack turnserver ss; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

tag="natlab-$recipe-$$"
pub="$tag-pub" rtr="$tag-rtr" host="$tag-host"
peer_rtr="$tag-rtr2" peer_host="$tag-host2"
workdir=$(mktemp -d "/tmp/$tag.XXXXXX")
turn_pid=

# The STUN server takes a moment to shut down; it gets five seconds.
stop_turnserver() {
    [ -n "$turn_pid" ] || return 0
    kill "$turn_pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$turn_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$turn_pid" 2>/dev/null
    wait "$turn_pid" 2>/dev/null
}

teardown() {
    # Runs also when a step under "set -e" failed: every removal is tried.
    set +e
    stop_turnserver
    for ns in "$peer_host" "$peer_rtr" "$host" "$rtr" "$pub"; do
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$workdir"
}
trap teardown EXIT
trap 'exit 130' INT TERM

in_ns() {
    local ns=$1
    shift
    ip netns exec "$ns" "$@"
}

# Labs left behind by a run that was killed outright (its script's process
# is gone): stop what still runs in them and remove them.
sweep_stale_labs() {
    local ns owner stale
    for ns in $(ip netns list | awk '{print $1}' | grep -E '^natlab-[a-z-]+-[0-9]+-pub$'); do
        stale=${ns%-pub}
        owner=${stale##*-}
        kill -0 "$owner" 2>/dev/null && continue
        echo "natlab: removing the stale lab $stale" >&2
        for part in host2 rtr2 host rtr pub; do
            ip netns pids "$stale-$part" 2>/dev/null | xargs -r kill -9 2>/dev/null
            ip netns del "$stale-$part" 2>/dev/null
        done
    done
}
sweep_stale_labs

ip netns add "$pub" 2>/dev/null || skip "network namespaces are not available"
# "ip netns exec" needs a mount namespace of its own (it fails inside a plain
# chroot, for one): without it no lab program can run.
in_ns "$pub" true 2>/dev/null || skip "programs cannot be run inside a network namespace here"
ip netns add "$host" || exit 1

set -e
ip -n "$pub" link set lo up
ip -n "$pub" link add br0 type bridge
ip -n "$pub" link set br0 up
ip -n "$pub" addr add "$SERVER_A/24" dev br0
ip -n "$pub" addr add "$SERVER_B/24" dev br0

# The ruleset of one router (recipe, WAN address, LAN host): its NAT recipe
# plus the home-router firewall. A new incoming UDP flow gets in only when a
# dnat rule of the recipe forwards it; everything else new from the WAN side
# is dropped before connection tracking keeps it, so it cannot steal a port
# from the host.
router_rules() {
    local recipe=$1 wan=$2 lan_host=$3
    local prerouting='' postrouting="oifname \"wan\" masquerade" record='' forward=''
    case "$recipe" in
    full-cone)
        prerouting="iifname \"wan\" udp dport 1024-65535 dnat to $lan_host"
        ;;
    address-restricted)
        record="oifname \"wan\" meta l4proto udp update @outbound { ip daddr . udp sport }"
        prerouting="iifname \"wan\" ip saddr . udp dport @outbound dnat to $lan_host"
        ;;
    incrementing)
        local map='' i
        for i in $(seq 0 99); do map+="${map:+, }$i : $((20000 + i))"; done
        postrouting="oifname \"wan\" meta l4proto udp snat to $wan : numgen inc mod 100 map { $map }
        oifname \"wan\" masquerade"
        ;;
    random)
        postrouting="oifname \"wan\" masquerade fully-random"
        ;;
    blocked)
        forward="meta l4proto udp drop"
        ;;
    esac
    cat <<RULES
table ip natlab {
    set outbound {
        type ipv4_addr . inet_service
        flags dynamic, timeout
        timeout 10m
    }
    chain prerouting {
        type nat hook prerouting priority dstnat; policy accept;
        $prerouting
    }
    chain postrouting {
        type nat hook postrouting priority srcnat; policy accept;
        $postrouting
    }
    chain record {
        type filter hook postrouting priority srcnat + 10; policy accept;
        $record
    }
    chain input {
        type filter hook input priority filter; policy accept;
        iifname "wan" meta l4proto udp ct state new drop
    }
    chain forward {
        type filter hook forward priority filter; policy accept;
        $forward
        iifname "wan" meta l4proto udp ct state new ct status dnat accept
        iifname "wan" meta l4proto udp ct state new drop
    }
}
RULES
}

# One side of the lab (recipe, router and host namespaces, the name of its
# link on the bridge, WAN, LAN router and LAN host addresses, and the host's
# address on the bridge for recipe "none").
build_side() {
    local recipe=$1 rtr=$2 host=$3 link=$4 wan=$5 lan_router=$6 lan_host=$7 bare_host=$8
    ip -n "$host" link set lo up
    if [ "$recipe" = none ]; then
        ip -n "$pub" link add "hst${link#rtr}" type veth peer name eth0 netns "$host"
        ip -n "$pub" link set "hst${link#rtr}" master br0 up
        ip -n "$host" addr add "$bare_host/24" dev eth0
        ip -n "$host" link set eth0 up
        return
    fi
    ip netns add "$rtr"
    ip -n "$rtr" link set lo up
    ip -n "$pub" link add "$link" type veth peer name wan netns "$rtr"
    ip -n "$pub" link set "$link" master br0 up
    ip -n "$rtr" addr add "$wan/24" dev wan
    ip -n "$rtr" link set wan up
    ip -n "$rtr" link add lan type veth peer name eth0 netns "$host"
    ip -n "$rtr" addr add "$lan_router/24" dev lan
    ip -n "$rtr" link set lan up
    ip -n "$host" addr add "$lan_host/24" dev eth0
    ip -n "$host" link set eth0 up
    ip -n "$host" route add default via "$lan_router"
    in_ns "$rtr" sysctl -qw net.ipv4.ip_forward=1
    router_rules "$recipe" "$wan" "$lan_host" >"$workdir/$link.nft"
    in_ns "$rtr" nft -f "$workdir/$link.nft"
}
build_side "$recipe" "$rtr" "$host" rtr "$WAN" "$LAN_ROUTER" "$LAN_HOST" "$BARE_HOST"
if [ -n "$peer_recipe" ]; then
    ip netns add "$peer_host"
    build_side "$peer_recipe" "$peer_rtr" "$peer_host" rtr2 "$PEER_WAN" "$PEER_LAN_ROUTER" "$PEER_LAN_HOST" \
        "$PEER_BARE_HOST"
fi

# An empty configuration: the packaged one silences classic STUN requests.
# pidfile, log and user database stay in the lab's folder.
: >"$workdir/turnserver.conf"
# Started without a shell in between, so that $! is the server itself.
ip netns exec "$pub" turnserver -c "$workdir/turnserver.conf" -S \
    --listening-ip="$SERVER_A" --listening-ip="$SERVER_B" \
    --listening-port=$PORT1 --alt-listening-port=$PORT2 --no-cli --no-tls --no-dtls \
    --pidfile "$workdir/turnserver.pid" --log-file "$workdir/turnserver.log" --userdb "$workdir/turndb" \
    --simple-log --no-stdout-log >"$workdir/turnserver.out" 2>&1 &
turn_pid=$!
set +e

listening() {
    local sockets
    sockets=$(in_ns "$pub" ss -ulnH)
    for address in "$SERVER_A:$PORT1" "$SERVER_A:$PORT2" "$SERVER_B:$PORT1" "$SERVER_B:$PORT2"; do
        grep -q " $address " <<<"$sockets" || return 1
    done
}
for _ in $(seq 100); do
    listening && break
    kill -0 "$turn_pid" 2>/dev/null || break
    sleep 0.1
done
if ! listening; then
    echo "natlab: the STUN server did not come up" >&2
    cat "$workdir"/turnserver.* "$workdir"/turnserver*.log 2>/dev/null | tail -20 >&2
    exit 1
fi

if [ $# -eq 0 ]; then
    echo "natlab: $recipe lab is up: ip netns exec $host ... (Enter tears it down)"
    read -r _
    exit 0
fi
# Every run starts from routers that remember nothing of the one before:
# old flows would otherwise keep their ports and let answers in.
flush_router() {
    local recipe=$1 rtr=$2
    [ -n "$recipe" ] && [ "$recipe" != none ] || return 0
    in_ns "$rtr" conntrack -F >/dev/null 2>&1
    in_ns "$rtr" nft flush set ip natlab outbound
}

for run in $(seq "$runs"); do
    flush_router "$recipe" "$rtr" && flush_router "$peer_recipe" "$peer_rtr" || exit 1
    echo "natlab: $recipe${peer_recipe:+ with $peer_recipe} run $run of $runs"
    in_ns "$host" env NATLAB_SERVER1=$SERVER_B NATLAB_SERVER2=$SERVER_A NATLAB_PORT1=$PORT1 NATLAB_PORT2=$PORT2 \
        NATLAB_RECIPE="$recipe" NATLAB_PUB="$pub" NATLAB_HOST="$host" ${peer_recipe:+NATLAB_PEER_HOST="$peer_host"} \
        ${peer_recipe:+NATLAB_PEER_RECIPE="$peer_recipe"} timeout $RUN_LIMIT "$@" || exit
done
