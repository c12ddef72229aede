// The x11 channel of the trace: one line per X event the back end reads, with what
// it became (a platform event) or that it was dropped (handled inside the back end,
// or of no interest to the platform).
#pragma once

#include <X11/Xlib.h>

#include "pm/backend/backend.h"

namespace pm::backend::x11 {

// `translated` is the platform event the X event became, null when it was dropped.
void traceXEvent(const XEvent& xe, const Event* translated);

}  // namespace pm::backend::x11
