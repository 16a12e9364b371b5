#!/usr/bin/env bash
# Checks that every C++ source and header in git is laid out as .clang-format says, with the
# clang-format on PATH (Debian 12's 14 and Debian 13's 19 agree on this tree). Prints each file
# that differs and how to fix it; exits 1 when any does, 2 when clang-format is missing.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
command -v clang-format > /dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
differing=()
for source in "${sources[@]}"; do
    clang-format --dry-run --Werror "$source" > /dev/null 2>&1 || differing+=("$source")
done

version=$(clang-format --version | sed -n 's/.*version \([0-9][0-9.]*\).*/\1/p')
if [ ${#differing[@]} -gt 0 ]; then
    printf 'check-format: not laid out as .clang-format says: %s\n' "${differing[@]}"
    echo "check-format: ${#differing[@]} of ${#sources[@]} files differ (clang-format $version); run: clang-format -i FILE"
    exit 1
fi
echo "check-format: ${#sources[@]} files laid out as .clang-format says (clang-format $version)"
