#!/usr/bin/env bash
# Scale benchmark of the discovery search inside the network lab (needs root): simulated cameras
# with replies spread over 1 s, over 2 s and all at once, each search side by side with the
# bench's own lean search, every search in a fresh process.
#   bench/scale/discovery_scale.sh [BUILD_DIR] [RUNS] [CAMERA_COUNT...]   (default 3 runs; 1000 3000 10000)
# The environment passes through: TESSALY_BENCH_SHAPES=1s,2s,once picks the shapes;
# TESSALY_BENCH_LEAN_RCVBUF=BYTES and TESSALY_BENCH_LEAN_BATCH=N change the lean search.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
for needed in "$build/camsim/camsim" "$build/bench/scale/bench_discovery_scale"; do
    [ -x "$needed" ] || { echo "missing $needed: build first (cmake --build $build)" >&2; exit 1; }
done
exec "$root/tests/lab/run_in_lab.sh" env TESSALY_CAMSIM="$build/camsim/camsim" \
    "$build/bench/scale/bench_discovery_scale" "$runs" "$@"
