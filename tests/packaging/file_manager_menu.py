#!/usr/bin/python3
"""Opens a real file manager on a folder and prints the items of the context menu of one file.

Usage: dbus-run-session -- file_manager_menu.py FILE [--show-items] [--screenshot PNG] -- COMMAND...

It starts its own X server, runs COMMAND (a file manager showing the folder that holds FILE),
selects the file, asks for its context menu with Shift+F10 as a keyboard user would, and prints the
menu's items as a JSON list in their order (on a line that starts with "MENU "), a submenu as its name, "/" and the name of each of its
items. The file is selected through the accessibility bus, or with --show-items through the
desktop's file manager interface (for a view that exposes no item per file; COMMAND then starts
the file manager as that interface's service). Debian's Python runs it: the accessibility
bindings are built for it.
"""
import json
import os
import subprocess
import sys
import time
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DEADLINE_SECONDS = 60
ITEM_ROLES = {Atspi.Role.MENU_ITEM, Atspi.Role.MENU, Atspi.Role.CHECK_MENU_ITEM,
              Atspi.Role.RADIO_MENU_ITEM}


def descendants(accessible, depth=0):
    if accessible is None or depth > 40:
        return
    try:
        count = accessible.get_child_count()
    except gi.repository.GLib.Error:
        return
    yield accessible
    for index in range(count):
        try:
            child = accessible.get_child_at_index(index)
        except gi.repository.GLib.Error:
            continue
        yield from descendants(child, depth + 1)


def showing(accessible):
    try:
        states = accessible.get_state_set()
        if states.contains(Atspi.StateType.SHOWING):
            return True
        # GTK 4 marks what is on screen as visible only.
        app = accessible.get_application()
        return (states.contains(Atspi.StateType.VISIBLE) and app is not None
                and app.get_toolkit_name() == "GTK" and app.get_toolkit_version().startswith("4."))
    except gi.repository.GLib.Error:
        return False


def wait_for(find, what):
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    sys.exit("file_manager_menu: no %s within %d s" % (what, DEADLINE_SECONDS))


def applications(pid):
    """The applications on the accessibility bus: those of this session alone. A file manager
    started as a service may be a process other than COMMAND's, so `pid` is not required."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None:
            yield app


def find_file(pid, name):
    for app in applications(pid):
        for accessible in descendants(app):
            # Icons of some views do not report themselves as showing.
            if accessible.get_name() != name:
                continue
            parent = accessible.get_parent()
            if parent is not None and "Selection" in parent.get_interfaces():
                return accessible
    return None


def select(pid, path):
    item = wait_for(lambda: find_file(pid, os.path.basename(path)), "item named %r" % path)
    parent = item.get_parent()
    selection = parent.get_selection_iface()
    selection.clear_selection()
    selection.select_child(item.get_index_in_parent())
    parent.get_component_iface().grab_focus()


def show_items(path):
    uri = "file://" + urllib.parse.quote(path)
    wait_for(lambda: subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
         "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
         "['%s']" % uri, ""], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
        "file manager service")
    # With no window manager the keyboard goes to the window under the pointer.
    subprocess.run(["xdotool", "mousemove", "300", "300"], check=True)


def children(accessible):
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield child


def item_children(menu):
    """A menu's own items, also where a toolkit puts them in boxes of their own (GTK 4)."""
    for child in children(menu):
        if child.get_role() in ITEM_ROLES:
            yield child
        elif child.get_role() not in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU):
            yield from item_children(child)


def menu_items(menu):
    items = []
    for child in item_children(menu):
        if not showing(child):
            continue
        items.append(child.get_name())
        if child.get_role() == Atspi.Role.MENU:
            # A submenu's items exist before it is opened, but do not show.
            items.extend(child.get_name() + "/" + grandchild.get_name() for grandchild in item_children(child))
    return tuple(items)


def showing_menus(pid):
    """The items of every menu on show, one tuple per menu."""
    menus = set()
    for app in applications(pid):
        for accessible in descendants(app):
            if accessible.get_role() in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU) and showing(accessible):
                items = menu_items(accessible)
                if items:
                    menus.add(items)
    return menus


def popup_items(pid, before):
    """The names of the items of a menu that opened since `before` was taken."""
    opened = showing_menus(pid) - before
    return list(max(opened, key=len)) if opened else None


def main():
    args = sys.argv[1:]
    separator = args.index("--")
    options, command = args[:separator], args[separator + 1:]
    path = os.path.abspath(options[0])
    screenshot = options[options.index("--screenshot") + 1] if "--screenshot" in options else None

    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as displays:
        os.environ["DISPLAY"] = ":" + displays.readline().strip()
    # Qt publishes its widgets on the accessibility bus only when asked to.
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    os.environ.pop("NO_AT_BRIDGE", None)
    # Services the bus starts on demand (a file manager's among them) see the same display,
    # data folders and PATH.
    subprocess.run(["dbus-update-activation-environment", "--all"], check=True)
    manager = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if "--show-items" in options:
            show_items(path)
            time.sleep(1)
        else:
            select(manager.pid, path)
        menus_before = showing_menus(manager.pid)
        items = None
        # The first key can reach the window before its view has taken the focus.
        deadline = time.monotonic() + DEADLINE_SECONDS
        while items is None and time.monotonic() < deadline:
            subprocess.run(["xdotool", "key", "shift+F10"], check=True)
            settle = time.monotonic() + 3
            while items is None and time.monotonic() < settle:
                time.sleep(0.2)
                items = popup_items(manager.pid, menus_before)
        if items is None:
            if screenshot:
                subprocess.run(["import", "-window", "root", screenshot], check=False)
            sys.exit("file_manager_menu: no context menu opened")
        if screenshot:
            subprocess.run(["import", "-window", "root", screenshot], check=True)
        # Services the bus started write to the same output: the answer is the line marked so.
        print("MENU " + json.dumps(items), flush=True)
    finally:
        manager.terminate()
        try:
            manager.wait(timeout=10)
        except subprocess.TimeoutExpired:
            manager.kill()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
