#!/usr/bin/python3
# A GTK 3 text view holding TEXT, all of it selected, in an undecorated window at
# X, Y (screen pixels from the upper left) of 400 by 200 pixels, for a test to drag
# the text out of with the real pointer. Prints "ready" once the window is shown.
#   gtk_text_source.py X Y TEXT
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    x, y, text = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    win = Gtk.Window(title="text source")
    win.set_decorated(False)
    win.set_default_size(400, 200)
    win.move(x, y)
    view = Gtk.TextView()
    buf = view.get_buffer()
    buf.set_text(text)
    buf.select_range(buf.get_start_iter(), buf.get_end_iter())
    win.add(view)
    win.connect("destroy", Gtk.main_quit)

    def shown(*_):
        view.grab_focus()
        GLib.idle_add(lambda: print("ready", flush=True) and False)

    win.connect("map-event", shown)
    win.show_all()
    Gtk.main()


main()
