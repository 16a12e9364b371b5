#!/bin/sh
# Runs a window test in a private network namespace whose addresses are known: 127.0.0.1 on the
# loopback (listed first by the kernel), 192.168.1.10/24, 9.9.9.9/8 and 10.0.0.5/16 on a veth pair
# of its own, and a default route via 192.168.1.1. Skips (77) where namespaces cannot be made.
if [ "$1" = --inside ]; then
    shift
    set -e
    ip link set lo up
    ip link add kn0 type veth peer name kn1
    ip link set kn0 up
    ip link set kn1 up
    ip addr add 192.168.1.10/24 dev kn0
    ip addr add 9.9.9.9/8 dev kn0
    ip addr add 10.0.0.5/16 dev kn0
    ip route add default via 192.168.1.1
    TESSALY_KNOWN_ADDRESSES=1 exec "$@"
fi
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
    echo "SKIP: needs root, iproute2 and network namespaces" >&2
    exit 77
fi
exec unshare -n -- "$0" --inside "$@"
