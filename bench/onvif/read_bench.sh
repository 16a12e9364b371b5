#!/usr/bin/env bash
# Reading one simulated camera's network settings, the tool beside Debian's onvif-util, in one run
# against the same camsim ONVIF camera in the lab. Each round runs, in turn and each in a fresh
# process:
#   onvif-util   its login session (`onvif-util -u admin -p PASSWORD IP`, then `get network`), as
#                onvif_util_bench.sh runs it: its own multicast Probe and wait included
#   tool         bench_onvif_read: the PC's cards, then ReadOnvifSettings for a camera the user
#                picked out of a search (the record is known already)
#   tool+probe   bench_onvif_read --probe: first a Probe over the card, as onvif-util finds the
#                camera before it logs in, then the same read
# The order turns each round, so that no side always runs right after another. For each it prints
# the median and the worst of the whole process and of the span from the first HTTP request that
# camsim logged to the last, the requests per read and the time from one to the next (onvif-util
# asks for more, its capabilities and media profiles among them), and the ratios of the tool's
# figures to onvif-util's. Runs itself inside the lab (root needed); nothing runs in the machine's
# own network namespace.
#
#   bench/onvif/read_bench.sh BUILD_DIR [ROUNDS]     (default 15 rounds)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: read_bench.sh BUILD_DIR [ROUNDS]}
rounds=${2:-15}
build=$(cd "$build" && pwd)
reader=$build/bench/onvif/bench_onvif_read

if ! command -v onvif-util >/dev/null 2>&1; then
    echo "read_bench: onvif-util is not installed (Debian 12's package onvif-tools)" >&2
    exit 77
fi
[ -x "$reader" ] || { echo "read_bench: build bench_onvif_read first" >&2; exit 1; }
if [ -z "${TESSALY_LAB_TOOL_NS:-}" ]; then
    exec "$here/../../tests/lab/run_in_lab.sh" -- "$0" "$build" "$rounds"
fi
# Never from the machine's own namespace: this one must be the lab's tool namespace.
if [ "$(stat -L -c %i /proc/self/ns/net)" != "$(stat -L -c %i "/run/netns/$TESSALY_LAB_TOOL_NS")" ]; then
    echo "read_bench: not inside the lab's tool namespace" >&2
    exit 1
fi

camera=192.168.1.20
password=admin
work=$(mktemp -d /tmp/onvif-read-bench-XXXXXX)
camsim_pid=
cleanup() {
    [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

ip netns exec "$TESSALY_LAB_CAMERA_NS" "$build/camsim/camsim" --max-run-s 900 --no-tcp --log "$work/camsim.log" \
    --camera "sn=BENCH1,ip=$camera,name=Bench Camera,onvif=only,pswd=$password" >"$work/camsim.out" 2>&1 &
camsim_pid=$!
for _ in $(seq 100); do
    grep -q "camsim ready" "$work/camsim.out" && break
    sleep 0.1
done
grep -q "camsim ready" "$work/camsim.out" || { echo "camsim did not start" >&2; exit 1; }

run_side() {
    case $1 in
    onvif-util) printf 'get network\nquit\n' | timeout 30 onvif-util -u admin -p "$password" "$camera" ;;
    tool) printf '%s\n' "$password" | timeout 30 "$reader" "$camera" ;;
    tool+probe) printf '%s\n' "$password" | timeout 30 "$reader" "$camera" --probe ;;
    esac
}

sides=(onvif-util tool tool+probe)
# One untimed round first: camsim's own first exchanges (its first digest check seeds its crypto)
# would otherwise land on whichever side runs first.
for side in "${sides[@]}"; do
    run_side "$side" >"$work/out" 2>&1 || { echo "warm-up: $side failed:" >&2; cat "$work/out" >&2; exit 1; }
done
declare -A whole spans gaps requests
for ((round = 1; round <= rounds; round++)); do
    for ((i = 0; i < ${#sides[@]}; i++)); do
        side=${sides[$(((i + round) % ${#sides[@]}))]}
        before=$(wc -l <"$work/camsim.log")
        start=$(date +%s%N)
        run_side "$side" >"$work/out" 2>&1
        end=$(date +%s%N)
        if ! grep -q "IP Address: ${camera//./\\.}" "$work/out"; then
            echo "round $round, $side did not read the settings:" >&2
            cat "$work/out" >&2
            exit 1
        fi
        sleep 0.2 # camsim flushes its log when idle
        whole[$side]+=" $(((end - start) / 1000))"
        read -r span count < <(tail -n +"$((before + 1))" "$work/camsim.log" |
            awk '$1 == "onvif-http" { if (!n) first = $2; last = $2; n++ } END { print last - first, n + 0 }')
        spans[$side]+=" $span"
        gaps[$side]+=" $((count > 1 ? span / (count - 1) : 0))"
        requests[$side]=$count
    done
done

# "MEDIAN WORST" of microsecond figures.
median_worst() {
    printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[NR] }'
}
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f s", us / 1e6 }'; }
millis() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1e3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "Reading one camera's network settings, $rounds rounds, sides alternating, each a fresh process:"
declare -A median worst span_median span_worst gap_median gap_worst
for side in "${sides[@]}"; do
    read -r median[$side] worst[$side] < <(median_worst "${whole[$side]}")
    read -r span_median[$side] span_worst[$side] < <(median_worst "${spans[$side]}")
    read -r gap_median[$side] gap_worst[$side] < <(median_worst "${gaps[$side]}")
    printf '  %-11s whole process: median %s, worst %s; HTTP span: median %s, worst %s\n' \
        "$side" "$(seconds "${median[$side]}")" "$(seconds "${worst[$side]}")" \
        "$(millis "${span_median[$side]}")" "$(millis "${span_worst[$side]}")"
    printf '  %-11s %s requests, from one to the next: median %s, worst %s\n' "" "${requests[$side]}" \
        "$(millis "${gap_median[$side]}")" "$(millis "${gap_worst[$side]}")"
done
# "MEDIAN (worst WORST)" of the tool's figure over onvif-util's, for one array of each.
ratios() {
    local -n table_median=$1 table_worst=$2
    printf '%s (worst %s)' "$(ratio "${table_median[$3]}" "${table_median[onvif-util]}")" \
        "$(ratio "${table_worst[$3]}" "${table_worst[onvif-util]}")"
}
for side in tool tool+probe; do
    printf '  %-11s / onvif-util: whole process %s, HTTP span %s,\n' "$side" \
        "$(ratios median worst "$side")" "$(ratios span_median span_worst "$side")"
    printf '  %-11s               from one request to the next %s\n' "" "$(ratios gap_median gap_worst "$side")"
done
