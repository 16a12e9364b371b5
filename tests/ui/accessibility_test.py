#!/usr/bin/python3
"""The window's accessible tree as assistive technology reads it over AT-SPI, in both languages:
the names of the list, its columns, the address boxes and their octets, the drop-down list and
the read-only boxes' states. The window runs on the fake network (it sends nothing).

Usage: accessibility_test.py WINDOW_PROGRAM. Exits 77 (skipped) where AT-SPI is not available."""

import os
import select
import subprocess
import sys
import time

SKIP = 77

try:
    import pyatspi
except ImportError as error:
    print(f"skipped: pyatspi is not installed (python3-pyatspi): {error}")
    sys.exit(SKIP)

# What each language must show: the list, its three columns, the address boxes, the drop-down
# list, the read-only boxes and the boxes that take typing.
EXPECTED = {
    "en": {
        "list": "Cameras found",
        "columns": ["S/N", "IP", "Name"],
        "address_boxes": ["IP", "Netmask", "Default Gateway", "DNS1", "DNS2"],
        "octet": "{box}, octet {n} of 4",
        "combo": "Local IP(s)",
        "read_only": ["Netmask", "Gateway", "DNS1", "DNS2", "S/N", "SW Ver"],
        "editable": ["Name", "MAC", "Service Port", "Password of admin"],
    },
    "zh": {
        "list": "找到的摄像机",
        "columns": ["S/N", "IP", "名称"],
        "address_boxes": ["IP", "网络掩码", "缺省网关", "DNS服务器1", "DNS服务器2"],
        "octet": "{box}，第 {n} 段（共 4 段）",
        "combo": "本地IP",
        "read_only": ["网络掩码", "缺省网关", "DNS服务器1", "DNS服务器2", "序列号", "软件版本"],
        "editable": ["名称", "物理地址", "服务端口", "管理员口令"],
    },
}

# Roles of controls that must never be nameless.
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_TABLE_COLUMN_HEADER,
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def find_application(desktop, name, seconds):
    """The application called `name` on the desktop, waiting up to `seconds`; None when absent."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == name:
                return application
        time.sleep(0.2)
    return None


def nodes(root, depth=0):
    """Every node under `root` (bounded depth), the popup's items included."""
    yield root
    if depth > 12:
        return
    for index in range(root.childCount):
        child = root.getChildAtIndex(index)
        if child is not None:
            yield from nodes(child, depth + 1)


def states(node):
    return node.getState()


def check_language(desktop, program, language):
    expected = EXPECTED[language]
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([program, language, "60"], stdout=subprocess.PIPE, env=environment)
    try:
        ready, _, _ = select.select([window.stdout], [], [], 30)
        if not ready or window.stdout.readline().strip() != b"ready":
            failures.append(f"{language}: the window did not show its camera within 30 s")
            return
        application = find_application(desktop, os.path.basename(program), 30)
        if application is None:
            failures.append(f"{language}: the window never appeared on the AT-SPI desktop")
            return
        everything = list(nodes(application))
        by_role = {}
        for node in everything:
            by_role.setdefault(node.getRole(), []).append(node)

        # The list and its columns.
        lists = by_role.get(pyatspi.ROLE_TREE, []) + by_role.get(pyatspi.ROLE_TREE_TABLE, [])
        check([node.name for node in lists] == [expected["list"]],
              f"{language}: the list is named {[node.name for node in lists]}, not {expected['list']!r}")
        headers = [node.name for node in by_role.get(pyatspi.ROLE_TABLE_COLUMN_HEADER, [])]
        check(headers == expected["columns"], f"{language}: the columns are named {headers}")

        # Each address box and its four octets.
        fillers = {node.name: node for node in by_role.get(pyatspi.ROLE_FILLER, [])}
        for box in expected["address_boxes"]:
            node = fillers.get(box)
            if node is None:
                failures.append(f"{language}: no address box named {box!r} (have {sorted(fillers)})")
                continue
            octets = [child.name for child in nodes(node) if child.getRole() == pyatspi.ROLE_TEXT]
            wanted = [expected["octet"].format(box=box, n=n) for n in range(1, 5)]
            check(octets == wanted, f"{language}: the octets of {box!r} are named {octets}")

        # The drop-down list by its label, its address as its value.
        combos = by_role.get(pyatspi.ROLE_COMBO_BOX, [])
        check([node.name for node in combos] == [expected["combo"]],
              f"{language}: the drop-down list is named {[node.name for node in combos]}")

        # Read-only boxes are read-only and not editable; boxes that take typing are editable.
        texts = {}
        for node in by_role.get(pyatspi.ROLE_TEXT, []) + by_role.get(pyatspi.ROLE_PASSWORD_TEXT, []):
            texts.setdefault(node.name, node)
        for name in expected["read_only"]:
            node = texts.get(name)
            if node is None:
                failures.append(f"{language}: no read-only box named {name!r}")
                continue
            check(states(node).contains(pyatspi.STATE_READ_ONLY), f"{language}: {name!r} is not read-only")
            check(not states(node).contains(pyatspi.STATE_EDITABLE), f"{language}: {name!r} is called editable")
        for name in expected["editable"]:
            node = texts.get(name)
            if node is None:
                failures.append(f"{language}: no box named {name!r}")
                continue
            check(states(node).contains(pyatspi.STATE_EDITABLE), f"{language}: {name!r} is not editable")
            check(not states(node).contains(pyatspi.STATE_READ_ONLY), f"{language}: {name!r} is called read-only")

        # No control without a name, and no markup in a name or a description.
        for node in everything:
            role = node.getRoleName()
            if node.getRole() in NAMED_ROLES:
                check(node.name != "", f"{language}: a {role} has no name")
            check("<" not in node.name and "<" not in node.description,
                  f"{language}: the {role} {node.name!r} carries markup: {node.description!r}")
    finally:
        window.kill()
        window.wait(timeout=10)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.childCount  # starts the accessibility bus, which Qt waits for
    except Exception as error:  # no session bus, no registry
        print(f"skipped: the AT-SPI registry cannot be reached: {error}")
        return SKIP
    for language in ("en", "zh"):
        check_language(desktop, sys.argv[1], language)
    for failure in failures:
        print("FAIL:", failure)
    print("accessible tree checked in English and Chinese:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
