// The x11 channel of the trace: one line per X event the back end reads, with what
// it became (a platform event) or that it was dropped (handled inside the back end,
// or of no interest to the platform). The drag protocol's messages are told by name
// with their fields, those we send as well, and so are our answers to the
// selection requests of a drag.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "pm/backend/backend.h"

namespace pm::backend::x11 {

// `translated` is the platform event the X event became, null when it was dropped.
void traceXEvent(const XEvent& xe, const Event* translated);
// A drag protocol's message we send.
void traceXdndSent(const XClientMessageEvent& m);
// Our answer to a selection request of a drag (its target by name).
void traceXdndAnswer(Display* dpy, const XSelectionRequestEvent& r, const std::string& answer);
void traceXdndText(const std::string& text);

}  // namespace pm::backend::x11

namespace pm::backend::x11 {

// The drag protocol with one of our windows as the target: a message another
// program sent us, by name with its fields, and each answer we send it.
void traceXdndTargetReceived(Display* dpy, const XClientMessageEvent& m);
void traceXdndTargetAnswer(Display* dpy, Atom type, Window to, const long (&l)[4]);
// The types the drag that entered offers.
void traceXdndTargetTypes(Display* dpy, const std::vector<Atom>& types);

}  // namespace pm::backend::x11
