#!/usr/bin/env bash
# How long Debian's onvif-util takes to read one simulated camera's network settings: a login
# session (`onvif-util -u admin -p PASSWORD IP`, then `get network`) against one camsim ONVIF
# camera, RUNS times, each in a fresh process. It prints the median and the worst of the whole
# session (onvif-util's own multicast Probe and its wait for answers included) and of the span
# from the first HTTP request that camsim logged to the last. read_bench.sh runs this same session
# beside the tool's own read, in one run. Runs itself inside the lab (root needed); onvif-util
# sends a multicast Probe as it starts, so nothing here runs in the machine's own network namespace.
#
#   bench/onvif/onvif_util_bench.sh BUILD_DIR [RUNS]     (default 15 runs)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: onvif_util_bench.sh BUILD_DIR [RUNS]}
runs=${2:-15}
build=$(cd "$build" && pwd)

if ! command -v onvif-util >/dev/null 2>&1; then
    echo "onvif_util_bench: onvif-util is not installed (Debian 12's package onvif-tools)" >&2
    exit 77
fi
if [ -z "${TESSALY_LAB_TOOL_NS:-}" ]; then
    exec "$here/../../tests/lab/run_in_lab.sh" -- "$0" "$build" "$runs"
fi

work=$(mktemp -d /tmp/onvif-util-bench-XXXXXX)
camsim_pid=
cleanup() {
    [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

ip netns exec "$TESSALY_LAB_CAMERA_NS" "$build/camsim/camsim" --max-run-s 600 --no-tcp --log "$work/camsim.log" \
    --camera "sn=BENCH1,ip=192.168.1.20,name=Bench Camera,onvif=only" >"$work/camsim.out" 2>&1 &
camsim_pid=$!
for _ in $(seq 100); do
    grep -q "camsim ready" "$work/camsim.out" && break
    sleep 0.1
done
grep -q "camsim ready" "$work/camsim.out" || { echo "camsim did not start" >&2; exit 1; }

# Median and worst of microsecond figures, in seconds.
median_and_worst() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.3f s, worst %.3f s", v[int((NR + 1) / 2)] / 1e6, v[NR] / 1e6 }'
}

sessions=()
http_spans=()
for ((run = 1; run <= runs; run++)); do
    before=$(wc -l <"$work/camsim.log")
    start=$(date +%s%N)
    printf 'get network\nquit\n' | timeout 30 onvif-util -u admin -p admin 192.168.1.20 >"$work/session" 2>&1
    end=$(date +%s%N)
    if ! grep -q 'IP Address: 192\.168\.1\.20' "$work/session"; then
        echo "run $run did not read the settings:" >&2
        cat "$work/session" >&2
        exit 1
    fi
    sessions+=($(((end - start) / 1000)))
    sleep 0.2 # camsim flushes its log when idle
    http_spans+=($(tail -n +"$((before + 1))" "$work/camsim.log" |
        awk '$1 == "onvif-http" { if (!first) first = $2; last = $2 } END { print last - first }'))
done
echo "onvif-util, one camera's network settings, $runs runs:"
echo "  whole session:        $(median_and_worst "${sessions[@]}")"
echo "  its HTTP exchanges:   $(median_and_worst "${http_spans[@]}")"
