// Painting of the native windows: a back buffer per window of its X size, handed to
// the core as a cairo context for a paint pass; the part a pass painted is copied to
// the screen at its end, the whole buffer on every expose.
#include <cairo-xlib.h>

#include <algorithm>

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
  if (watchdog_) watchdog_->forget(w.win);
  if (w.back) cairo_surface_destroy(w.back);
  w.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w.cx),
                                      static_cast<int>(w.cy));
  if (watchdog_ && cairo_surface_status(w.back) == CAIRO_STATUS_SUCCESS)
    watchdog_->setBuffer(w.win, cairo_image_surface_get_data(w.back), w.cx, w.cy,
                         cairo_image_surface_get_stride(w.back));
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
  // A server that went away is not painted for: cairo's shared-memory uploads to a
  // dead connection wait for answers that never come.
  if (!w || !w->back || lost()) return nullptr;
  if (w->paint) cairo_destroy(w->paint);
  if (watchdog_) watchdog_->paintStarts(w->win);
  w->paint = cairo_create(w->back);
  // The core paints the whole outer rectangle; the window manager's frame covers
  // the part outside the X window.
  cairo_translate(w->paint, static_cast<double>(-w->extents.left),
                  static_cast<double>(-w->extents.top));
  return w->paint;
}

void X11Backend::endPaint(HWND hwnd, const Rect& changed) {
  NativeWindow* w = find(hwnd);
  if (!w || !w->paint) return;
  cairo_destroy(w->paint);
  w->paint = nullptr;
  // A buffer painted for the first time goes to the screen whole.
  const bool whole = !w->backValid;
  w->backValid = true;
  cairo_surface_flush(w->back);
  if (watchdog_) watchdog_->paintEnded(w->win);
  if (whole)
    present(*w);
  else
    present(*w, {changed.x - w->extents.left, changed.y - w->extents.top, changed.cx, changed.cy});
}

void X11Backend::present(NativeWindow& w) {
  if (!w.back || !w.visible || lost()) return;
  cairo_surface_flush(w.back);
  cairo_t* cr = cairo_create(w.front);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.back, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.front);
  XFlush(dpy_);
}

// A part of the buffer goes straight to the window when the screen's pixels are laid
// out as the buffer's (32-bit words holding 0x00RRGGBB in the machine's byte order,
// what a 24-bit true-colour screen has); otherwise the whole buffer goes through cairo.
void X11Backend::present(NativeWindow& w, const Rect& part) {
  if (!w.back || !w.visible || lost_) return;
  const long x0 = std::max(0L, part.x), y0 = std::max(0L, part.y);
  const long x1 = std::min(w.cx, part.x + part.cx), y1 = std::min(w.cy, part.y + part.cy);
  if (x1 <= x0 || y1 <= y0) return;
  Visual* visual = DefaultVisual(dpy_, screen_);
  const bool sameLayout = DefaultDepth(dpy_, screen_) == 24 && visual->red_mask == 0xFF0000 &&
                          visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  if (!sameLayout) {
    present(w);
    return;
  }
  cairo_surface_flush(w.back);
  const int stride = cairo_image_surface_get_stride(w.back);
  XImage* image = XCreateImage(
      dpy_, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(w.back)),
      static_cast<unsigned>(w.cx), static_cast<unsigned>(w.cy), 32, stride);
  if (!image || image->bits_per_pixel != 32) {
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    present(w);
    return;
  }
  // The buffer's words are in the machine's byte order; the image says which that is.
  const unsigned one = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&one) ? LSBFirst : MSBFirst;
  XPutImage(dpy_, w.win, DefaultGC(dpy_, screen_), image, static_cast<int>(x0),
            static_cast<int>(y0), static_cast<int>(x0), static_cast<int>(y0),
            static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
  image->data = nullptr;  // the buffer stays cairo's
  XDestroyImage(image);
  XFlush(dpy_);
}

void X11Backend::flush() {
  if (!lost_) XFlush(dpy_);
}

}  // namespace pm::backend::x11
