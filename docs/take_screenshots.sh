#!/bin/sh
# Takes docs/window-en.png and docs/window-zh.png: the program under Xvfb, in a private network
# namespace (a veth pair of its own, two addresses, a default route) with a private resolver
# file, so that its first search reaches no real network and the pictures show made-up facts.
# Needs root, Xvfb (xvfb-run) and ImageMagick. Usage: docs/take_screenshots.sh build/ui/tessaly
set -e
if [ "$1" = --inside ]; then
    program=$2 out=$3 work=$4
    mount --bind "$work/resolv.conf" /etc/resolv.conf
    ip link set lo up
    ip link add shot0 type veth peer name shot1
    ip link set shot0 up
    ip link set shot1 up
    ip addr add 192.168.1.10/24 dev shot0
    ip addr add 10.0.0.5/8 dev shot0
    ip route add default via 192.168.1.1
    xvfb-run -a -s "-screen 0 1000x700x24 -nolisten tcp" sh -c "
        QT_QPA_PLATFORM=xcb '$program' & pid=\$!
        sleep 3
        import -window root '$work/root.png'
        kill \$pid"
    convert "$work/root.png" -trim +repage "$out"
    exit 0
fi
program=$(readlink -f "${1:?usage: $0 path/to/tessaly}")
docs=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'nameserver 192.168.1.1\nnameserver 8.8.8.8\n' > "$work/resolv.conf"
LANG=en_US.UTF-8 LANGUAGE= unshare -n -m -- "$0" --inside "$program" "$docs/window-en.png" "$work"
LANG=zh_CN.UTF-8 LANGUAGE= unshare -n -m -- "$0" --inside "$program" "$docs/window-zh.png" "$work"
