// The x11 channel of the trace (see x11_trace.h).
#include "pm/backend/x11/x11_trace.h"

#include <cstdio>
#include <string>

#include "pm/backend/event_text.h"
#include "pm/base/trace.h"

namespace pm::backend::x11 {
namespace {

// Writes X events and the messages of the drag protocol to the trace's X11 channel. Each function
// that other files call first asks whether the channel is on, since naming an atom is a round trip
// to the server. Client messages go through describeXdnd first, which tells the source side of a
// drag by its fields and hands back an empty string for everything else; traceXEvent then falls
// back to the plain event line. The target side has its own functions further down, which put
// their lines together in the same way.
const char* typeName(int type) {
  // Indexed by the event number of the X protocol: Expose is 12 and stands in slot 12. Numbers 0
  // and 1 belong to errors and replies, so those two slots are null.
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
  // Events of extensions are numbered past the end of the table; they give null, and traceXEvent
  // prints the number instead.
  if (type >= 0 && type < static_cast<int>(sizeof names / sizeof names[0]) && names[type])
    return names[type];
  return nullptr;
}

// The name of an atom (a round trip; only while tracing).
std::string nameOfAtom(Display* dpy, unsigned long atom) {
  // Atom 0 is answered here because asking the server for it would raise a BadAtom error.
  if (!atom) return "None";
  char* n = XGetAtomName(dpy, static_cast<Atom>(atom));
  if (!n) return "?";
  // Copied before XFree, because the string belongs to Xlib.
  std::string s = n;
  XFree(n);
  return s;
}

// A message of the drag protocol with our drag as the source (one we send, or an
// answer the target sends us) by name with its fields; empty when it is none (the
// target side traces its own, x11_xdnd_target.cpp).
std::string describeXdnd(const XClientMessageEvent& m, bool sent) {
  // The lookup uses the message's own display field, so whoever builds a message to send must have
  // filled that in before it is traced.
  std::string name = nameOfAtom(m.display, m.message_type);
  // The direction decides which names count: an XdndEnter that arrives is not ours here, as it
  // belongs to a drag over one of our windows.
  bool ours = sent ? name == "XdndEnter" || name == "XdndPosition" || name == "XdndLeave" ||
                         name == "XdndDrop"
                   : name == "XdndStatus" || name == "XdndFinished";
  // The fields are read as longs, which only format 32 fills.
  if (!ours || m.format != 32) return {};
  const long* l = m.data.l;
  char buf[160];
  std::string head = name + " window 0x";
  std::snprintf(buf, sizeof buf, "%lx", m.window);
  head += buf;
  if (name == "XdndEnter") {
    // The top byte of l[1] is the version and bit 0 says that there are more than three types:
    // 0x05000001 reads as version 5 with more in the list. The mask keeps the version to one byte
    // even when the long is negative.
    std::snprintf(buf, sizeof buf, " source 0x%lx version %ld%s types", l[0], (l[1] >> 24) & 0xFF,
                  (l[1] & 1) ? " (more in XdndTypeList)" : "");
    std::string out = head + buf;
    // The message itself has room for three types, in l[2] to l[4]; a zero slot is unused.
    for (int i = 2; i < 5; ++i)
      if (l[i]) out += " " + nameOfAtom(m.display, static_cast<unsigned long>(l[i]));
    return out;
  }
  if (name == "XdndPosition") {
    // Both root coordinates share l[2], x in the upper 16 bits and y in the lower: 0x012C0064
    // prints as 300,100.
    std::snprintf(buf, sizeof buf, " source 0x%lx at %ld,%ld time %lu action ", l[0],
                  (l[2] >> 16) & 0xFFFF, l[2] & 0xFFFF, static_cast<unsigned long>(l[3]));
    return head + buf + nameOfAtom(m.display, static_cast<unsigned long>(l[4]));
  }
  if (name == "XdndStatus") {
    std::snprintf(buf, sizeof buf, " target 0x%lx accept %ld action ", l[0], l[1] & 1);
    return head + buf + nameOfAtom(m.display, static_cast<unsigned long>(l[4]));
  }
  if (name == "XdndFinished") {
    // The action is in l[2] here, not in l[4] as in XdndStatus.
    std::snprintf(buf, sizeof buf, " target 0x%lx accepted %ld action ", l[0], l[1] & 1);
    return head + buf + nameOfAtom(m.display, static_cast<unsigned long>(l[2]));
  }
  if (name == "XdndDrop") {
    std::snprintf(buf, sizeof buf, " source 0x%lx time %lu", l[0],
                  static_cast<unsigned long>(l[2]));
    return head + buf;
  }
  // Only XdndLeave comes this far, since the other five names have returned above.
  std::snprintf(buf, sizeof buf, " from 0x%lx", l[0]);
  return head + buf;
}

}  // namespace

void traceXdndSent(const XClientMessageEvent& m) {
  if (!pm::trace::on(pm::trace::kX11)) return;
  std::string d = describeXdnd(m, true);
  // A message that is not the source's part of a drag leaves no line.
  if (!d.empty()) pm::trace::line(pm::trace::kX11, "sent " + d);
}

void traceXdndAnswer(Display* dpy, const XSelectionRequestEvent& r, const std::string& answer) {
  if (!pm::trace::on(pm::trace::kX11)) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, " of 0x%lx: ", r.requestor);
  pm::trace::line(pm::trace::kX11,
                  "answered " + nameOfAtom(dpy, r.target) + " request" + buf + answer);
}

