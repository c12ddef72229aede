#!/usr/bin/env python3
# A GTK 3 window on Wayland that takes drops, as a peer of the program would:
#   text TITLE OUT    a text view; whatever it holds is written to OUT as it changes
#   files TITLE DIR   a folder: each file:// URI dropped is copied into DIR
# Usage: gtk_drop_target.py MODE TITLE OUT (with Debian's python3, which has python3-gi)
import os
import shutil
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

mode, title, out = sys.argv[1], sys.argv[2], sys.argv[3]
window = Gtk.Window(title=title)
window.set_default_size(300, 200)

if mode == "text":
    view = Gtk.TextView()
    buffer = view.get_buffer()

    def changed(b):
        with open(out + ".part", "w") as f:
            f.write(b.get_text(b.get_start_iter(), b.get_end_iter(), True))
        os.replace(out + ".part", out)

    buffer.connect("changed", changed)
    window.add(view)
else:
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drop files here"))
    box.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    box.drag_dest_add_uri_targets()

    def received(widget, ctx, x, y, data, info, time):
        for uri in data.get_uris():
            path, _ = GLib.filename_from_uri(uri)
            shutil.copy(path, out)

    box.connect("drag-data-received", received)
    window.add(box)

window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
