#!/usr/bin/env python3
"""Does once what a notification-area host does with an item, on the
session bus, and prints what it got:

  status_notifier_call.py SERVICE activate     a left click (Activate)
  status_notifier_call.py SERVICE menu         the item's menu from GetLayout,
                                               one line per item: depth (1 for
                                               the top level), id,
                                               type and label
  status_notifier_call.py SERVICE click LABEL  AboutToShow, then a "clicked"
                                               Event for the item of LABEL

SERVICE is the item as it registered ("<bus name>[/<object path>]").
Exits non-zero when the item does not answer or has no such entry.
"""
import sys

from gi.repository import Gio, GLib

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def call(bus, name, path, interface, method, args, reply):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


def walk(layout, depth=0):
    item_id, props, children = layout
    yield depth, item_id, props
    for child in children:
        yield from walk(child, depth + 1)


def main():
    service, command = sys.argv[1], sys.argv[2]
    name, _, path = service.partition("/")
    path = "/" + path if path else "/StatusNotifierItem"
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if command == "activate":
        call(bus, name, path, ITEM, "Activate", GLib.Variant("(ii)", (10, 10)), None)
        return 0
    menu_path = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ITEM, "Menu")),
                     "(v)").unpack()[0]
    call(bus, name, menu_path, MENU, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    revision, layout = call(bus, name, menu_path, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                            "(u(ia{sv}av))").unpack()
    entries = list(walk(layout))
    if command == "menu":
        for depth, item_id, props in entries[1:]:
            print(depth, item_id, props.get("type", "standard"), props.get("label", ""))
        return 0
    if command == "click":
        wanted = sys.argv[3]
        for _, item_id, props in entries:
            if props.get("label", "").replace("_", "") == wanted:
                call(bus, name, menu_path, MENU, "Event",
                     GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None)
                return 0
        print("no menu item " + wanted, file=sys.stderr)
        return 1
    print("unknown command " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
