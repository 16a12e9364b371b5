#!/usr/bin/env bash
# Checks a built package as a distribution would: lintian with no error and no warning (its
# information tags are listed), the installed desktop entry, and the installed AppStream
# metainfo with the desktop entry and icons beside it. Prints one line per check,
# "package check NAME: passed|failed", and fails when any check fails.
#   tools/check_package.sh build/tessaly_VERSION_ARCH.deb
set -uo pipefail
deb=${1:?usage: check_package.sh PACKAGE.deb}
[ -f "$deb" ] || { echo "check_package: no package $deb" >&2; exit 2; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree" || { echo "check_package: cannot unpack $deb" >&2; exit 2; }

status=0
report() { # report NAME STATUS
    if [ "$2" -eq 0 ]; then echo "package check $1: passed"; else echo "package check $1: failed"; status=1; fi
}

echo "== lintian $deb"
lintian --fail-on error,warning --display-info --pedantic --info "$deb"
report lintian $?

echo "== desktop-file-validate"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
report desktop-file-validate $?

echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$tree"
report appstream $?

exit $status
