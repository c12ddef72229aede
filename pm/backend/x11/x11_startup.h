// The end of a start from the desktop's menu, told to the desktop (the freedesktop
// startup-notification protocol): the launcher passes an id in DESKTOP_STARTUP_ID
// and shows a busy pointer or a launch entry until the program says its start is
// over. See x11_startup.cpp.
#pragma once

#include <X11/Xlib.h>

#include <set>
#include <string>

namespace pm::backend::x11 {

class StartupNotice {
 public:
  // Takes DESKTOP_STARTUP_ID out of the environment, so that programs started from
  // this one do not claim the launch as theirs; an id that is not plain text of a
  // sane length is dropped.
  StartupNotice();

  // A new top-level window: named as part of the launch (_NET_STARTUP_ID) while no
  // window has been shown yet.
  void created(Display* dpy, Window win);
  // Once every named window has been shown or destroyed the start is over and the
  // desktop is told so.
  void shown(Display* dpy, Window win);
  void destroyed(Display* dpy, Window win);
  // Tells the desktop now, if that is still to do (the back end closes).
  void finish(Display* dpy);

  // The "remove" message for `id`, with its value quoted where the protocol asks.
  static std::string removeMessage(const std::string& id);
  static bool acceptableId(const std::string& id);

 private:
  void send(Display* dpy);

  std::string id_;  // empty: nothing (more) to tell
  bool anyShown_ = false;
  std::set<Window> pending_;  // named and not yet shown
};

}  // namespace pm::backend::x11
