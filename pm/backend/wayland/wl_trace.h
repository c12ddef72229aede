// The wayland channel of the trace: one line for each event of the seat's data
// device, of the offers it introduces and of our data sources, by the protocol's
// names with their arguments, and what the back end makes of it.
#pragma once

#include "pm/base/trace.h"

namespace pm::backend::wayland {

inline bool tracingWayland() { return pm::trace::on(pm::trace::kWayland); }

// One line, printf-style; nothing when the channel is off.
[[gnu::format(printf, 1, 2)]] void traceWayland(const char* format, ...);

}  // namespace pm::backend::wayland
