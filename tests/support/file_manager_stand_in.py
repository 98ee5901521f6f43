#!/usr/bin/python3
"""A file manager on the session bus that only writes down what it is asked.

Usage: file_manager_stand_in.py RECORD [--refuse]
Owns org.freedesktop.FileManager1 on the bus of DBUS_SESSION_BUS_ADDRESS and
appends one line per item of every ShowItems call to RECORD:
scheme, TAB, the URI's path decoded by urllib, TAB, the startup id, TAB, the
URI as received.  With --refuse every call is answered with an error, as a
file manager that cannot show the item would.  Prints "ready" once the name
is owned.
"""
import sys
import urllib.parse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

RECORD = sys.argv[1]
REFUSE = "--refuse" in sys.argv[2:]


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(RECORD, "a", encoding="utf-8") as out:
            for uri in uris:
                parts = urllib.parse.urlsplit(str(uri))
                out.write("%s\t%s\t%s\t%s\n" % (parts.scheme, urllib.parse.unquote(parts.path), startup_id, uri))
        if REFUSE:
            raise dbus.exceptions.DBusException("cannot show", name="org.freedesktop.DBus.Error.Failed")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
FileManager(bus, "/org/freedesktop/FileManager1")
print("ready", flush=True)
GLib.MainLoop().run()
