#!/usr/bin/env bash
# Takes the README's pictures of the window, with simulated cameras in the two-card lab
# (tests/lab/run_in_two_card_lab.sh), under Xvfb:
#
#   docs/window-en.png       the window in English, camera VT1001 selected
#   docs/window-zh.png       the same in Chinese
#   docs/demo-targeted.png   targeted mode on camera VT1002 (wired and wireless), cursor in the password box
#
#   sudo docs/take_screenshots.sh [BUILD_DIR]     (default: build; a path to ui/tessaly works too)
#
# Needs root (the lab), Xvfb (xvfb-run), ImageMagick (import, convert) and xdotool, which selects
# the camera. Xvfb, the tool and camsim all run inside the lab's namespaces: nothing reaches the
# real network, and the pictures show made-up cameras, addresses and name servers.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

# Inside the lab (run_in_two_card_lab.sh runs this script again with the lab's variables set).
if [ -n "${TESSALY_LAB_TOOL_NS:-}" ]; then
    build=$1
    work=$(mktemp -d /tmp/tessaly-shots-XXXXXX)
    camsim_pids=()
    # shellcheck disable=SC2317 # runs from the trap
    finish() {
        local pid
        for pid in "${camsim_pids[@]}"; do kill "$pid" 2>/dev/null; done
        wait 2>/dev/null
        rm -rf "$work"
    }
    trap finish EXIT

    # Starts camsim in namespace $1 with the camera settings that follow; waits until it listens.
    start_cameras() {
        local ns=$1 side=$2
        shift 2
        local args=() camera
        for camera in "$@"; do args+=(--camera "$camera"); done
        ip netns exec "$ns" "$build/camsim/camsim" --max-run-s 120 --ready-file "$work/ready-$side" "${args[@]}" \
            > "$work/camsim-$side.out" 2>&1 &
        camsim_pids+=($!)
        for _ in $(seq 1 100); do
            [ -s "$work/ready-$side" ] && return 0
            sleep 0.05
        done
        echo "take_screenshots: camsim did not start on side $side:" >&2
        cat "$work/camsim-$side.out" >&2
        return 1
    }
    # Behind eth0 (10.77.0.1/24): a wired camera with an internet address, one with a wired and a
    # wireless interface, one with another service port.
    start_cameras "$TESSALY_LAB_CAMERA_NS_A" a \
        "sn=VT1001,ip=10.77.0.20,gw=10.77.0.254,mdns=10.77.0.254,sdns=10.77.0.253,name=Front door,typeid=5,version=2.1.0,extip=203.0.113.20,extport=8080" \
        "sn=VT1002,ip=10.77.0.21,gw=10.77.0.254,mdns=10.77.0.254,name=Back yard,wlan=10.10.0.21,wlan.gw=10.10.0.1,wlan.mdns=10.10.0.1,typeid=65538,version=2.1.0" \
        "sn=VT1003,ip=10.77.0.22,gw=10.77.0.254,mdns=10.77.0.254,name=Office,portctp=8080,typeid=7,version=2.0.4" || exit 1
    # Behind wlan0 (192.168.50.10/24, the default route): a camera by DHCP, one with a host name,
    # one in a subnet of its own.
    start_cameras "$TESSALY_LAB_CAMERA_NS_B" b \
        "sn=VT2001,ip=192.168.50.30,gw=192.168.50.254,mdns=192.168.50.254,name=Warehouse,dhcpen=1,typeid=3,version=1.8.2" \
        "sn=VT2002,ip=192.168.50.31,gw=192.168.50.254,mdns=192.168.50.254,name=Gate,ddn=gate.example.net,typeid=3,version=1.8.2" \
        "sn=VT3001,ip=10.20.5.40,netmask=255.255.0.0,gw=10.20.0.1,mdns=10.20.0.1,name=Roof,intf=wlan0,typeid=65536,version=1.0.0" || exit 1

    # Takes one picture: $1 the file, $2 LANG, $3 the serial to select by typing ("" for none),
    # the rest the tool's arguments. The search ends in about a second; the waits are generous.
    shoot() {
        local out=$1 lang=$2 select=$3
        shift 3
        # shellcheck disable=SC2016 # the inner script expands its own arguments
        LANG=$lang LANGUAGE='' LC_ALL='' LC_MESSAGES='' xvfb-run -a -s "-screen 0 1100x700x24 -nolisten tcp" \
            bash -c '
                work=$1 select=$2 program=$3
                shift 3
                QT_QPA_PLATFORM=xcb "$program" "$@" &
                pid=$!
                window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
                if [ -z "$window" ]; then
                    echo "take_screenshots: the window did not show" >&2
                    kill "$pid"
                    exit 1
                fi
                sleep 3
                # The pointer rests in the empty part of the list: the window has the focus, and
                # nothing shows a hover.
                eval "$(xdotool getwindowgeometry --shell "$window")"
                xdotool mousemove --window "$window" $((WIDTH / 5)) $((HEIGHT * 4 / 5))
                if [ -n "$select" ]; then
                    # A click there gives the list the focus; typing the serial number selects
                    # its row, as a user would do it.
                    xdotool click 1
                    sleep 0.3
                    xdotool type --delay 40 "$select"
                fi
                sleep 2
                # Three pictures a third of a second apart: a text cursor blinks, and one of
                # them catches it on.
                for take in 1 2 3; do
                    import -window root "$work/root-$take.png"
                    sleep 0.33
                done
                kill "$pid"
                wait "$pid" 2>/dev/null
                true' \
            shoot "$work" "$select" "$build/ui/tessaly" "$@" || return 1
        # The darkest of the three shows the cursor (they are the same where nothing blinks).
        local take darkest="" least=2 mean
        for take in 1 2 3; do
            mean=$(convert "$work/root-$take.png" -format '%[fx:mean]' info:) || return 1
            if awk -v a="$mean" -v b="$least" 'BEGIN { exit !(a < b) }'; then
                least=$mean
                darkest=$work/root-$take.png
            fi
        done
        convert "$darkest" -trim +repage "$out" || return 1
        echo "took $out"
    }
    shoot "$here/window-en.png" en_US.UTF-8 VT1001 || exit 1
    shoot "$here/window-zh.png" zh_CN.UTF-8 VT1001 || exit 1
    shoot "$here/demo-targeted.png" en_US.UTF-8 "" VT1002 || exit 1
    exit 0
fi

if [ "$(id -u)" != 0 ]; then
    echo "take_screenshots: needs root (the pictures are taken in a private network lab)" >&2
    exit 1
fi
for command in xvfb-run import convert xdotool; do
    if ! command -v "$command" >/dev/null 2>&1; then
        echo "take_screenshots: $command is missing (apt-get install xvfb imagemagick xdotool)" >&2
        exit 1
    fi
done
build=${1:-$root/build}
[ -f "$build" ] && build=$(dirname "$(dirname "$build")") # given build/ui/tessaly
build=$(readlink -f "$build")
for program in "$build/ui/tessaly" "$build/camsim/camsim"; do
    if [ ! -x "$program" ]; then
        echo "take_screenshots: $program is missing (cmake --build $build --target tessaly camsim)" >&2
        exit 1
    fi
done
exec "$root/tests/lab/run_in_two_card_lab.sh" -- "$here/take_screenshots.sh" "$build"
