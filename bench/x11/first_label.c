/* The least a program of this kind pays to show something: it opens the display,
 * maps one window, waits for its first expose, draws one label with pango on cairo,
 * waits until the server has drawn it, and exits. The empty start of vorlante on
 * X11 is measured against it (bench/run.py): the same libraries, the same font
 * lookup, nothing else.
 *
 *   first_label            on $DISPLAY; exit status 0 once the label is drawn */
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>

int main(void) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 1;
  int screen = DefaultScreen(dpy);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 400, 200, 0,
                                   BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XSelectInput(dpy, win, ExposureMask);
  XMapWindow(dpy, win);
  XEvent e;
  do XNextEvent(dpy, &e);
  while (e.type != Expose);

  cairo_surface_t* surface =
      cairo_xlib_surface_create(dpy, win, DefaultVisual(dpy, screen), 400, 200);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "'Drag' Container", -1);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 8, 8);
  pango_cairo_show_layout(cr, layout);
  cairo_surface_flush(surface);
  XSync(dpy, False);

  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  XCloseDisplay(dpy);
  return 0;
}
