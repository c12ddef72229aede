// The x11 channel of the trace (see x11_trace.h).
#include "pm/backend/x11/x11_trace.h"

#include <cstdio>
#include <string>

#include "pm/backend/event_text.h"
#include "pm/base/trace.h"

namespace pm::backend::x11 {
namespace {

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
  if (type >= 0 && type < static_cast<int>(sizeof names / sizeof names[0]) && names[type])
    return names[type];
  return nullptr;
}

}  // namespace

void traceXEvent(const XEvent& xe, const Event* translated) {
  if (!pm::trace::on(pm::trace::kX11)) return;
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
  for (Atom t : types) line += " " + atomName(dpy, t);
  pm::trace::line(pm::trace::kX11, line);
}

}  // namespace pm::backend::x11
