// Startup notification on X (the freedesktop startup-notification protocol). A
// desktop that starts the program from its menu puts an id into the environment
// (DESKTOP_STARTUP_ID) and shows feedback until the program ends its start with a
// "remove" message. The back end takes the id when it opens, names it in
// _NET_STARTUP_ID on the top-level windows made before the first one is shown (so
// that the window manager can tie them to the launch, for focus and placement), and
// sends the message once all of those are on the screen: the program's start is
// then over as the user sees it. A start that fails before showing anything still
// ends the desktop's feedback, when its last named window goes or the back end
// closes.
//
// The message travels as ClientMessage events to the root window, 20 bytes of the
// nul-terminated text each, the first of type _NET_STARTUP_INFO_BEGIN and the rest
// _NET_STARTUP_INFO, from a window of the sender made for the purpose.
#include "pm/backend/x11/x11_startup.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pm::backend::x11 {
namespace {

constexpr size_t kMaxIdBytes = 1024;
constexpr size_t kChunk = 20;  // bytes of text in one ClientMessage

}  // namespace

bool StartupNotice::acceptableId(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string StartupNotice::removeMessage(const std::string& id) {
  bool quote = id.find_first_of(" \"\\") != std::string::npos;
  std::string value;
  for (char c : id) {
    if (c == '"' || c == '\\') value += '\\';
    value += c;
  }
  return "remove: ID=" + (quote ? "\"" + value + "\"" : value);
}

StartupNotice::StartupNotice() {
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) {
    if (acceptableId(id)) id_ = id;
    unsetenv("DESKTOP_STARTUP_ID");
  }
}

void StartupNotice::created(Display* dpy, Window win) {
  if (id_.empty() || anyShown_) return;
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_STARTUP_ID", False),
                  XInternAtom(dpy, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(id_.data()), static_cast<int>(id_.size()));
  pending_.insert(win);
}

void StartupNotice::shown(Display* dpy, Window win) {
  if (id_.empty() || !pending_.erase(win)) return;
  anyShown_ = true;
  if (pending_.empty()) send(dpy);
}

void StartupNotice::destroyed(Display* dpy, Window win) {
  if (id_.empty() || !pending_.erase(win)) return;
  if (pending_.empty()) send(dpy);
}

void StartupNotice::finish(Display* dpy) {
  if (!id_.empty()) send(dpy);
}

void StartupNotice::send(Display* dpy) {
  const std::string text = removeMessage(id_);
  id_.clear();
  pending_.clear();
  Window root = DefaultRootWindow(dpy);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window from = XCreateWindow(dpy, root, -100, -100, 1, 1, 0, 0, InputOnly, CopyFromParent,
                              CWOverrideRedirect, &attrs);
  const Atom begin = XInternAtom(dpy, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(dpy, "_NET_STARTUP_INFO", False);
  const size_t total = text.size() + 1;  // the nul ends the message
  for (size_t at = 0; at < total; at += kChunk) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = from;
    ev.xclient.message_type = at == 0 ? begin : more;
    ev.xclient.format = 8;
    std::memcpy(ev.xclient.data.b, text.c_str() + at, std::min(kChunk, total - at));
    XSendEvent(dpy, root, False, PropertyChangeMask, &ev);
  }
  XDestroyWindow(dpy, from);
  XFlush(dpy);
}

}  // namespace pm::backend::x11
