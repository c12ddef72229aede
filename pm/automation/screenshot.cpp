// Screenshots (see screenshot.h). Composing one paints each window afresh into an
// image of its own through the core's paint pass, then lays the images on the
// desktop at the windows' places.
#include "pm/automation/screenshot.h"

#include <cairo.h>

#include <vector>

#include "pm/backend/backend.h"
#include "pm/core/paint.h"
#include "pm/pmwin.h"

namespace pm::automation {
namespace {

bool compose(const std::string& path, backend::Point screen) {
  cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(screen.x),
                                                     static_cast<int>(screen.y));
  cairo_t* cr = cairo_create(shot);
  cairo_set_source_rgb(cr, 0.23, 0.43, 0.52);  // the desktop
  cairo_paint(cr);

  std::vector<HWND> tops;  // top of the z-order first
  for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
    if (WinIsWindowVisible(h)) tops.push_back(h);

  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    SWP swp{};
    if (!WinQueryWindowPos(*it, &swp) || swp.cx <= 0 || swp.cy <= 0) continue;
    cairo_surface_t* window = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(swp.cx), static_cast<int>(swp.cy));
    cairo_t* wcr = cairo_create(window);
    core::paintInto(*it, wcr);
    cairo_destroy(wcr);
    cairo_set_source_surface(cr, window, static_cast<double>(swp.x),
                             static_cast<double>(screen.y - swp.y - swp.cy));
    cairo_paint(cr);
    cairo_surface_destroy(window);
  }
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(shot, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(shot);
  return ok;
}

}  // namespace

bool screenshot(const std::string& path) {
  backend::Backend& display = backend::current();
  return display.screenshot(path) || compose(path, display.screenSize());
}

}  // namespace pm::automation
