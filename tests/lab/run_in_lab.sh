#!/usr/bin/env bash
# The standard network lab: runs one command inside a private network of its own.
#
#   run_in_lab.sh [--] COMMAND [ARGS...]
#
# Needs root; without it (or without network namespaces) it exits 77, the test runner's
# "skipped", and says why. It builds two network namespaces joined by a veth pair:
#
#   tool namespace     eth0 192.168.1.1/24, default route via 192.168.1.254, resolv.conf naming
#                      192.168.1.254 and 192.168.1.253 (ip netns exec mounts it over /etc/resolv.conf)
#   camera namespace   eth0 192.168.1.254/24, where camsim runs; every address below is local there:
#                        192.168.1.2 - 192.168.1.253   cameras on the tool's own subnet
#                        10.10.0.0/16                  cameras on another subnet (camsim's default)
#                        172.20.0.0/16                 cameras' second (wireless) interfaces
#                      10.99.0.0/16 is black-holed: a TCP connect there gets no answer at all.
#
# So a broadcast to 255.255.255.255:7999 from the tool namespace reaches port 7999 in the camera
# namespace, camsim's answers reach the tool's port 7999, and TCP from the tool namespace reaches
# camsim at any camera address above. COMMAND runs in the tool namespace with:
#   TESSALY_LAB_TOOL_NS       the tool namespace's name
#   TESSALY_LAB_CAMERA_NS     the camera namespace's name (ip netns exec "$TESSALY_LAB_CAMERA_NS" camsim ...)
#   TESSALY_LAB_TOOL_IP       192.168.1.1
#   TESSALY_LAB_CAMERA_LINK_IP 192.168.1.254 (the camera namespace's own address, also the tool's gateway)
#   TESSALY_LAB_BLACKHOLE_IP  10.99.0.1
# COMMAND's exit status is passed through. Everything is torn down afterwards, on failure and on
# SIGINT/SIGTERM too. Names are unique per run, so labs run side by side (ctest -j).
# Nothing here sends from the machine's own network namespace.
set -u

lab_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$lab_dir/lab_common.sh"

if [ "${1:-}" = "--" ]; then
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: run_in_lab.sh [--] COMMAND [ARGS...]" >&2
    exit 2
fi

lab_require_root

tool_ns=$(lab_ns_add tool) || { echo "lab: cannot create the tool namespace" >&2; exit 1; }
camera_ns=$(lab_ns_add cam) || { echo "lab: cannot create the camera namespace" >&2; exit 1; }
lab_link "$tool_ns" eth0 "$camera_ns" eth0 || { echo "lab: cannot create the veth pair" >&2; exit 1; }

lab_setup() {
    local t=(ip -n "$tool_ns") c=(ip -n "$camera_ns") block
    "${t[@]}" addr add 192.168.1.1/24 dev eth0 || return 1
    "${t[@]}" route add default via 192.168.1.254 dev eth0 || return 1
    "${c[@]}" addr add 192.168.1.254/24 dev eth0 || return 1
    # camsim broadcasts its answers (--broadcast-replies) along this route.
    "${c[@]}" route add default via 192.168.1.1 dev eth0 || return 1
    # The tool's subnet less the tool itself: .2 to .253 in aligned blocks.
    for block in 192.168.1.2/31 192.168.1.4/30 192.168.1.8/29 192.168.1.16/28 192.168.1.32/27 \
                 192.168.1.64/26 192.168.1.128/26 192.168.1.192/27 192.168.1.224/28 192.168.1.240/29 \
                 192.168.1.248/30 192.168.1.252/32 10.10.0.0/16 172.20.0.0/16; do
        "${c[@]}" route add local "$block" dev lo || return 1
    done
    "${c[@]}" route add blackhole 10.99.0.0/16 || return 1
    mkdir -p "/etc/netns/$tool_ns" || return 1
    printf 'nameserver 192.168.1.254\nnameserver 192.168.1.253\n' > "/etc/netns/$tool_ns/resolv.conf"
}
lab_setup || { echo "lab: cannot set up the addresses and routes" >&2; exit 1; }

# In the background, so that a signal to this script is handled at once and tears the lab down.
ip netns exec "$tool_ns" env \
    TESSALY_LAB_TOOL_NS="$tool_ns" \
    TESSALY_LAB_CAMERA_NS="$camera_ns" \
    TESSALY_LAB_TOOL_IP=192.168.1.1 \
    TESSALY_LAB_CAMERA_LINK_IP=192.168.1.254 \
    TESSALY_LAB_BLACKHOLE_IP=10.99.0.1 \
    "$@" &
command_pid=$!
wait "$command_pid"
status=$?
exit "$status"
