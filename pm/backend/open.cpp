// The back-end factory (see open.h).
#include "pm/backend/open.h"

#include <cstdlib>
#include <cstring>

#include "pm/backend/backend.h"
#include "pm/backend/headless/headless.h"
#if defined(PM_HAVE_X11)
#include "pm/backend/x11/x11_open.h"
#endif

namespace pm::backend {

// Tries the sources in order and installs only a back end that was really made, so a failed
// attempt changes nothing. An already open one is kept, and a queued one is used up.
bool open() {
  if (isOpen()) return true;
  if (std::unique_ptr<Backend> next = takeNext()) {
    install(std::move(next));
    return true;
  }
  std::unique_ptr<Backend> opened;
  const char* display = std::getenv("PM_DISPLAY");
  if (display && std::strcmp(display, "headless") == 0) {
    opened = headless::create();
  } else {
#if defined(PM_HAVE_X11)
    opened = x11::openBackend();
#endif
  }
  // Still null when the X11 branch is compiled out or found no display.
  if (!opened) return false;
  install(std::move(opened));
  return true;
}

}  // namespace pm::backend
