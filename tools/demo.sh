#!/usr/bin/env bash
# The demo: Tessaly on your display, finding simulated cameras in a private network lab.
#
#   tools/demo.sh [BUILD_DIR [SERIAL]]   (make demo does this; needs root for the lab)
#
# It builds the lab of tests/lab/run_in_lab.sh (two network namespaces joined by a veth pair),
# starts camsim with a handful of cameras in the camera namespace and runs the tool in the tool
# namespace. Nothing reaches your real network: the tool's searches and saves stay in the lab.
# A double click on a camera does not start your browser (which lives outside the lab); the
# demo's stand-in prints the camera's page in this terminal instead.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift # what follows goes to the tool (a serial number: targeted mode)
case $build in /*) ;; *) build=$root/$build ;; esac

if [ "$(id -u)" != 0 ]; then
    echo "The demo needs root: it builds a private network lab (network namespaces and a veth pair)." >&2
    echo "Run it as: sudo make demo   (your DISPLAY and XAUTHORITY are passed on)" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "The demo shows the window on an X display, and DISPLAY is not set." >&2
    echo "From a desktop terminal run: sudo make demo; on a server: xvfb-run, or DISPLAY=:0." >&2
    exit 1
fi
for program in "$build/ui/tessaly" "$build/camsim/camsim"; do
    if [ ! -x "$program" ]; then
        echo "$program is missing: run make build first." >&2
        exit 1
    fi
done

# Inside the lab (run_in_lab.sh runs this script again with the lab's variables set).
if [ -n "${TESSALY_LAB_TOOL_NS:-}" ]; then
    stand_in=$(mktemp -d /tmp/tessaly-demo-XXXXXX)
    log=$stand_in/camsim.log
    trap 'rm -rf "$stand_in"' EXIT
    # The stand-in browser: fetches the page inside the lab and prints its text.
    cat > "$stand_in/xdg-open" <<'EOF'
#!/usr/bin/env bash
url=$1
echo "demo browser: $url"
hostport=${url#http://}
hostport=${hostport%%/*}
host=${hostport%%:*}
port=${hostport##*:}
[ "$port" = "$hostport" ] && port=80
if exec 3<>"/dev/tcp/$host/$port" 2>/dev/null; then
    printf 'GET / HTTP/1.0\r\nHost: %s\r\n\r\n' "$hostport" >&3
    timeout 3 cat <&3 | sed -e 's/<[^>]*>//g' -e '/^[[:space:]]*$/d' | head -20
    exec 3>&-
else
    echo "demo browser: nothing answers at $hostport (inside the lab)"
fi
EOF
    chmod +x "$stand_in/xdg-open"
    cp "$stand_in/xdg-open" "$stand_in/x-www-browser"

    camsim=(ip netns exec "$TESSALY_LAB_CAMERA_NS" "$build/camsim/camsim" --log "$log" --max-run-s 3600
        --camera "sn=VT1001,ip=192.168.1.20,name=Front door,typeid=5,version=2.1.0,extip=203.0.113.20,extport=8080"
        --camera "sn=VT1002,ip=192.168.1.21,name=Back yard,wlan=172.20.0.21,typeid=65538,version=2.1.0"
        --camera "sn=VT1003,ip=192.168.1.22,name=Office,portctp=8080,typeid=0,tcptypeid=7"
        --camera "sn=VT2001,ip=10.10.0.30,netmask=255.255.0.0,gw=10.10.0.1,name=Warehouse,dhcpen=1,typeid=3"
        --camera "sn=VT2002,ip=10.10.0.31,netmask=255.255.0.0,gw=10.10.0.1,name=Gate,ddn=gate.example.net,extport=0"
        --camera "sn=VT3001,ip=172.20.5.40,netmask=255.255.0.0,gw=172.20.0.1,name=Roof,intf=wlan0,typeid=65536")
    "${camsim[@]}" > "$stand_in/camsim.out" &
    camsim_pid=$!
    for _ in $(seq 1 100); do
        grep -q "camsim ready" "$stand_in/camsim.out" 2>/dev/null && break
        sleep 0.05
    done
    if ! grep -q "camsim ready" "$stand_in/camsim.out" 2>/dev/null; then
        echo "camsim did not start:" >&2
        cat "$stand_in/camsim.out" >&2
        kill "$camsim_pid" 2>/dev/null
        exit 1
    fi
    echo "Six simulated cameras answer in the lab (192.168.1.0/24, 10.10.0.0/16, 172.20.0.0/16)."
    echo "This computer is 192.168.1.1 there. The set-IP password of every camera is: admin"
    echo "Close the window to end the demo."
    PATH="$stand_in:$PATH" QT_QPA_PLATFORM=xcb "$build/ui/tessaly" "$@"
    status=$?
    kill "$camsim_pid" 2>/dev/null
    wait "$camsim_pid" 2>/dev/null
    exit "$status"
fi

exec "$root/tests/lab/run_in_lab.sh" -- "$here/demo.sh" "$build" "$@"
