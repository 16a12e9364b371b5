#!/usr/bin/env bash
# A PC namespace that holds nothing but its loopback, for a test that adds its own odd card.
#   run_with_bare_pc.sh COMMAND [ARGS...]
# Needs root (exits 77 without it). COMMAND runs in the namespace with TESSALY_LAB_TOOL_NS set;
# the namespace is removed afterwards. Nothing here sends from the machine's own namespace.
set -u
lab_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../lab" && pwd)
. "$lab_dir/lab_common.sh"
[ $# -gt 0 ] || { echo "usage: run_with_bare_pc.sh COMMAND [ARGS...]" >&2; exit 2; }
lab_require_root
pc_ns=$(lab_ns_add bare) || { echo "lab: cannot create the PC namespace" >&2; exit 1; }
ip netns exec "$pc_ns" env TESSALY_LAB_TOOL_NS="$pc_ns" "$@" &
command_pid=$!
wait "$command_pid"
exit $?
