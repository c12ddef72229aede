// The x11 channel of the trace (see x11_trace.h).
#include "pm/backend/x11/x11_trace.h"

#include <cstdio>
#include <string>

#include "pm/backend/event_text.h"
#include "pm/base/trace.h"

namespace pm::backend::x11 {
namespace {

// The index is X's own event number, so the order must follow X.h: 0 and 1 are not event types and
// stay null, and 12 gives Expose.
const char* typeName(int type) {
  static const char* const names[] = {
      nullptr,          nullptr,          "KeyPress",         "KeyRelease",
      "ButtonPress",    "ButtonRelease",  "MotionNotify",     "EnterNotify",
      "LeaveNotify",    "FocusIn",        "FocusOut",         "KeymapNotify",
      "Expose",         "GraphicsExpose", "NoExpose",         "VisibilityNotify",
      "CreateNotify",   "DestroyNotify",  "UnmapNotify",      "MapNotify",
      "MapRequest",     "ReparentNotify", "ConfigureNotify",  "ConfigureRequest",
      "GravityNotify",  "ResizeRequest",  "CirculateNotify",  "CirculateRequest",
      "PropertyNotify", "SelectionClear", "SelectionRequest", "SelectionNotify",
      "ColormapNotify", "ClientMessage",  "MappingNotify",    "GenericEvent",
  };
  // Extension events are numbered past the end of the table, so the range is tested before the
  // lookup.
  if (type >= 0 && type < static_cast<int>(sizeof names / sizeof names[0]) && names[type])
    return names[type];
  return nullptr;
}

}  // namespace

void traceXEvent(const XEvent& xe, const Event* translated) {
  // Leaves before any formatting, so an event costs next to nothing while the channel is off.
  if (!pm::trace::on(pm::trace::kX11)) return;
  // Room for the longest head: a 16-letter name, 16 hex digits, 20 decimal digits and the fixed
  // words make 70 characters plus the terminator.
  char head[96];
  const char* name = typeName(xe.type);
  if (name)
    std::snprintf(head, sizeof head, "%s window 0x%lx serial %lu", name, xe.xany.window,
                  xe.xany.serial);
  else
    std::snprintf(head, sizeof head, "event %d window 0x%lx serial %lu", xe.type, xe.xany.window,
                  xe.xany.serial);
  // The description's length has no bound here, so it is joined in a string, not in the fixed
  // buffer.
  std::string line = head;
  line += translated ? ": " + describe(*translated) : std::string(": dropped");
  pm::trace::line(pm::trace::kX11, line);
}

}  // namespace pm::backend::x11
