#!/usr/bin/env bash
# Scale benchmark of the discovery search: 1, 100 and 1000 simulated cameras, replies spread
# over 0-200 ms and all at once, each run several times inside the network lab (needs root).
#   bench/scale/discovery_scale.sh [BUILD_DIR] [RUNS] [--with-10000]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
extra=${3:-}
for needed in "$build/camsim/camsim" "$build/bench/scale/bench_discovery_scale"; do
    [ -x "$needed" ] || { echo "missing $needed: build first (cmake --build $build)" >&2; exit 1; }
done
exec "$root/tests/lab/run_in_lab.sh" env TESSALY_CAMSIM="$build/camsim/camsim" \
    "$build/bench/scale/bench_discovery_scale" "$runs" $extra
