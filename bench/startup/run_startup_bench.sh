#!/bin/sh
# Runs bench_startup on both displays a desktop may give it: offscreen, and an X server of its
# own (Xvfb through xvfb-run -a). Everything runs in a network namespace of its own, where one
# can be made: the window there searches a fake network anyway and sends nothing.
#   bench/startup/run_startup_bench.sh build/bench/startup/bench_startup [runs]
set -eu
bench=${1:?usage: run_startup_bench.sh BENCH_STARTUP [RUNS]}
runs=${2:-30}
if [ -z "${TESSALY_BENCH_ISOLATED:-}" ] && unshare -n true 2>/dev/null; then
    TESSALY_BENCH_ISOLATED=1 exec unshare -n -- "$0" "$@"
fi
# Qt warns on every start without a runtime folder; one of the run's own keeps the output clean.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
echo "== offscreen"
QT_QPA_PLATFORM=offscreen "$bench" "$runs"
echo "== xcb (Xvfb)"
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a "$bench" "$runs"
else
    echo "xvfb-run is missing (Debian package xvfb): the X11 run is skipped"
fi
