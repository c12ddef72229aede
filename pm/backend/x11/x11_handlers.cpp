// The table of event handlers (see x11_handlers.h).
#include "pm/backend/x11/x11_handlers.h"

namespace pm::backend::x11 {
namespace {

// The first answer of `handlers` that is not Handled::No.
Handled ask(const std::vector<EventHandler>& handlers, XEvent& xe, Event& e) {
  // A handler that answers No may already have written to `xe` or `e`; the next one sees those
  // changes.
  for (const EventHandler& h : handlers)
    if (Handled r = h(xe, e); r != Handled::No) return r;
  return Handled::No;
}

}  // namespace

void EventHandlers::on(int type, EventHandler handler) {
  // A type outside the table is dropped silently.
  if (type >= 0 && type < LASTEvent) byType_[type].push_back(std::move(handler));
}

void EventHandlers::onMessage(Atom messageType, EventHandler handler) {
  byMessage_[messageType].push_back(std::move(handler));
}

bool EventHandlers::dispatch(XEvent& xe, Event& e) const {
  if (xe.type < 0 || xe.type >= LASTEvent) return false;
  Handled r = Handled::No;
  if (xe.type == ClientMessage) {
    auto it = byMessage_.find(xe.xclient.message_type);
    if (it != byMessage_.end()) r = ask(it->second, xe, e);
  }
  // Only No falls through to here: a message handler that answers Taken or Event keeps the
  // ClientMessage handlers from running.
  if (r == Handled::No) r = ask(byType_[xe.type], xe, e);
  // False covers both Taken and unhandled, and `e` may then be partly filled.
  return r == Handled::Event;
}

}  // namespace pm::backend::x11
