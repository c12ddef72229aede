#!/usr/bin/env python3
# A GTK 3 window on Wayland whose whole client area is a drag source of one file, as
# a file manager's icon is: text/uri-list naming the file given as the argument.
# Usage: gtk_drag_source.py TITLE FILE (with Debian's python3, which has python3-gi)
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

title, path = sys.argv[1], sys.argv[2]
uri = GLib.filename_to_uri(path, None)

window = Gtk.Window(title=title)
window.set_default_size(300, 200)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris([uri]))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
