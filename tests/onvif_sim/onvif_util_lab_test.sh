#!/usr/bin/env bash
# Debian's onvif-util (package onvif-tools) against camsim's ONVIF cameras, inside the lab only:
# onvif-util sends a multicast Probe the moment it starts. It lists the cameras, a login session
# reads their network settings, a camera that needs HTTP Digest refuses it, and `set ip_address`
# moves a camera that a second listing then finds at its new address. (bench/onvif times it.)
#
#   onvif_util_lab_test.sh CAMSIM   (run under tests/lab/run_in_lab.sh; exit 77 skips)
set -u

camsim=${1:?usage: onvif_util_lab_test.sh CAMSIM}
if ! command -v onvif-util >/dev/null 2>&1; then
    echo "SKIP: onvif-util is not installed (Debian 12's package onvif-tools; Debian 13 has none)" >&2
    exit 77
fi
if [ -z "${TESSALY_LAB_CAMERA_NS:-}" ] || [ -z "${TESSALY_LAB_TOOL_NS:-}" ]; then
    echo "SKIP: not inside the network lab (run under tests/lab/run_in_lab.sh as root)" >&2
    exit 77
fi
# Never from the machine's own namespace: this one must be the lab's tool namespace.
if [ "$(stat -L -c %i /proc/self/ns/net)" != "$(stat -L -c %i "/run/netns/$TESSALY_LAB_TOOL_NS")" ]; then
    echo "SKIP: not inside the lab's tool namespace" >&2
    exit 77
fi

work=$(mktemp -d /tmp/onvif-util-lab-XXXXXX)
camsim_pid=
cleanup() {
    [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# expect_line FILE REGEX WHAT
expect_line() {
    grep -Eq -- "$2" "$1" || { fail "$3: no line matching '$2' in:"; sed 's/^/    /' "$1" >&2; }
}

ip netns exec "$TESSALY_LAB_CAMERA_NS" "$camsim" --max-run-s 280 --no-tcp --log "$work/camsim.log" \
    --camera "sn=CAM1,ip=192.168.1.20,name=Lab Cam One,onvif=1,onvif.hardware=SimCam-1000,onvif.location=Room 4" \
    --camera "sn=CAM2,ip=10.10.0.5,netmask=255.255.0.0,onvif=only,pswd=secret" \
    --camera "sn=CAM3,ip=192.168.1.21,onvif=only,onvif.auth=digest" \
    --camera "sn=CTP4,ip=192.168.1.30" >"$work/camsim.out" 2>&1 &
camsim_pid=$!
for _ in $(seq 100); do
    grep -q "camsim ready" "$work/camsim.out" && break
    sleep 0.1
done
grep -q "camsim ready" "$work/camsim.out" || { echo "camsim did not start:" >&2; cat "$work/camsim.out" >&2; exit 1; }

# Every onvif-util run is bounded: it has no timeout of its own.
list() { timeout 20 onvif-util -a >"$1" 2>&1; }
# session USER PASSWORD ADDRESS OUTPUT COMMAND...
session() {
    local user=$1 password=$2 address=$3 output=$4
    shift 4
    { printf '%s\n' "$@"; echo quit; } | timeout 20 onvif-util -u "$user" -p "$password" "$address" >"$output" 2>&1
}

echo "== onvif-util -a"
list "$work/list1"
cat "$work/list1"
expect_line "$work/list1" '^Found 3 cameras' "the listing"
expect_line "$work/list1" '^192\.168\.1\.20 camsim-cam1\(Lab Cam One SimCam-1000\)$' "the listing"
expect_line "$work/list1" '^10\.10\.0\.5 camsim-cam2\(Camera camsim\)$' "the listing"
expect_line "$work/list1" '^192\.168\.1\.21 ' "the listing"
grep -q '192\.168\.1\.30' "$work/list1" && fail "the listing shows the CTP-only camera"

echo "== a login session reads the network settings"
before=$(wc -l <"$work/camsim.log")
session admin admin 192.168.1.20 "$work/session1" "get network"
cat "$work/session1"
expect_line "$work/session1" '^ *serial: CAM1$' "the session"
expect_line "$work/session1" '^ *IP Address: 192\.168\.1\.20$' "the session"
expect_line "$work/session1" '^ *Gateway: +192\.168\.1\.1$' "the session"
expect_line "$work/session1" '^ *DNS: +192\.168\.1\.1$' "the session"
expect_line "$work/session1" '^ *DHCP: +NO$' "the session"
# The password went to the camera logged into and nowhere else.
sleep 0.3
tail -n +"$((before + 1))" "$work/camsim.log" | grep '^onvif-http .* wsse:admin ' >"$work/credentials1"
[ -s "$work/credentials1" ] || fail "camsim's log shows no request with admin's token"
grep -v ' 192\.168\.1\.20:8080 ' "$work/credentials1" && fail "admin's token reached another camera"

session admin secret 10.10.0.5 "$work/session2" "get network"
expect_line "$work/session2" '^ *IP Address: 10\.10\.0\.5$' "the session with the camera elsewhere"
expect_line "$work/session2" '^ *Gateway: +10\.10\.0\.1$' "the session with the camera elsewhere"

echo "== refusals"
session admin wrong 192.168.1.20 "$work/wrong" "get network"
expect_line "$work/wrong" 'ter:NotAuthorized' "a wrong password"
session admin admin 192.168.1.21 "$work/digest" "get network"
expect_line "$work/digest" 'ter:NotAuthorized' "a camera that needs HTTP Digest"

echo "== set ip_address, then the camera is found at its new address"
session admin admin 192.168.1.20 "$work/set" "set ip_address 192.168.1.77"
cat "$work/set"
expect_line "$work/set" 'IP Address has been changed' "set ip_address"
for _ in $(seq 50); do
    grep -q '^onvif-sent .* hello .* 192\.168\.1\.77$' "$work/camsim.log" && break
    sleep 0.1
done
expect_line "$work/camsim.log" '^onvif-sent .* 192\.168\.1\.77:3702 239\.255\.255\.250:3702 .* hello ' "the Hello after the reboot"
list "$work/list2"
cat "$work/list2"
expect_line "$work/list2" '^192\.168\.1\.77 camsim-cam1\(Lab Cam One SimCam-1000\)$' "the second listing"
grep -q '^192\.168\.1\.20 ' "$work/list2" && fail "the second listing still shows the old address"
session admin admin 192.168.1.77 "$work/session3" "get network"
expect_line "$work/session3" '^ *IP Address: 192\.168\.1\.77$' "a session at the new address"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed; camsim's log without the received bytes:" >&2
    grep -v '^onvif-recv' "$work/camsim.log" | cut -c1-200 >&2
    exit 1
fi
echo "onvif-util against camsim: every check passed"
