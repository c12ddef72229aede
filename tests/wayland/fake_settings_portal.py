#!/usr/bin/env python3
# A stand-in for the desktop's settings portal on a private session bus: it owns
# org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings.ReadAll
# with GNOME's UI font given as the argument.
# Usage: fake_settings_portal.py FONT (with Debian's python3, which has python3-gi)
import sys

from gi.repository import Gio, GLib

FONT = sys.argv[1]
XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
  </interface>
</node>
"""


def call(connection, sender, path, interface, method, params, invocation):
    values = {"org.gnome.desktop.interface": {"font-name": GLib.Variant("s", FONT)}}
    invocation.return_value(GLib.Variant("(a{sa{sv}})", (values,)))


def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/org/freedesktop/portal/desktop", info, call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, bus_acquired, None, None)
GLib.MainLoop().run()
