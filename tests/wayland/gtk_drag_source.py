#!/usr/bin/env python3
# A GTK 3 window on Wayland to drag from, as another program's would be:
#   file TITLE FILE   its whole client area is a drag source of the file
#                     (text/uri-list), as a file manager's icon is
#   text TITLE FILE   a text view holding the file's text, all of it selected and
#                     large enough to cover the window's centre: a press there drags
#                     the text
# Usage: gtk_drag_source.py MODE TITLE FILE (with Debian's python3, which has python3-gi)
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

mode, title, path = sys.argv[1], sys.argv[2], sys.argv[3]
text = mode == "text"

window = Gtk.Window(title=title)
window.set_default_size(300, 200)
if text:
    view = Gtk.TextView(left_margin=20, top_margin=40)
    css = Gtk.CssProvider()
    css.load_from_data(b"textview { font-size: 40px; }")
    view.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    buffer = view.get_buffer()
    with open(path) as f:
        buffer.set_text(f.read())
    buffer.select_range(buffer.get_start_iter(), buffer.get_end_iter())
    window.add(view)
    window.connect("map-event", lambda *_: view.grab_focus())
else:
    uri = GLib.filename_to_uri(path, None)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris([uri]))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
