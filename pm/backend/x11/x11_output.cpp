// What the back end gives besides windows: the pointer's place, the bell, and
// screenshots of the root window.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "pm/backend/x11/x11_backend.h"

namespace pm::backend::x11 {

// After an injected pointer event the answer stays at its position, without asking the server,
// until nextEvent hands out a pointer event that was not injected.
Point X11Backend::pointer() const {
  if (lastPointerInjected_ || lost_) return lastPointer_;
  Window r, c;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  // The query fails when the pointer is on another screen of the display; the last known position
  // then stands in.
  if (!XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask)) return lastPointer_;
  // X counts rows from the top: on a screen 1080 high, row 0 becomes 1079 and row 1079 becomes 0.
  return {rx, screenSize().y - 1 - ry};
}

void X11Backend::bell() {
  if (lost_) return;
  XBell(dpy_, 0);
  XFlush(dpy_);
}

// Pitch and duration are settings of the whole server, so they are changed, used and put back; the
// server handles one client's requests in order, so the bell rings before the restore.
void X11Backend::beep(ULONG frequency, ULONG milliseconds) {
  if (lost_) return;
  XKeyboardState saved;
  XGetKeyboardControl(dpy_, &saved);
  XKeyboardControl kc{};
  // Capped before the cast, so a huge ULONG cannot turn into a negative int.
  kc.bell_pitch = static_cast<int>(std::min<ULONG>(frequency, 20000));
  kc.bell_duration = static_cast<int>(std::min<ULONG>(milliseconds, 10000));
  XChangeKeyboardControl(dpy_, KBBellPitch | KBBellDuration, &kc);
  XBell(dpy_, 0);
  kc.bell_pitch = static_cast<int>(saved.bell_pitch);
  kc.bell_duration = static_cast<int>(saved.bell_duration);
  XChangeKeyboardControl(dpy_, KBBellPitch | KBBellDuration, &kc);
  XFlush(dpy_);
}

bool X11Backend::screenshot(const std::string& path) {
  if (lost_) return false;
  Point size = screenSize();
  XImage* img = XGetImage(dpy_, root_, 0, 0, static_cast<unsigned>(size.x),
                          static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
  if (!img) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.x),
                                                  static_cast<int>(size.y));
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Scales one colour field to 0..255: with mask 0xF800 the shift is 11 and max 31, so a field of
  // 16 gives 131. An empty mask must return early, since neither the bit count nor the division is
  // defined for it.
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long v = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    return static_cast<uint32_t>(v * 255 / max);
  };
  for (long y = 0; y < size.y; ++y) {
    // The stride counts bytes, so it is added before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (long x = 0; x < size.x; ++x) {
      unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      row[x] = 0xFF000000u | channel(p, img->red_mask) << 16 | channel(p, img->green_mask) << 8 |
               channel(p, img->blue_mask);
    }
  }
  // Cairo must be told of pixels written directly into its buffer.
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  XDestroyImage(img);
  return ok;
}

}  // namespace pm::backend::x11
