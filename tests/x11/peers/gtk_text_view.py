#!/usr/bin/python3
"""A GTK 3 window holding one text view, for the tests: text dropped on it lands in
the view, and each change of the text is written to OUT (whole, then renamed into
place, so a reader never sees half of it).

With "stall" after OUT it plays a program that stops reading: on a drop it asks
for the text and then hangs, never taking what comes.

usage: gtk_text_view.py TITLE OUT [stall]
"""
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    title, out = sys.argv[1], sys.argv[2]
    window = Gtk.Window(title=title)
    window.set_default_size(400, 300)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()

    def changed(buf):
        text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)
        with open(out + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(out + ".new", out)

    buffer.connect("changed", changed)

    def stall(widget, context, x, y, when):
        widget.drag_get_data(context, Gdk.Atom.intern("UTF8_STRING", False), when)
        Gdk.Display.get_default().flush()
        time.sleep(60)
        return True

    if sys.argv[3:] == ["stall"]:
        view.connect("drag-drop", stall)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


main()
