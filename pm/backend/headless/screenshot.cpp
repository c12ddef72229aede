// Composite screenshots of the headless screen (see screenshot.h).
#include "pm/core/lasting.h"
#include "pm/backend/headless/screenshot.h"

#include <cairo.h>

#include <vector>

#include "pm/pmwin.h"

namespace pm::backend::headless {
namespace {

// The window being captured and the context its paint pass draws into.
struct Capture {
  // While no capture runs, all three fields are empty, and capturePaint then refuses every window.
  HWND hwnd = 0;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

Capture& capture() {
  return pm::lasting<Capture>();
}

}  // namespace

// The context stays owned here: the painter must not destroy it. A second pass on the same window
// replaces the context but keeps the surface, so the drawing adds up.
void* capturePaint(HWND topLevel) {
  Capture& c = capture();
  if (!c.surface || topLevel != c.hwnd) return nullptr;
  if (c.cr) cairo_destroy(c.cr);
  c.cr = cairo_create(c.surface);
  return c.cr;
}

void captureDone(HWND topLevel) {
  Capture& c = capture();
  if (topLevel != c.hwnd || !c.cr) return;
  cairo_destroy(c.cr);
  c.cr = nullptr;
}

bool screenshot(const std::string& path, Point screen) {
  cairo_surface_t* shot = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(screen.x), static_cast<int>(screen.y));
  cairo_t* cr = cairo_create(shot);
  cairo_set_source_rgb(cr, 0.23, 0.43, 0.52);  // the desktop
  cairo_paint(cr);

  std::vector<HWND> tops;  // top of the z-order first
  for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
    if (WinIsWindowVisible(h)) tops.push_back(h);

  // Walks the list backwards, so that higher windows cover lower ones.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    SWP swp{};
    if (!WinQueryWindowPos(*it, &swp) || swp.cx <= 0 || swp.cy <= 0) continue;
    Capture& c = capture();
    c.hwnd = *it;
    c.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(swp.cx),
                                           static_cast<int>(swp.cy));
    // Marks the whole window, since its new surface holds nothing from earlier paints.
    WinInvalidateRect(*it, nullptr, TRUE);
    WinUpdateWindow(*it);
    // Closes a context that the paint pass left open before the surface is used as a source.
    if (c.cr) captureDone(*it);
    // Turns the lower-left origin into cairo's upper-left one: on a screen 768 high, a window at y
    // 100 with height 200 has its top at 768 - 100 - 200 = 468.
    cairo_set_source_surface(cr, c.surface, static_cast<double>(swp.x),
                             static_cast<double>(screen.y - swp.y - swp.cy));
    cairo_paint(cr);
    cairo_surface_destroy(c.surface);
    // Forgets the destroyed surface, so that no later paint can draw into it.
    c = Capture{};
  }
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(shot, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(shot);
  return ok;
}

}  // namespace pm::backend::headless
