#!/bin/sh
# Runs the Makefile's targets on a fresh Debian 12, where make itself may be missing: installs
# it first (apt-get, through sudo unless run as root), then hands every argument to make.
#   ./make.sh run        ./make.sh test        ./make.sh deb
set -eu
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then
        as_root=
    elif command -v sudo >/dev/null 2>&1; then
        as_root=sudo
    else
        echo "make.sh: make is not installed; run this as root or install sudo" >&2
        exit 1
    fi
    echo "make.sh: installing make" >&2
    $as_root apt-get update
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends make
fi
exec make "$@"
