#!/usr/bin/env bash
# tessaly-cli as a whole process: `search` with no camera against the in-process search floor, and
# `--version` and `--help` against a program that only prints a line, each pair side by side. Runs itself inside the two-card lab (root needed); nothing is sent
# from the machine's own network namespace.
#
#   bench/cli/cli_bench.sh BUILD_DIR [RUNS]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: cli_bench.sh BUILD_DIR [RUNS]}
runs=${2:-10}
build=$(cd "$build" && pwd)

if [ -z "${TESSALY_LAB_TOOL_NS:-}" ]; then
    exec "$here/../../tests/lab/run_in_two_card_lab.sh" -- "$0" "$build" "$runs"
fi

cli=$build/cli/tessaly-cli
floor_tool=$build/bench/cli/bench_cli_search_floor

now_ns() { date +%s%N; }

# Median and mean in ms of one command run RUNS times.
measure() {
    local count=$1 i start end
    shift
    local -a times=()
    for ((i = 0; i < count; i++)); do
        start=$(now_ns)
        "$@" >/dev/null 2>&1
        end=$(now_ns)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1; s += $1 } END { printf "%.2f %.2f\n", v[int((NR + 1) / 2)] / 1000, s / NR / 1000 }'
}

read -r floor_median floor_mean < <("$floor_tool" "$runs")
read -r cli_median cli_mean < <(measure "$runs" "$cli" search --format json)
# --version and --help, each side by side with the floor in one run (alternating spawns).
exec_bench=$build/bench/cli/bench_cli_exec
version_floor=$build/bench/cli/bench_cli_version_floor
start_runs=$((runs * 200))

printf 'search floor (in-process RunSearch, no camera, %s runs): median %s ms, mean %s ms\n' "$runs" "$floor_median" "$floor_mean"
printf 'tessaly-cli search (whole process, no camera, %s runs):  median %s ms, mean %s ms\n' "$runs" "$cli_median" "$cli_mean"
awk -v c="$cli_median" -v f="$floor_median" 'BEGIN { printf "ratio (medians): %.3f x the floor (target <= 1.05)\n", c / f }'
for flag in --version --help; do
    printf 'tessaly-cli %s against a program that prints one line, linking the same libraries (%s runs each, target <= 1.1 x):\n' "$flag" "$start_runs"
    "$exec_bench" "$start_runs" "$cli" "$flag" -- "$version_floor"
done
