#!/usr/bin/env bash
# Times the host facts that the window reads on its own thread, in a namespace of its own (needs
# root) that looks like a busy site's PC:
#   eth0 10.83.0.1/24 (default route via 10.83.0.254), eth1 10.83.1.1/24 (a routed gateway,
#   10.83.1.254), eth2 10.83.2.1/24, eth3 10.83.3.1/24, each a veth whose far end, in a second
#   namespace, has no address; NEIGHBOURS permanent neighbour entries on eth0 (.2 upwards);
#   two name servers in the namespace's resolv.conf.
#   bench/flow/host_facts_bench.sh [BUILD_DIR] [NEIGHBOURS] [BENCHMARK OPTIONS...]
# Permanent neighbour entries are never probed: nothing here sends, and nothing leaves the
# namespaces.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
neighbours=${2:-200}
shift $(( $# > 2 ? 2 : $# ))
bench="$build/bench/flow/bench_flow_host_facts"
[ -x "$bench" ] || { echo "missing $bench: build first (cmake --build $build)" >&2; exit 1; }
[ "$neighbours" -ge 1 ] && [ "$neighbours" -le 250 ] || { echo "NEIGHBOURS: 1 to 250" >&2; exit 2; }

. "$root/tests/lab/lab_common.sh"
lab_require_root

pc=$(lab_ns_add pc) || { echo "bench: cannot create the PC namespace" >&2; exit 1; }
far=$(lab_ns_add far) || { echo "bench: cannot create the far namespace" >&2; exit 1; }
for i in 0 1 2 3; do
    lab_link "$pc" "eth$i" "$far" "peer$i" || { echo "bench: cannot link card eth$i" >&2; exit 1; }
    ip -n "$pc" addr add "10.83.$i.1/24" dev "eth$i" || exit 1
done
ip -n "$pc" route add default via 10.83.0.254 dev eth0 || exit 1
ip -n "$pc" route add 10.90.0.0/16 via 10.83.1.254 dev eth1 || exit 1
batch=$(mktemp)
for ((n = 2; n < 2 + neighbours; ++n)); do
    printf 'neigh add 10.83.0.%d lladdr 02:00:0a:53:00:%02x dev eth0 nud permanent\n' "$n" "$n"
done >"$batch"
ip -n "$pc" -batch "$batch" || { rm -f "$batch"; exit 1; }
rm -f "$batch"
mkdir -p "/etc/netns/$pc"
printf 'nameserver 10.83.0.254\nnameserver 10.83.1.254\n' >"/etc/netns/$pc/resolv.conf"
echo "neighbour entries on eth0: $(ip -n "$pc" neigh show dev eth0 | wc -l)" >&2

ip netns exec "$pc" env TESSALY_HOST_FACTS_BENCH_NS="$pc" "$bench" "$@" &
command_pid=$!
wait "$command_pid"
exit $?
