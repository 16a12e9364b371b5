#!/bin/sh
# Runs two builds of bench_startup side by side, round after round, alternating on each display:
# "before" and "after" a change, on the same machine under the same load. Each round is one
# run_startup_bench.sh of each build; each reports its window and its anchor measured in the same
# run, so the ratios compare even where the machine's load moves between rounds.
#   bench/startup/compare_startup_bench.sh BEFORE_BENCH AFTER_BENCH [RUNS] [ROUNDS]
set -eu
before=${1:?usage: compare_startup_bench.sh BEFORE_BENCH AFTER_BENCH [RUNS] [ROUNDS]}
after=${2:?usage: compare_startup_bench.sh BEFORE_BENCH AFTER_BENCH [RUNS] [ROUNDS]}
runs=${3:-30}
rounds=${4:-2}
here=$(dirname "$0")
round=1
while [ "$round" -le "$rounds" ]; do
    for build in before after; do
        if [ "$build" = before ]; then bench=$before; else bench=$after; fi
        echo "#### round $round, $build ($bench)"
        "$here/run_startup_bench.sh" "$bench" "$runs"
    done
    round=$((round + 1))
done
