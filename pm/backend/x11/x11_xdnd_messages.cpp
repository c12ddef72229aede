// The two messages both sides of the desktop's drag protocol send: a client message
// of the protocol, and the answer to a selection request.
#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {

void sendXdndMessage(Display* dpy, Window to, Window window, Atom type, Window from,
                     const long (&rest)[4]) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = dpy;
  ev.xclient.window = window;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(from);
  for (int i = 0; i < 4; ++i) ev.xclient.data.l[i + 1] = rest[i];
  traceXdndSent(ev.xclient);
  XSendEvent(dpy, to, False, NoEventMask, &ev);
  XFlush(dpy);
}

void notifySelection(Display* dpy, const XSelectionRequestEvent& r, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = dpy;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.property = property;
  reply.time = r.time;
  XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy);
}

}  // namespace pm::backend::x11
