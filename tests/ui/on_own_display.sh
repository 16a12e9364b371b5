#!/bin/sh
# Runs a window test on an X display of its own (Xvfb), in a network namespace of its own where
# one can be made. Exits 77 (skipped) when Xvfb is not installed.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "skipped: xvfb-run is not installed (xvfb)"
    exit 77
fi
# Tests run side by side: each looks for a free display from a place of its own.
display=$((200 + $$ % 700))
if unshare -n true 2>/dev/null; then
    exec unshare -n -- xvfb-run -a -n "$display" -s "-nolisten tcp" "$@"
fi
exec xvfb-run -a -n "$display" -s "-nolisten tcp" "$@"
