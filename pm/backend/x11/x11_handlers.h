// The table through which X events reach the back end's protocols. Each protocol
// (the windows' own events, input, the desktop's settings, the clipboard, both
// sides of the drag protocol, direct save) registers a handler for each event type
// it cares about, and client messages by their message type as well; translate()
// only dispatches. Adding a protocol is one file with its handlers and one line
// where the back end registers them (X11Backend::registerHandlers).
//
// The handlers of one event type run in the order they were registered until one
// takes the event: it either becomes a platform event or was handled inside the
// back end. A client message goes first to the handlers of its message type, then
// to those registered for ClientMessage as a whole.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

#include "pm/backend/backend.h"

namespace pm::backend::x11 {

enum class Handled {
  No,     // not this handler's: the next one is asked
  Taken,  // handled inside the back end; no platform event
  Event,  // the platform event is in `e`
};

// `xe` may be replaced by a newer event of the same kind (merged pointer motions).
using EventHandler = std::function<Handled(XEvent& xe, Event& e)>;

class EventHandlers {
 public:
  void on(int type, EventHandler handler);
  void onMessage(Atom messageType, EventHandler handler);
  // True when `xe` became the platform event `e`.
  bool dispatch(XEvent& xe, Event& e) const;

 private:
  std::array<std::vector<EventHandler>, LASTEvent> byType_;
  std::unordered_map<Atom, std::vector<EventHandler>> byMessage_;
};

}  // namespace pm::backend::x11
