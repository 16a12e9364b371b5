#!/usr/bin/env bash
# The lab's guard, lab_require_root, against a fake ip and id early on PATH: it skips (77) with
# the reason where the lab cannot run, and lets the lab script go on where it can. Nothing here
# makes a namespace or touches the network; no root is needed.
set -u

lab_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# ip: records every call; "netns exec" fails with FAKE_EXEC_ERROR when that is set.
cat >"$work/bin/ip" <<'FAKE'
#!/usr/bin/env bash
echo "ip $*" >>"$FAKE_LOG"
if [ "${1:-}" = netns ] && [ "${2:-}" = exec ]; then
    if [ -n "${FAKE_EXEC_ERROR:-}" ]; then
        echo "$FAKE_EXEC_ERROR" >&2
        exit 1
    fi
    shift 3
    exec "$@"
fi
exit 0
FAKE
# id: "id -u" answers FAKE_UID.
cat >"$work/bin/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
chmod +x "$work/bin/ip" "$work/bin/id"

failures=0
# check LABEL UID EXEC_ERROR EXPECTED_STATUS EXPECTED_STDERR_LINE EXPECTED_IP_CALL
check() {
    local label=$1 uid=$2 exec_error=$3 want_status=$4 want_line=$5 want_call=$6 status
    : >"$work/log"
    FAKE_LOG="$work/log" FAKE_UID=$uid FAKE_EXEC_ERROR=$exec_error PATH="$work/bin:$PATH" \
        bash -c '. "$1/lab_common.sh"; lab_require_root; echo "the lab goes on"' guard "$lab_dir" \
        >"$work/out" 2>"$work/err"
    status=$?
    local problem=""
    [ "$status" = "$want_status" ] || problem="exit status $status, expected $want_status"
    if [ -z "$problem" ] && ! grep -qxF -- "$want_line" "$work/err" "$work/out"; then
        problem="no line \"$want_line\""
    fi
    if [ -z "$problem" ] && [ -n "$want_call" ] && ! grep -qE -- "$want_call" "$work/log"; then
        problem="no ip call matching \"$want_call\""
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: $label: $problem" >&2
        sed 's/^/  stdout: /' "$work/out" >&2
        sed 's/^/  stderr: /' "$work/err" >&2
        sed 's/^/  call:   /' "$work/log" >&2
        failures=$((failures + 1))
    else
        echo "ok: $label"
    fi
}

check "a chroot where ip netns exec cannot remount" 0 "mount --make-rslave / failed: Invalid argument" 77 \
    "SKIP: ip netns exec cannot run here: mount --make-rslave / failed: Invalid argument" '^ip netns del tl.*p$'
check "ip netns exec works" 0 "" 0 "the lab goes on" '^ip netns exec tl[^ ]*p true$'
check "not root" 1000 "" 77 "SKIP: the network lab needs root (network namespaces and veth pairs)" ""

[ "$failures" = 0 ]
