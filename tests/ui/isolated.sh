#!/bin/sh
# Runs a window test in a network namespace of its own (only a loopback, which is down), so that
# nothing it starts can reach a network even if a test forgot its fake search. Where namespaces
# cannot be made, the fake search of every test keeps it off the network as well.
if unshare -n true 2>/dev/null; then
    exec unshare -n -- "$@"
fi
exec "$@"
