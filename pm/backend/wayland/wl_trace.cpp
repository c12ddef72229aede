// The wayland channel of the trace (see wl_trace.h).
#include "pm/backend/wayland/wl_trace.h"

#include <cstdarg>
#include <cstdio>

namespace pm::backend::wayland {

void traceWayland(const char* format, ...) {
  if (!tracingWayland()) return;
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  pm::trace::line(pm::trace::kWayland, buf);
}

}  // namespace pm::backend::wayland
