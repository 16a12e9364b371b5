#!/usr/bin/env bash
# Checks that every C++ source and header of the project is laid out as .clang-format says, with
# the clang-format on PATH (Debian 12's 14 and Debian 13's 19 agree on this tree). The files are
# git's in a checkout, else every .cpp and .h below the source folders (a copy without git, as a
# fresh root holds). Prints each file that differs and how to fix it; exits 1 when any does or
# when no file is found, 2 when clang-format is missing.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
command -v clang-format > /dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }

if command -v git > /dev/null && git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t sources < <(find base protocol onvif hostnet core ui cli camsim tests bench fuzz \
                                \( -name '*.cpp' -o -name '*.h' \) -type f 2> /dev/null | sort)
fi
if [ ${#sources[@]} -eq 0 ]; then
    echo "check-format: no C++ file found to check" >&2
    exit 1
fi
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
