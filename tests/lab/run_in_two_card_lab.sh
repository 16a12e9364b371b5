#!/usr/bin/env bash
# The two-card lab: a PC with two network cards on two camera segments, its default route on the
# second, as an installer's laptop with a cable to the camera switch and Wi-Fi to the office.
#
#   run_in_two_card_lab.sh [--card-without-ipv4] [--card-without-carrier] [--card-down] [--] COMMAND [ARGS...]
#
# Needs root; without it (or without network namespaces) it exits 77 and says why. It builds:
#
#   PC namespace    eth0  10.77.0.1/24      <-- veth -->  camera namespace A: eth0 10.77.0.254/24
#                   wlan0 192.168.50.10/24  <-- veth -->  camera namespace B: eth0 192.168.50.254/24
#                   default via 192.168.50.254 dev wlan0
#   camera A        local: 10.77.0.2 - 10.77.0.253 and 10.10.0.0/16; default route back over its veth
#   camera B        local: 192.168.50.2 - 192.168.50.253 less .10, and 10.20.0.0/16; default route back
#
#   --card-without-ipv4     a third card eth1, up with carrier, without an IPv4 address
#   --card-without-carrier  a card eth2 with 10.88.0.1/24 whose other end is down (no carrier)
#   --card-down             a card eth3 with 10.99.0.1/24 that is itself set down
#
# COMMAND runs in the PC namespace with TESSALY_LAB_TOOL_NS, TESSALY_LAB_CAMERA_NS_A,
# TESSALY_LAB_CAMERA_NS_B, TESSALY_LAB_CARD_A(_IP), TESSALY_LAB_CAMERA_LINK_A_IP,
# TESSALY_LAB_CARD_B(_IP), TESSALY_LAB_CAMERA_LINK_B_IP set. Its exit status is passed through;
# everything is torn down afterwards, on failure and on SIGINT/SIGTERM too. Names are unique per
# run. Nothing here sends from the machine's own network namespace.
set -u

lab_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$lab_dir/lab_common.sh"

with_unaddressed_card=0
with_dead_card=0
with_down_card=0
while [ $# -gt 0 ]; do
    case "$1" in
    --card-without-ipv4) with_unaddressed_card=1 ;;
    --card-without-carrier) with_dead_card=1 ;;
    --card-down) with_down_card=1 ;;
    --) shift; break ;;
    -*) echo "run_in_two_card_lab.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
if [ $# -eq 0 ]; then
    echo "usage: run_in_two_card_lab.sh [--card-without-ipv4] [--card-without-carrier] [--card-down] [--] COMMAND [ARGS...]" >&2
    exit 2
fi

lab_require_root

pc_ns=$(lab_ns_add pc) || { echo "lab: cannot create the PC namespace" >&2; exit 1; }
cam_a=$(lab_ns_add ca) || { echo "lab: cannot create camera namespace A" >&2; exit 1; }
cam_b=$(lab_ns_add cb) || { echo "lab: cannot create camera namespace B" >&2; exit 1; }
lab_link "$pc_ns" eth0 "$cam_a" eth0 || { echo "lab: cannot create the eth0 veth pair" >&2; exit 1; }
lab_link "$pc_ns" wlan0 "$cam_b" eth0 || { echo "lab: cannot create the wlan0 veth pair" >&2; exit 1; }

# Adds `route add local` for every block in the camera namespace $1.
add_local_blocks() {
    local ns=$1 block
    shift
    for block in "$@"; do
        ip -n "$ns" route add local "$block" dev lo || return 1
    done
}

lab_setup() {
    local p=(ip -n "$pc_ns")
    "${p[@]}" addr add 10.77.0.1/24 dev eth0 || return 1
    "${p[@]}" addr add 192.168.50.10/24 dev wlan0 || return 1
    "${p[@]}" route add default via 192.168.50.254 dev wlan0 || return 1

    ip -n "$cam_a" addr add 10.77.0.254/24 dev eth0 || return 1
    ip -n "$cam_a" route add default via 10.77.0.1 dev eth0 || return 1
    # 10.77.0.2 - .253 in aligned blocks, and a subnet outside every subnet of the PC.
    add_local_blocks "$cam_a" 10.77.0.2/31 10.77.0.4/30 10.77.0.8/29 10.77.0.16/28 10.77.0.32/27 \
        10.77.0.64/26 10.77.0.128/26 10.77.0.192/27 10.77.0.224/28 10.77.0.240/29 10.77.0.248/30 \
        10.77.0.252/32 10.10.0.0/16 || return 1

    ip -n "$cam_b" addr add 192.168.50.254/24 dev eth0 || return 1
    ip -n "$cam_b" route add default via 192.168.50.10 dev eth0 || return 1
    # 192.168.50.2 - .253 less the PC's .10.
    add_local_blocks "$cam_b" 192.168.50.2/31 192.168.50.4/30 192.168.50.8/31 192.168.50.11/32 \
        192.168.50.12/30 192.168.50.16/28 192.168.50.32/27 192.168.50.64/26 192.168.50.128/26 \
        192.168.50.192/27 192.168.50.224/28 192.168.50.240/29 192.168.50.248/30 192.168.50.252/32 \
        10.20.0.0/16 || return 1

    if [ "$with_unaddressed_card" = 1 ]; then
        local spare
        spare=$(lab_ns_add sp) || return 1
        lab_link "$pc_ns" eth1 "$spare" eth0 || return 1
    fi
    if [ "$with_dead_card" = 1 ]; then
        local dead
        dead=$(lab_ns_add dd) || return 1
        lab_link "$pc_ns" eth2 "$dead" eth0 || return 1
        "${p[@]}" addr add 10.88.0.1/24 dev eth2 || return 1
        ip -n "$dead" link set eth0 down || return 1
    fi
    if [ "$with_down_card" = 1 ]; then
        local off
        off=$(lab_ns_add of) || return 1
        lab_link "$pc_ns" eth3 "$off" eth0 || return 1
        # The address stays on the card while it is down, as a static one does.
        "${p[@]}" addr add 10.99.0.1/24 dev eth3 || return 1
        "${p[@]}" link set eth3 down || return 1
    fi
    mkdir -p "/etc/netns/$pc_ns" || return 1
    printf 'nameserver 192.168.50.254\nnameserver 10.77.0.254\n' > "/etc/netns/$pc_ns/resolv.conf"
}
lab_setup || { echo "lab: cannot set up the addresses and routes" >&2; exit 1; }

# In the background, so that a signal to this script is handled at once and tears the lab down.
ip netns exec "$pc_ns" env \
    TESSALY_LAB_TOOL_NS="$pc_ns" \
    TESSALY_LAB_CAMERA_NS_A="$cam_a" \
    TESSALY_LAB_CAMERA_NS_B="$cam_b" \
    TESSALY_LAB_CARD_A=eth0 \
    TESSALY_LAB_CARD_A_IP=10.77.0.1 \
    TESSALY_LAB_CAMERA_LINK_A_IP=10.77.0.254 \
    TESSALY_LAB_CARD_B=wlan0 \
    TESSALY_LAB_CARD_B_IP=192.168.50.10 \
    TESSALY_LAB_CAMERA_LINK_B_IP=192.168.50.254 \
    "$@" &
command_pid=$!
wait "$command_pid"
status=$?
exit "$status"
