#!/usr/bin/env bash
# Runs a command in a private network namespace whose only computer facts are known:
#   eth0 192.168.1.10/24 and its veth peer peer0 10.0.0.255/8, both in this namespace;
#   loopback 127.0.0.1.
# So "Same as this computer" meets exactly the addresses its flow tests assume. Needs root
# (exit 77 otherwise). Nothing here sends from the machine's own network namespace.
set -u
lab_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../lab" && pwd)
. "$lab_dir/lab_common.sh"
[ $# -gt 0 ] || { echo "usage: with_host_facts.sh COMMAND [ARGS...]" >&2; exit 2; }
lab_require_root

ns=$(lab_ns_add facts) || { echo "cannot create the namespace" >&2; exit 1; }
lab_link "$ns" eth0 "$ns" peer0 || { echo "cannot create the veth pair" >&2; exit 1; }
ip -n "$ns" addr add 192.168.1.10/24 dev eth0 || exit 1
ip -n "$ns" addr add 10.0.0.255/8 dev peer0 || exit 1

ip netns exec "$ns" env TESSALY_FLOW_FACTS_NS="$ns" "$@" &
command_pid=$!
wait "$command_pid"
exit $?
