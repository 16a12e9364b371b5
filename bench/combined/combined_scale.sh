#!/usr/bin/env bash
# Scale run of the search of both protocols inside the network lab (needs root): camsim with CTP
# cameras whose replies spread over 1 s and ONVIF-only cameras, then no camera at all; every
# search in a fresh process.
#   bench/combined/combined_scale.sh [BUILD_DIR] [RUNS] [CTP_CAMERAS] [ONVIF_CAMERAS]   (default 7 1000 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
shift $(( $# < 2 ? $# : 2 ))
for needed in "$build/camsim/camsim" "$build/bench/combined/bench_combined_scale"; do
    [ -x "$needed" ] || { echo "missing $needed: build first (cmake --build $build)" >&2; exit 1; }
done
exec "$root/tests/lab/run_in_lab.sh" env TESSALY_CAMSIM="$build/camsim/camsim" \
    "$build/bench/combined/bench_combined_scale" "$runs" "$@"
