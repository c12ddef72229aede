// The back-end factory (see open.h).
#include "pm/backend/open.h"

#include <cstdlib>
#include <cstring>

#include "pm/backend/backend.h"
#include "pm/backend/headless/headless.h"
#if defined(PM_HAVE_X11)
#include "pm/backend/x11/x11_open.h"
#endif
#if defined(PM_HAVE_WAYLAND)
#include "pm/backend/wayland/wl_open.h"
#endif

namespace pm::backend {

bool open() {
  if (isOpen()) return true;
  if (std::unique_ptr<Backend> next = takeNext()) {
    install(std::move(next));
    return true;
  }
  std::unique_ptr<Backend> opened;
  // PM_DISPLAY names the back end; without it, Wayland when WAYLAND_DISPLAY is set
  // (X11 when no compositor answers there), X11 otherwise.
  const char* display = std::getenv("PM_DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool named = display && *display;
  const bool namedHeadless = named && std::strcmp(display, "headless") == 0;
  const bool namedWayland = named && std::strcmp(display, "wayland") == 0;
  if (namedHeadless) {
    opened = headless::create();
  } else if (namedWayland || (!named && wayland && *wayland)) {
#if defined(PM_HAVE_WAYLAND)
    opened = wayland::openBackend();
#endif
  }
  if (!opened && !namedHeadless && !namedWayland) {
#if defined(PM_HAVE_X11)
    opened = x11::openBackend();
#endif
  }
  if (!opened) return false;
  install(std::move(opened));
  return true;
}

}  // namespace pm::backend
