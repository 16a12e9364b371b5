#!/usr/bin/env bash
# `tessaly-cli search --format json` against the same search as CSV, side by side in one run:
# wall time and peak resident set of each whole process, over 10,000 simulated cameras (or COUNT).
# The two formats alternate, so that both see the same machine. Runs itself inside the lab (root
# needed); camsim answers from the lab's camera namespace, nothing leaves the lab.
#
#   bench/cli/export_bench.sh BUILD_DIR [RUNS] [COUNT]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: export_bench.sh BUILD_DIR [RUNS] [COUNT]}
runs=${2:-9}
count=${3:-10000}
build=$(cd "$build" && pwd)

if [ -z "${TESSALY_LAB_TOOL_NS:-}" ]; then
    exec "$here/../../tests/lab/run_in_lab.sh" -- "$0" "$build" "$runs" "$count"
fi

cli=$build/cli/tessaly-cli
work=$(mktemp -d)
camsim_pid=
cleanup() {
    [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Bounded: camsim ends by itself even if this script is killed before its cleanup.
ip netns exec "$TESSALY_LAB_CAMERA_NS" "$build/camsim/camsim" --no-tcp --count "$count" --max-run-s 900 \
    --ready-file "$work/ready" >/dev/null 2>&1 &
camsim_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/ready" ] && break; sleep 0.1; done
[ -s "$work/ready" ] || { echo "camsim did not start" >&2; exit 1; }

now_ns() { date +%s%N; }

# One run: "WALL_MS PEAK_KIB FOUND" of `tessaly-cli search --format FORMAT`.
run_once() {
    local format=$1 start end found
    start=$(now_ns)
    /usr/bin/time -f %M -o "$work/rss" "$cli" search --format "$format" >"$work/out.$format" 2>/dev/null
    end=$(now_ns)
    if [ "$format" = json ]; then found=$(grep -c '^    "sn": ' "$work/out.$format"); else found=$(($(wc -l <"$work/out.$format") - 1)); fi
    echo "$(((end - start) / 1000)) $(tail -1 "$work/rss") $found"
}

: >"$work/json" && : >"$work/csv"
run_once csv >/dev/null # a first run to warm the caches of both
for ((r = 0; r < runs; r++)); do
    run_once json >>"$work/json"
    run_once csv >>"$work/csv"
done

# "median worst" of column C (worst: the largest).
stats() { sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { printf "%s %s\n", v[int((NR + 1) / 2)], v[NR] }'; }
read -r json_wall json_wall_worst < <(stats "$work/json" 1)
read -r csv_wall csv_wall_worst < <(stats "$work/csv" 1)
read -r json_rss json_rss_worst < <(stats "$work/json" 2)
read -r csv_rss csv_rss_worst < <(stats "$work/csv" 2)
read -r json_found_median _ < <(stats "$work/json" 3)
read -r csv_found_median _ < <(stats "$work/csv" 3)
json_found_min=$(sort -n -k3 "$work/json" | head -1 | cut -d' ' -f3)
csv_found_min=$(sort -n -k3 "$work/csv" | head -1 | cut -d' ' -f3)
# Per-run ratios of each json run against the csv run after it.
ratios=$(paste -d' ' "$work/json" "$work/csv" | awk '{ printf "%.4f %.4f\n", $1 / $4, $2 / $5 }')
read -r wall_ratio wall_ratio_worst < <(echo "$ratios" | sort -n -k1 | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", v[int((NR + 1) / 2)], v[NR] }')
read -r rss_ratio rss_ratio_worst < <(echo "$ratios" | sort -n -k2 | awk '{ v[NR] = $2 } END { printf "%.3f %.3f\n", v[int((NR + 1) / 2)], v[NR] }')

printf 'tessaly-cli search, %s cameras, %s runs of each format (median, worst)\n' "$count" "$runs"
printf '  json: wall %.3f s, %.3f s; peak RSS %.1f MiB, %.1f MiB; found %s (fewest %s)\n' \
    "$(awk -v v="$json_wall" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$json_wall_worst" 'BEGIN { print v / 1e6 }')" \
    "$(awk -v v="$json_rss" 'BEGIN { print v / 1024 }')" "$(awk -v v="$json_rss_worst" 'BEGIN { print v / 1024 }')" \
    "$json_found_median" "$json_found_min"
printf '  csv:  wall %.3f s, %.3f s; peak RSS %.1f MiB, %.1f MiB; found %s (fewest %s)\n' \
    "$(awk -v v="$csv_wall" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$csv_wall_worst" 'BEGIN { print v / 1e6 }')" \
    "$(awk -v v="$csv_rss" 'BEGIN { print v / 1024 }')" "$(awk -v v="$csv_rss_worst" 'BEGIN { print v / 1024 }')" \
    "$csv_found_median" "$csv_found_min"
printf '  json / csv, run by run: wall %s x (worst %s; target <= 1.02), peak RSS %s x (worst %s; target <= 1.5)\n' \
    "$wall_ratio" "$wall_ratio_worst" "$rss_ratio" "$rss_ratio_worst"
