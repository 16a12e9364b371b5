#!/bin/sh
# Runs a test with a small file system of its own: a 256 KiB tmpfs, mounted in a private mount
# namespace (so nobody else sees it, and it goes away with the test), at TESSALY_SMALL_DISK. The
# test fills it itself. Run inside the network lab, the namespace is a child of the lab's.
#
#   with_full_disk.sh COMMAND [ARGS...]
#
# Needs root (unshare -m and mount); without it exits 77, the test runner's "skipped", and says why.
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: a file system of the test's own needs root (unshare -m, mount -t tmpfs)" >&2
    exit 77
fi
if ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: mount namespaces cannot be created here" >&2
    exit 77
fi
point=$(mktemp -d /tmp/tessaly-small-disk-XXXXXX) || exit 1
# The mount lives only in the namespace; the empty folder is removed afterwards.
unshare -m --propagation private -- sh -c '
    mount -t tmpfs -o size=256k,mode=0755 tessaly-small-disk "$0" || exit 1
    TESSALY_SMALL_DISK="$0" exec "$@"' "$point" "$@"
status=$?
rmdir "$point" 2>/dev/null
exit "$status"
