#!/usr/bin/env python3
"""A notification-area host on a D-Bus session bus, as a panel offers one.

Owns org.kde.StatusNotifierWatcher, says a host is registered, and writes
one line per item that registers ("<bus name><object path>") to the file
named by --items, so that a test can wait for the program's icon.  Prints
"ready" once the name is owned.

With --icons it reads the item's IconPixmap as a host does, at the
registration and at every NewIcon, and writes one line per picture
("<width>x<height> <sha1 of the ARGB bytes>") to that file.
"""
import argparse
import hashlib
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
PATH = "/StatusNotifierWatcher"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--items", required=True)
    parser.add_argument("--icons")
    args = parser.parse_args()
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may name its object path only; the bus name is the caller's.
            item = service if not service.startswith("/") else sender + service
            items.append(item)
            with open(args.items, "a") as f:
                f.write(item + "\n")
            connection.emit_signal(None, PATH, "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item,)))
            if args.icons:
                follow_icon(connection, item)
        invocation.return_value(None)

    def follow_icon(connection, item):
        name, _, path = item.partition("/")
        path = "/" + path if path else "/StatusNotifierItem"

        def got(source, result):
            try:
                value = source.call_finish(result).unpack()[0]
            except GLib.Error as error:
                line = "error " + error.message
            else:
                width, height, data = max(value, key=lambda p: p[0] * p[1]) if value else (0, 0, b"")
                line = "%dx%d %s" % (width, height, hashlib.sha1(bytes(data)).hexdigest())
            with open(args.icons, "a") as f:
                f.write(line + "\n")

        def fetch(*_):
            connection.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "IconPixmap")),
                            GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, -1, None, got)

        connection.signal_subscribe(name, "org.kde.StatusNotifierItem", "NewIcon", path, None,
                                    Gio.DBusSignalFlags.NONE, fetch)
        fetch()

    def on_get(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(PATH, node.interfaces[0], on_call, on_get, None)

    def acquired(connection, name):
        print("ready", flush=True)

    def lost(connection, name):
        sys.exit("org.kde.StatusNotifierWatcher is owned by another program")

    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
