#!/bin/sh
# Runs an assistive-technology test in a network namespace of its own where one can be made
# (nothing in it can reach a network), under a D-Bus session of its own and on an X display of
# its own: Qt's bridge to AT-SPI does not run on the offscreen platform. Exits 77 (skipped) with
# the reason when a piece is missing.
for tool in dbus-run-session xvfb-run; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (dbus, xvfb)"
        exit 77
    fi
done
# Tests run side by side: each looks for a free display from a place of its own.
display=$((200 + $$ % 700))
if unshare -n true 2>/dev/null; then
    exec unshare -n -- dbus-run-session -- xvfb-run -a -n "$display" -s "-nolisten tcp" "$@"
fi
exec dbus-run-session -- xvfb-run -a -n "$display" -s "-nolisten tcp" "$@"
