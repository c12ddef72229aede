// Painting of the native windows: a back buffer per window of its X size, handed to
// the core as a cairo context for a paint pass and copied to the screen at its end
// and on every expose.
#include <cairo-xlib.h>

#include "pm/backend/x11/x11_backend.h"

namespace pm::backend::x11 {

void X11Backend::resizeBuffers(NativeWindow& w) {
  if (w.back && cairo_image_surface_get_width(w.back) == w.cx &&
      cairo_image_surface_get_height(w.back) == w.cy)
    return;
  if (w.paint) {
    cairo_destroy(w.paint);
    w.paint = nullptr;
  }
  if (w.back) cairo_surface_destroy(w.back);
  w.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w.cx),
                                      static_cast<int>(w.cy));
  w.backValid = false;
  cairo_xlib_surface_set_size(w.front, static_cast<int>(w.cx), static_cast<int>(w.cy));
  Event e;
  e.kind = EventKind::Exposed;
  e.window = w.hwnd;
  e.timeMs = monotonicMs();
  ready_.push_back(e);
}

void* X11Backend::beginPaint(HWND hwnd) {
  NativeWindow* w = find(hwnd);
  if (!w || !w->back || lost_) return nullptr;
  if (w->paint) cairo_destroy(w->paint);
  w->paint = cairo_create(w->back);
  // The core paints the whole outer rectangle; the window manager's frame covers
  // the part outside the X window.
  cairo_translate(w->paint, static_cast<double>(-w->extents.left),
                  static_cast<double>(-w->extents.top));
  return w->paint;
}

void X11Backend::endPaint(HWND hwnd) {
  NativeWindow* w = find(hwnd);
  if (!w || !w->paint) return;
  cairo_destroy(w->paint);
  w->paint = nullptr;
  w->backValid = true;
  present(*w);
}

void X11Backend::present(NativeWindow& w) {
  if (!w.back || !w.visible || lost_) return;
  cairo_surface_flush(w.back);
  cairo_t* cr = cairo_create(w.front);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.back, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.front);
  XFlush(dpy_);
}

void X11Backend::flush() {
  if (!lost_) XFlush(dpy_);
}

}  // namespace pm::backend::x11
