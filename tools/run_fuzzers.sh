#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each, JOBS targets at a time,
# each starting from a copy of its seed corpus (the committed corpus is not changed). Prints
# "fuzz NAME: passed|failed" per target and fails when any target finds a crash.
#   tools/run_fuzzers.sh BUILD [SECONDS [JOBS]]
set -uo pipefail
build=${1:?build directory}
seconds=${2:-60}
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)

# fuzz_one TARGET: runs it, keeps its log and any crash in a folder of its own, returns its status.
fuzz_one() {
    local target=$1 name work dict=()
    name=$(basename "$target"); name=${name#fuzz_}
    work=$(mktemp -d)
    cp -r "$root/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    [ -f "$root/fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
    if ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/crash-" -print_final_stats=1 "$work" > "$work.log" 2>&1; then
        { echo "== fuzzed $name for ${seconds}s"
          grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$work.log" | tail -n 2
          echo "fuzz $name: passed"; } || true
        rm -rf "$work" "$work.log"
        return 0
    fi
    echo "== fuzzed $name for ${seconds}s"; tail -n 60 "$work.log"
    ls "$work"/crash-* 2>/dev/null || true
    echo "fuzz $name: failed (log and crash kept in $work)"
    return 1
}

targets=()
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || { echo "run_fuzzers: no fuzz target in $build/fuzz" >&2; exit 1; }
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"

status=0 running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit $status
