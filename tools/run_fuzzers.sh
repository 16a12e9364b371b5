#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each, starting from a copy of
# its seed corpus (the committed corpus is not changed). Fails when any target finds a crash.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target"); name=${name#fuzz_}
    work=$(mktemp -d)
    cp -r "$root/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    dict=()
    [ -f "$root/fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
    echo "== fuzzing $name for ${seconds}s"
    if ! ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/crash-" -print_final_stats=1 "$work" > "$work.log" 2>&1; then
        echo "FAILED: fuzz target $name"; tail -n 60 "$work.log"; status=1
        ls "$work"/crash-* 2>/dev/null || true
    else
        grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$work.log" | tail -n 2 || true
    fi
    rm -rf "$work" "$work.log"
done
exit $status
