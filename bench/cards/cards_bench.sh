#!/usr/bin/env bash
# Benchmark of the search on several cards, in network namespaces of its own (needs root):
#   PC namespace   eth0 10.81.0.1/24, eth1 10.81.1.1/24, eth2 10.81.2.1/24 (default route on eth2),
#                  each a veth to a camera namespace of its own (10.81.N.254/24).
# It measures (1) three cards and no camera against the two-pass floor of 2 x 250 ms, and
# (2) 1000 simulated cameras, 500 behind eth0 and 500 behind eth1, against the same floor and
# against the floor that the replies' own timing sets.
#   bench/cards/cards_bench.sh [BUILD_DIR] [RUNS]
# Nothing here sends from the machine's own network namespace.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-10}
for needed in "$build/camsim/camsim" "$build/bench/cards/bench_cards"; do
    [ -x "$needed" ] || { echo "missing $needed: build first (cmake --build $build)" >&2; exit 1; }
done

. "$root/tests/lab/lab_common.sh"
lab_require_root

pc=$(lab_ns_add pc) || { echo "bench: cannot create the PC namespace" >&2; exit 1; }
cameras=()
for i in 0 1 2; do
    ns=$(lab_ns_add "c$i") || { echo "bench: cannot create camera namespace $i" >&2; exit 1; }
    cameras+=("$ns")
    lab_link "$pc" "eth$i" "$ns" eth0 || { echo "bench: cannot link card eth$i" >&2; exit 1; }
    ip -n "$pc" addr add "10.81.$i.1/24" dev "eth$i" || exit 1
    ip -n "$ns" addr add "10.81.$i.254/24" dev eth0 || exit 1
    ip -n "$ns" route add default via "10.81.$i.1" dev eth0 || exit 1
done
ip -n "$pc" route add default via 10.81.2.254 dev eth2 || exit 1

ip netns exec "$pc" env \
    TESSALY_LAB_TOOL_NS="$pc" \
    TESSALY_LAB_CAMERA_NS="${cameras[0]}" \
    TESSALY_CARDS_BENCH_CAMERA_NS="${cameras[*]}" \
    TESSALY_CAMSIM="$build/camsim/camsim" \
    "$build/bench/cards/bench_cards" "$runs" &
command_pid=$!
wait "$command_pid"
exit $?
