#!/usr/bin/env bash
# Runs each test stage as its own make target, every one of them even when an earlier one
# fails, and ends with one summary line over all of them. Exits 1 when any stage failed.
#   tools/run_stages.sh MAKE STAGE...
# Prints "stage NAME: passed (N s)" or "stage NAME: failed (N s)" as each stage ends, then
# "test: N stages, N passed, N failed[: NAME NAME]".
set -uo pipefail
make_command=${1:?usage: run_stages.sh MAKE STAGE...}
shift

results=() failed=()
for stage in "$@"; do
    echo "== stage $stage"
    started=$(date +%s)
    if $make_command "$stage"; then outcome=passed; else outcome=failed; failed+=("$stage"); fi
    line="stage $stage: $outcome ($(($(date +%s) - started)) s)"
    results+=("$line")
    echo "$line"
done

echo "== stages"
printf '%s\n' "${results[@]}"
summary="test: $# stages, $(($# - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
    echo "$summary: ${failed[*]}"
    exit 1
fi
echo "$summary"
