#!/usr/bin/env bash
# What a fresh machine sees: makes a minimal Debian root with debootstrap (--variant=minbase,
# from the mirror that this machine's apt already uses), mounts what the network lab needs
# (/proc, /sys, /dev, a tmpfs /run, and the root bind-mounted on itself, so that `ip netns exec`
# can remount it), clones this repository into it, and runs ./make.sh test there as a new user
# would. Reports each stage's result and time, then unmounts everything and removes the root.
#
#   tools/fresh_check.sh DIST            DIST: bookworm (Debian 12) or trixie (Debian 13)
#
# Needs root. FRESH_ROOT= puts the root elsewhere (default build-fresh/DIST in the repository);
# FRESH_KEEP=1 keeps it afterwards; JOBS= and FUZZ_SECONDS= are handed to make inside.
# The clone is of the repository's committed HEAD: uncommitted changes are not in it.
# The last line is "fresh-check DIST: passed|failed (N s)"; the exit status follows it.
set -uo pipefail
dist=${1:?usage: fresh_check.sh bookworm|trixie}
case $dist in
    bookworm | trixie) ;;
    *) echo "fresh_check: DIST is bookworm or trixie, not $dist" >&2; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "fresh_check: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${FRESH_ROOT:-$repo/build-fresh/$dist}
log="$root.log"
started=$(date +%s)

# The Debian mirror apt uses here (its main archive, not the security one), else Debian's own.
mirror=$(apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null | awk '$1 == "Debian" { print $2; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}

# Every mount under the root, deepest first.
mounts_under_root() {
    findmnt -rn -o TARGET | awk -v root="$root" '$0 == root || index($0, root "/") == 1' | sort -r
}

cleanup() {
    local proc
    # Processes left in the root (a lab's camsim, Xvfb) would hold its mounts.
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
    done
    sleep 0.2
    mounts_under_root | while read -r target; do
        umount "$target" 2>/dev/null || umount -l "$target"
    done
    if [ -n "$(mounts_under_root)" ]; then
        echo "fresh_check: still mounted under $root; left in place" >&2
    elif [ "${FRESH_KEEP:-0}" != 1 ]; then
        rm -rf --one-file-system "$root"
    fi
}

if [ -n "$(mounts_under_root)" ]; then
    echo "fresh_check: $root has mounts from an earlier run; unmounting them" >&2
    FRESH_KEEP=1 cleanup
fi
rm -rf --one-file-system "$root"
mkdir -p "$root"
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== fresh-check $dist: debootstrap --variant=minbase $dist from $mirror"
step=$(date +%s)
if ! debootstrap --variant=minbase "$dist" "$root" "$mirror" > "$log" 2>&1; then
    tail -n 30 "$log"
    echo "fresh-check $dist: failed ($(($(date +%s) - started)) s): debootstrap failed"
    exit 1
fi
bootstrap_seconds=$(($(date +%s) - step))
echo "fresh-check $dist: debootstrap done ($bootstrap_seconds s)"

# This machine's settings for reaching its mirror (a proxy, a snapshot's validity dates) are
# what a fresh machine here would have too.
grep -l '^[[:space:]]*Acquire::' /etc/apt/apt.conf.d/* 2>/dev/null | while read -r file; do
    cp "$file" "$root/etc/apt/apt.conf.d/"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount --bind "$root" "$root" && mount --make-private "$root" &&
    mount -t proc proc "$root/proc" &&
    mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" &&
    mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" &&
    mount -t tmpfs -o mode=0755 tmpfs "$root/run" ||
    { echo "fresh-check $dist: failed: cannot mount what the lab needs"; exit 1; }

git clone --quiet --no-hardlinks "$repo" "$root/root/tessaly" ||
    { echo "fresh-check $dist: failed: cannot clone $repo"; exit 1; }

echo "== fresh-check $dist: ./make.sh test in the new root (log: $log)"
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${JOBS:+JOBS=$JOBS} ${FUZZ_SECONDS:+FUZZ_SECONDS=$FUZZ_SECONDS} \
    sh -c 'cd /root/tessaly && ./make.sh test' >> "$log" 2>&1
status=$?

echo "== fresh-check $dist: results"
echo "debootstrap: $bootstrap_seconds s"
# The stages' summary that make test ends with (each stage once).
sed -n '/^== stages$/,$p' "$log" | grep -E '^(stage [^ ]+: |test: [0-9]+ stages)'
if [ "$status" -ne 0 ]; then
    grep -E '^(E: |CMake Error|make(\[[0-9]+\])?: \*\*\*)' "$log" | head -n 20
    grep -E 'tests? (passed|failed)|FAILED|\(Failed\)|\(Timeout\)' "$log" | grep -v '^\[' | head -n 40
fi
outcome=passed
[ "$status" -eq 0 ] || outcome=failed
echo "fresh-check $dist: $outcome ($(($(date +%s) - started)) s)"
exit "$status"
