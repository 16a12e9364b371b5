#!/usr/bin/env bash
# Runs the host-facts lab test (the gtest binary given as $1) inside a private namespace with
# known addresses, routes, resolver file and neighbour entries, and checks the flush from
# outside too. Nothing here touches the machine's own namespace or sends a packet off it.
#   tests/hostnet/hostnet_lab.sh build-host/tests/hostnet/hostnet_lab_test
# With TESSALY_CAPTURE_DIR set, the test also writes the raw dumps of the namespace's tables.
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

# Addresses: 172.20.5.5 is a second primary on veth0, so the kernel lists it before the
# secondary 10.77.1.9 although it was added after it.
ip -n "$ns" addr add 127.0.0.2/8 dev lo
ip -n "$ns" addr add 10.77.1.1/24 dev veth0
ip -n "$ns" addr add 10.77.1.9/24 dev veth0
ip -n "$ns" addr add 172.20.5.5/16 dev veth0
ip -n "$ns" addr add 192.168.77.20/24 dev veth1
export TESSALY_LAB_ADDRESSES="127.0.0.2/255.0.0.0 10.77.1.1/255.255.255.0 172.20.5.5/255.255.0.0
 10.77.1.9/255.255.255.0 192.168.77.20/255.255.255.0"
export TESSALY_LAB_SUBNET_CASES="192.168.77.1=192.168.77.20/255.255.255.0 10.77.1.200=10.77.1.1/255.255.255.0
 172.20.99.1=172.20.5.5/255.255.0.0 127.0.0.9=127.0.0.2/255.0.0.0 8.8.8.8=none"

# Two default routes in main, the later one with the lower metric, which the kernel puts
# first; a third in another table, which does not count.
ip -n "$ns" route add default via 10.77.1.254 metric 200
ip -n "$ns" route add default via 192.168.77.1 metric 100
ip -n "$ns" route add default via 172.20.0.1 table 100
export TESSALY_LAB_GATEWAY=192.168.77.1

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