void traceXdndText(const std::string& text) {
  if (pm::trace::on(pm::trace::kX11)) pm::trace::line(pm::trace::kX11, text);
}

void traceXEvent(const XEvent& xe, const Event* translated) {
  if (!pm::trace::on(pm::trace::kX11)) return;
  if (xe.type == ClientMessage) {
    std::string d = describeXdnd(xe.xclient, false);
    if (!d.empty()) {
      // A null event reads "handled" here and not "dropped", as the back end deals with these
      // answers itself.
      pm::trace::line(pm::trace::kX11, "ClientMessage " + d + ": " +
                                           (translated ? describe(*translated) : "handled"));
      return;
    }
  }
  char head[96];
  const char* name = typeName(xe.type);
  if (name)
    std::snprintf(head, sizeof head, "%s window 0x%lx serial %lu", name, xe.xany.window,
                  xe.xany.serial);
  else
    std::snprintf(head, sizeof head, "event %d window 0x%lx serial %lu", xe.type, xe.xany.window,
                  xe.xany.serial);
  std::string line = head;
  line += translated ? ": " + describe(*translated) : std::string(": dropped");
  pm::trace::line(pm::trace::kX11, line);
}

}  // namespace pm::backend::x11

namespace pm::backend::x11 {
namespace {

// An atom's name, for the trace only; "0" for none.
std::string atomName(Display* dpy, Atom a) {
  if (!a) return "0";
  char* n = XGetAtomName(dpy, a);
  std::string s = n ? n : "?";
  if (n) XFree(n);
  return s;
}

}  // namespace

void traceXdndTargetReceived(Display* dpy, const XClientMessageEvent& m) {
  if (!pm::trace::on(pm::trace::kX11)) return;
  std::string name = atomName(dpy, m.message_type);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s from 0x%lx to window 0x%lx", name.c_str(),
                static_cast<unsigned long>(m.data.l[0]), m.window);
  std::string line = buf;
  // Nothing is filtered by name: a message without a branch below, such as XdndLeave, still gets
  // the line with its sender and window.
  if (name == "XdndEnter") {
    std::snprintf(buf, sizeof buf, ": version %lu%s", static_cast<unsigned long>(m.data.l[1]) >> 24,
                  m.data.l[1] & 1 ? ", types in XdndTypeList" : "");
    line += buf;
    for (int i = 2; i < 5; ++i)
      if (m.data.l[i]) line += " " + atomName(dpy, static_cast<Atom>(m.data.l[i]));
  } else if (name == "XdndPosition") {
    std::snprintf(buf, sizeof buf, ": at %ld,%ld time %lu action ", (m.data.l[2] >> 16) & 0xFFFF,
                  m.data.l[2] & 0xFFFF, static_cast<unsigned long>(m.data.l[3]));
    line += buf + atomName(dpy, static_cast<Atom>(m.data.l[4]));
  } else if (name == "XdndDrop") {
    std::snprintf(buf, sizeof buf, ": time %lu", static_cast<unsigned long>(m.data.l[2]));
    line += buf;
  }
  pm::trace::line(pm::trace::kX11, line);
}

// `l` holds the message's fields after the first, so each index is one lower than in describeXdnd:
// the action of XdndStatus, l[4] there, is l[3] here, and that of XdndFinished, l[2] there, is
// l[1] here.
void traceXdndTargetAnswer(Display* dpy, Atom type, Window to, const long (&l)[4]) {
  if (!pm::trace::on(pm::trace::kX11)) return;
  std::string name = atomName(dpy, type);
  char buf[160];
  std::snprintf(buf, sizeof buf, "answer %s to 0x%lx", name.c_str(), to);
  std::string line = buf;
  if (name == "XdndStatus")
    line += std::string(": accept ") + (l[0] & 1 ? "1" : "0") + " action " +
            atomName(dpy, static_cast<Atom>(l[3]));
  else if (name == "XdndFinished")
    line += std::string(": accepted ") + (l[0] & 1 ? "1" : "0") + " action " +
            atomName(dpy, static_cast<Atom>(l[1]));
  pm::trace::line(pm::trace::kX11, line);
}

void traceXdndTargetTypes(Display* dpy, const std::vector<Atom>& types) {
  if (!pm::trace::on(pm::trace::kX11)) return;
  std::string line = "the drag offers";
  // One round trip for each type; an empty list leaves just the opening words.
  for (Atom t : types) line += " " + atomName(dpy, t);
  pm::trace::line(pm::trace::kX11, line);
}

}  // namespace pm::backend::x11
