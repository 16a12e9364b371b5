#!/bin/sh
# Runs a command with a home and configuration folder of its own, empty at the start, and tells it
# where they are: HOME, XDG_CONFIG_HOME (the folder that the test checks) and XDG_CACHE_HOME (apart,
# as font caches may be written there). Everything is removed afterwards.
home=$(mktemp -d /tmp/tessaly-home-XXXXXX) || exit 1
mkdir "$home/config" "$home/cache" || exit 1
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" TESSALY_FRESH_HOME="$home" "$@"
status=$?
rm -rf "$home"
exit "$status"
