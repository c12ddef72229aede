// The launch's activation token (xdg-activation): a launcher that started us from
// the desktop's menu hands a token in XDG_ACTIVATION_TOKEN (some only in
// DESKTOP_STARTUP_ID, the X11 name of the same); the compositor gives the keyboard
// to a window activated with it, and ends the launch feedback. The back end takes
// it at its start and out of the environment, so that programs we start do not use
// it again, and activates the first window it shows, once, after that window's
// first picture (a compositor ignores a surface that is not mapped yet).
//
// The token is the launcher's word: taken only when it is printable ASCII of a sane
// length.
#include <cstdlib>
#include <cstring>

#include "pm/backend/wayland/wl_backend.h"
#include "pm/backend/wayland/wl_trace.h"
#include "xdg-activation-v1-client.h"

namespace pm::backend::wayland {
namespace {

constexpr size_t kMaxToken = 256;

bool acceptableToken(const char* t) {
  const size_t n = std::strlen(t);
  if (n == 0 || n > kMaxToken) return false;
  for (size_t i = 0; i < n; ++i)
    if (t[i] < 0x21 || t[i] > 0x7e) return false;
  return true;
}

}  // namespace

void WaylandBackend::takeActivationToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* t = std::getenv(name); t && activationToken_.empty() && acceptableToken(t))
      activationToken_ = t;
  }
  unsetenv("XDG_ACTIVATION_TOKEN");
  unsetenv("DESKTOP_STARTUP_ID");
}

void WaylandBackend::activateOnce(Surface& s) {
  if (activationToken_.empty() || lost_) return;
  if (activation_) {
    traceWayland("xdg_activation_v1.activate window %lu", static_cast<unsigned long>(s.hwnd));
    xdg_activation_v1_activate(activation_, activationToken_.c_str(), s.surface);
  }
  activationToken_.clear();
}

}  // namespace pm::backend::wayland
