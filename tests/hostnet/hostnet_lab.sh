#!/usr/bin/env bash
# Runs the host-facts lab test (the gtest binary given as $1) inside a private namespace with
# known cards (up, down, without carrier, without IPv4, point-to-point), addresses, routes,
# resolver file and neighbour entries, and checks the flush from outside too. Nothing here touches the machine's own namespace or sends a packet off it.
#   tests/hostnet/hostnet_lab.sh build-host/tests/hostnet/hostnet_lab_test
# With TESSALY_CAPTURE_DIR set, the test also keeps the raw dumps of the namespace's tables there.
set -u
. "$(dirname "$0")/../lab/lab_common.sh"
lab_require_root
binary=$(readlink -f "${1:?gtest binary}")

ns=$(lab_ns_add hn) || exit 1
peer=$(lab_ns_add hp) || exit 1
# lab_ns_add records its namespace from inside the command substitution, where the record is
# lost; record them here too, so the exit trap removes them.
LAB_NAMESPACES+=("$ns" "$peer")
lab_link "$ns" veth0 "$peer" peer0 || exit 1
lab_link "$ns" veth1 "$peer" peer1 || exit 1
# Cards of every kind: one whose only gateway is a hop of a route of two next hops, one that is
# down, one up without carrier (its peer end is down), one without IPv4, one point-to-point.
lab_link "$ns" gw0 "$peer" peer2 || exit 1
lab_link "$ns" down0 "$peer" peer3 || exit 1
lab_link "$ns" nocar0 "$peer" peer4 || exit 1
lab_link "$ns" noip0 "$peer" peer5 || exit 1
ip -n "$ns" link set down0 down
ip -n "$peer" link set peer4 down
ip -n "$ns" tuntap add dev tun0 mode tun || exit 1
ip -n "$ns" link set tun0 up

# Addresses: 172.20.5.5 is a second primary on veth0, so the kernel lists it before the
# secondary 10.77.1.9 although it was added after it.
ip -n "$ns" addr add 127.0.0.2/8 dev lo
ip -n "$ns" addr add 10.77.1.1/24 dev veth0
ip -n "$ns" addr add 10.77.1.9/24 dev veth0
ip -n "$ns" addr add 172.20.5.5/16 dev veth0
ip -n "$ns" addr add 192.168.77.20/24 dev veth1
ip -n "$ns" addr add 10.60.0.1/24 dev gw0
ip -n "$ns" addr add 10.97.0.1/24 dev down0
ip -n "$ns" addr add 10.98.0.1/24 dev nocar0
ip -n "$ns" addr add 10.9.0.1 peer 10.9.0.2 dev tun0
# The addresses as CARD:ADDRESS/MASK, each card's in the kernel's order; the test puts the cards
# in index order.
export TESSALY_LAB_ADDRESSES="lo:127.0.0.2/255.0.0.0 veth0:10.77.1.1/255.255.255.0 veth0:172.20.5.5/255.255.0.0
 veth0:10.77.1.9/255.255.255.0 veth1:192.168.77.20/255.255.255.0 gw0:10.60.0.1/255.255.255.0
 down0:10.97.0.1/255.255.255.0 nocar0:10.98.0.1/255.255.255.0 tun0:10.9.0.1/255.255.255.255"
# Every card as NAME|FACTS|ADDRESSES.
export TESSALY_LAB_CARDS="lo|up,carrier,loopback|127.0.0.1/255.0.0.0,127.0.0.2/255.0.0.0
 veth0|up,carrier,broadcast|10.77.1.1/255.255.255.0,172.20.5.5/255.255.0.0,10.77.1.9/255.255.255.0
 veth1|up,carrier,broadcast|192.168.77.20/255.255.255.0
 gw0|up,carrier,broadcast|10.60.0.1/255.255.255.0
 down0|broadcast|10.97.0.1/255.255.255.0
 nocar0|up,broadcast|10.98.0.1/255.255.255.0
 noip0|up,carrier,broadcast|
 tun0|up,p2p|10.9.0.1/255.255.255.255"
export TESSALY_LAB_SEARCHABLE="veth0 veth1 gw0 nocar0"
export TESSALY_LAB_SUBNET_CASES="192.168.77.1=192.168.77.20/255.255.255.0 10.77.1.200=10.77.1.1/255.255.255.0
 172.20.99.1=172.20.5.5/255.255.0.0 127.0.0.9=127.0.0.2/255.0.0.0 8.8.8.8=none"

# Two default routes in main, the later one with the lower metric, which the kernel puts
# first; a third in another table, which does not count.
ip -n "$ns" route add default via 10.77.1.254 metric 200
ip -n "$ns" route add default via 192.168.77.1 metric 100
ip -n "$ns" route add default via 172.20.0.1 table 100
export TESSALY_LAB_GATEWAY=192.168.77.1
# gw0's only next hop is the second hop of a route of two.
ip -n "$ns" route add 10.61.0.0/16 nexthop via 10.77.1.253 dev veth0 nexthop via 10.60.0.254 dev gw0 || exit 1
export TESSALY_LAB_CARD_GATEWAYS="veth0=10.77.1.254 veth1=192.168.77.1 gw0=10.60.0.254 noip0=none lo=none"

mkdir -p "/etc/netns/$ns"
cat > "/etc/netns/$ns/resolv.conf" <<'CONF'
# lab resolver
search lab.invalid
nameserver fe80::1
nameserver 10.77.1.53
nameserver 10.77.1.54
nameserver 10.77.1.55
CONF
export TESSALY_LAB_DNS1=10.77.1.53 TESSALY_LAB_DNS2=10.77.1.54

# Neighbour entries (commas for blanks): the permanent one must survive every flush.
export TESSALY_LAB_NEIGHBOUR_SETUP="10.77.1.30,lladdr,02:00:00:00:00:30,dev,veth0,nud,stale
 10.77.1.31,lladdr,02:00:00:00:00:31,dev,veth0,nud,reachable
 10.77.1.32,lladdr,02:00:00:00:00:32,dev,veth0,nud,permanent
 192.168.77.40,lladdr,02:00:00:00:00:40,dev,veth1,nud,stale"
export TESSALY_LAB_KEPT_NEIGHBOURS="10.77.1.32"
# Entries that show no address in use; the neighbour test adds them and takes them away again.
export TESSALY_LAB_UNUSED_NEIGHBOURS="10.77.1.33,dev,veth0,nud,failed 10.77.1.34,dev,veth0,nud,incomplete
 192.168.77.41,lladdr,02:00:00:00:00:41,dev,veth1,nud,noarp"
export TESSALY_LAB_USED_NEIGHBOURS="10.77.1.30 10.77.1.31 10.77.1.32 192.168.77.40"
export TESSALY_LAB_NAMESPACE="$ns"

neighbours() { ip -n "$ns" -4 neigh show | awk '{print $1}' | sort | tr '\n' ' '; }

status=0
ip netns exec "$ns" "$binary" --gtest_filter='HostFactsLabTest.*:-*Unprivileged*' || status=1

# Without capabilities the deletions are refused and ignored: the entries stay.
before=$(neighbours)
ip netns exec "$ns" setpriv --inh-caps=-all --bounding-set=-all env TESSALY_LAB_UNPRIVILEGED=1 \
    "$binary" --gtest_filter='*Unprivileged*' || status=1
after=$(neighbours)
if [ "$before" != "$after" ] || [ "$(echo "$before" | wc -w)" != 4 ]; then
    echo "FAIL: an unprivileged flush changed the neighbour table: '$before' -> '$after'" >&2
    status=1
fi
exit $status
