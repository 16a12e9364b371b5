# Shared pieces of the network test lab. Source it from a lab script:
#   . "$(dirname "$0")/lab_common.sh"
#   lab_require_root
#   ns=$(lab_ns_add tool)       # a private namespace, removed on exit
# Every namespace and process the lab makes is torn down on exit, on failure too.
# Nothing here ever sends from the machine's own namespace.

LAB_NAMESPACES=()
LAB_PREFIX="tl$$$(printf '%04x' $((RANDOM % 65536)))"   # unique per run; short enough for link names

# Exits 77 (the test runner's "skipped") with a reason when the lab cannot run here.
lab_require_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: the network lab needs root (network namespaces and veth pairs)" >&2
        exit 77
    fi
    if ! command -v ip >/dev/null 2>&1; then
        echo "SKIP: the network lab needs the ip command (iproute2)" >&2
        exit 77
    fi
    local probe="${LAB_PREFIX}p"
    if ! ip netns add "$probe" 2>/dev/null; then
        echo "SKIP: network namespaces cannot be created here" >&2
        exit 77
    fi
    # ip netns exec also needs to remount /sys, which fails where / is not a mount point (a
    # plain chroot): every lab test would fail late with that error instead of skipping now.
    local exec_error
    if ! exec_error=$(ip netns exec "$probe" true 2>&1); then
        ip netns del "$probe"
        echo "SKIP: ip netns exec cannot run here: ${exec_error:-its exit status was nonzero}" >&2
        exit 77
    fi
    ip netns del "$probe"
}

# Creates the namespace PREFIX<suffix> with its loopback up, prints its name.
lab_ns_add() {
    local name="${LAB_PREFIX}$1"
    ip netns add "$name" || return 1
    LAB_NAMESPACES+=("$name")
    ip -n "$name" link set lo up
    echo "$name"
}

# Joins two namespaces with a veth pair: lab_link NS_A IF_A NS_B IF_B.
lab_link() {
    local tmp_a="${LAB_PREFIX}a$RANDOM" tmp_b="${LAB_PREFIX}b$RANDOM"
    tmp_a=${tmp_a:0:15}
    tmp_b=${tmp_b:0:15}
    ip link add "$tmp_a" type veth peer name "$tmp_b" || return 1
    ip link set "$tmp_a" netns "$1" name "$2" || return 1
    ip link set "$tmp_b" netns "$3" name "$4" || return 1
    ip -n "$1" link set "$2" up
    ip -n "$3" link set "$4" up
    lab_await_link_up "$1" "$2" "$3" "$4"
}

# Waits (10 s at most) until both ends of a new pair are up: the kernel turns a pair's carrier
# and queues on a moment after both ends are set up, and drops what is sent before then, so a
# test started at once on a loaded machine could miss its first broadcast.
lab_await_link_up() {
    local tries
    for tries in $(seq 200); do
        if ip -n "$1" -o link show dev "$2" | grep -q ' state UP ' &&
            ip -n "$3" -o link show dev "$4" | grep -q ' state UP '; then
            return 0
        fi
        sleep 0.05
    done
    echo "lab: $2 and $4 are still not up after 10 s; going on" >&2
}

# Every namespace of this run: those recorded, and those made under the run's prefix (lab_ns_add
# usually runs inside a command substitution, whose record does not reach this shell).
lab_namespaces() {
    { printf '%s\n' "${LAB_NAMESPACES[@]}"; ip netns list 2>/dev/null | awk '{print $1}' | grep "^${LAB_PREFIX}"; } |
        grep -v '^$' | sort -u
}

lab_cleanup() {
    local ns pid
    local -a all
    mapfile -t all < <(lab_namespaces)
    LAB_NAMESPACES=("${all[@]}")
    for ns in "${LAB_NAMESPACES[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -TERM "$pid" 2>/dev/null
        done
    done
    sleep 0.1
    for ns in "${LAB_NAMESPACES[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
        ip netns del "$ns" 2>/dev/null
        rm -rf "/etc/netns/$ns"
    done
    LAB_NAMESPACES=()
}
trap lab_cleanup EXIT
trap 'exit 130' INT TERM
