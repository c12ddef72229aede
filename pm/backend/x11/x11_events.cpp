// Input from the X server, turned into the platform's events.
//
// Three queues feed nextEvent, in this order: events injected by the script and the
// tests, events already translated (by pending(), or made by the back end itself,
// such as a repaint after a resize), and the X connection. Pointer positions are
// screen coordinates with the origin at the lower left; X's button 3 (the right one)
// is the platform's button 2 and X's middle button its button 3; buttons 4 and 5 are
// the wheel.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <unistd.h>
#include <algorithm>

#include <chrono>

#include "pm/backend/stop_signals.h"
#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"
#include "pm/pmwin.h"

namespace pm::backend::x11 {
namespace {

unsigned modifiers(unsigned state) {
  unsigned m = 0;
  if (state & ShiftMask) m |= kShift;
  if (state & ControlMask) m |= kCtrl;
  if (state & Mod1Mask) m |= kAlt;
  return m;
}

unsigned virtualKey(KeySym ks) {
  if (ks >= XK_F1 && ks <= XK_F12) return VK_F1 + static_cast<unsigned>(ks - XK_F1);
  switch (ks) {
    case XK_Return:
      return VK_NEWLINE;
    case XK_KP_Enter:
      return VK_ENTER;
    case XK_Escape:
      return VK_ESC;
    case XK_space:
      return VK_SPACE;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_BackSpace:
      return VK_BACKSPACE;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    case XK_Insert:
    case XK_KP_Insert:
      return VK_INSERT;
    case XK_Home:
    case XK_KP_Home:
      return VK_HOME;
    case XK_End:
    case XK_KP_End:
      return VK_END;
    case XK_Prior:
    case XK_KP_Prior:
      return VK_PAGEUP;
    case XK_Next:
    case XK_KP_Next:
      return VK_PAGEDOWN;
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CTRL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return VK_ALT;
    default:
      return 0;
  }
}

}  // namespace

void X11Backend::inject(const Event& e) {
  {
    std::lock_guard lock(injectMutex_);
    injected_.push_back(e);
  }
  wake();
}

void X11Backend::wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

// A server that ended closed its end of the connection: poll says so without
// anything being read, so Xlib never learns of it and is never called again.
bool X11Backend::lost() {
  if (!lost_) {
    pollfd pfd{ConnectionNumber(dpy_), POLLRDHUP, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP))) {
      lost_ = true;
      wake();
    }
  }
  return lost_;
}

bool X11Backend::takeInjected(Event& e) {
  std::lock_guard lock(injectMutex_);
  if (injected_.empty()) return false;
  e = injected_.front();
  injected_.pop_front();
  return true;
}

bool X11Backend::hasInjected() {
  std::lock_guard lock(injectMutex_);
  return !injected_.empty();
}

bool X11Backend::pending() {
  if (lost_) return !lossReported_;
  if (hasInjected() || !ready_.empty()) return true;
  return fetch(0);
}

bool X11Backend::nextEvent(Event& e, int timeoutMs) {
  if (!lost_) {
    bool injected = takeInjected(e);
    if (!injected && ready_.empty()) {
      fetch(timeoutMs);
      injected = takeInjected(e);
    }
    if (!lost_ && (injected || !ready_.empty())) {
      if (!injected) {
        e = ready_.front();
        ready_.pop_front();
      }
      if (e.kind == EventKind::ButtonDown || e.kind == EventKind::ButtonUp ||
          e.kind == EventKind::Motion || e.kind == EventKind::Wheel) {
        lastPointer_ = e.pt;
        lastPointerInjected_ = injected;
      }
      return true;
    }
    if (!lost_) return false;
  }
  // The connection is gone: the loss is the one event left; whatever was still
  // queued means nothing any more. After it, waiting only waits for wake().
  if (!lossReported_) {
    lossReported_ = true;
    ready_.clear();
    e = Event{};
    e.kind = EventKind::DisplayLost;
    return true;
  }
  if (timeoutMs != 0 && wakeFd_ >= 0) {
    pollfd pfd{wakeFd_, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) > 0) {
      uint64_t v;
      [[maybe_unused]] auto n = ::read(wakeFd_, &v, sizeof v);
    }
  }
  return false;
}

// Queues a Readable event for each watched descriptor that `fds` (from poll) marks
// and that is not queued already; true when one was queued.
bool X11Backend::queueReadable(const std::vector<pollfd>& fds, size_t first) {
  bool any = false;
  for (size_t i = first; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    bool queued = false;
    for (const Event& q : ready_)
      queued = queued || (q.kind == EventKind::Readable && q.fd == fds[i].fd);
    if (queued) continue;
    Event e;
    e.kind = EventKind::Readable;
    e.fd = fds[i].fd;
    e.timeMs = monotonicMs();
    ready_.push_back(e);
    any = true;
  }
  return any;
}

void X11Backend::watch(int fd) {
  if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
}

void X11Backend::unwatch(int fd) {
  watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end());
  std::erase_if(ready_,
                [fd](const Event& e) { return e.kind == EventKind::Readable && e.fd == fd; });
}

void X11Backend::drainOne() {
  XEvent xe;
  XNextEvent(dpy_, &xe);
  Event e;
  if (!translate(xe, e)) {
    traceXEvent(xe, nullptr);
    return;
  }
  if (!e.timeMs) e.timeMs = monotonicMs();  // events without a server time
  traceXEvent(xe, &e);
  ready_.push_back(e);
}

// Reads X events until one becomes a platform event (queued in ready_), waiting at
// most timeoutMs (< 0: forever). False when none arrived in time or wake() was called.
bool X11Backend::fetch(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<pollfd> fds;
  for (;;) {
    drain([] { return false; });
    xdndTargetExpire();
    xdndSourceExpire();
    if (!ready_.empty() || lost_) return true;
    int wait = -1;
    if (timeoutMs == 0) {
      wait = 0;
    } else if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    // The watched descriptors are looked at even when there is no time to wait.
    if (wait == 0 && watched_.empty()) return false;
    for (int limit : {xdndTargetWaitMs(), xdndSourceWaitMs()})
      if (limit >= 0 && (wait < 0 || limit < wait)) wait = limit;
    XFlush(dpy_);
    // A stop signal ends the wait as wake() does; its pipe stays readable, and
    // every later wait ends at once, until the session has ended.
    if (stop_signals::caught()) return false;
    fds.assign({{ConnectionNumber(dpy_), POLLIN, 0},
                {stop_signals::fd(), POLLIN, 0},
                {wakeFd_, POLLIN, 0}});
    for (int fd : watched_) fds.push_back({fd, POLLIN, 0});
    poll(fds.data(), fds.size(), wait);
    if (queueReadable(fds, 3)) return true;
    if (fds[1].revents & POLLIN) return false;
    if (wait == 0) return false;
    if (wakeFd_ >= 0 && (fds[2].revents & POLLIN)) {
      uint64_t v;
      [[maybe_unused]] auto n = ::read(wakeFd_, &v, sizeof v);
      if (hasInjected()) return true;
      XPending(dpy_);
      if (QLength(dpy_) == 0) return false;
    }
  }
}

// When an input event happened, on the monotonic clock: the server's timestamp moved
// by the smallest difference between the two clocks seen so far (the event that
// arrived fastest). A program busy for a while then still tells two slow clicks
// from a double-click.
unsigned long X11Backend::eventTime(Time xtime) {
  lastInputTime_ = xtime;
  long long d = static_cast<long long>(monotonicMs()) - static_cast<long long>(xtime);
  if (!haveTimeOffset_ || d < timeOffset_) {
    timeOffset_ = d;
    haveTimeOffset_ = true;
  }
  long long t = static_cast<long long>(xtime) + timeOffset_;
  return t > 0 ? static_cast<unsigned long>(t) : 1;
}

void X11Backend::onConfigure(NativeWindow& w) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy_, w.win, root_, 0, 0, &rx, &ry, &child);
  XWindowAttributes wa;
  if (!XGetWindowAttributes(dpy_, w.win, &wa)) return;
  // A frame seen here for the first time (the manager reparented the window before
  // its extents' PropertyNotify is read, or did not answer the request for them in
  // time): this configuration still has the size that did not allow for it, and the
  // one asked for follows.
  if (!w.extentsKnown && followExtents(w)) return;
  readExtents(w);
  const Insets& e = w.extents;
  Rect outer;
  outer.x = rx - e.left;
  outer.cx = wa.width + e.left + e.right;
  outer.cy = wa.height + e.top + e.bottom;
  outer.y = screenSize().y - (ry - e.top + outer.cy);
  bool resized = wa.width != w.cx || wa.height != w.cy;
  w.cx = wa.width;
  w.cy = wa.height;
  if (resized) resizeBuffers(w);
  if (outer.x == w.outer.x && outer.y == w.outer.y && outer.cx == w.outer.cx &&
      outer.cy == w.outer.cy)
    return;
  w.outer = outer;
  Event ev;
  ev.kind = EventKind::Configured;
  ev.window = w.hwnd;
  ev.rect = outer;
  ev.timeMs = monotonicMs();
  ready_.push_back(ev);
}

bool X11Backend::translate(XEvent& xe, Event& e) {
  if (settingsEvent(xe) || selectionEvent(xe)) return false;
  if (xe.type == DestroyNotify &&
      (xdndDestroyed(xe.xdestroywindow) || xdndTargetDestroyed(xe.xdestroywindow)))
    return false;
  if (xe.type == SelectionNotify && xdndTargetSelection(xe.xselection)) return false;
  NativeWindow* w = findX(xe.xany.window);
  long screenCy = screenSize().y;
  switch (xe.type) {
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& b = xe.xbutton;
      e.pt = {b.x_root, screenCy - 1 - b.y_root};
      e.mods = modifiers(b.state);
      e.timeMs = eventTime(b.time);
      e.window = w ? w->hwnd : 0;
      if (b.button == 4 || b.button == 5) {
        if (xe.type == ButtonRelease) return false;
        e.kind = EventKind::Wheel;
        e.steps = b.button == 4 ? 1 : -1;
        return true;
      }
      if (b.button > 3) return false;
      e.kind = xe.type == ButtonPress ? EventKind::ButtonDown : EventKind::ButtonUp;
      e.button = b.button == 1 ? 1 : b.button == 3 ? 2 : 3;
      return true;
    }
    case MotionNotify: {
      // Only the newest of a run of motions counts.
      XEvent next;
      while (XPending(dpy_) > 0) {
        XPeekEvent(dpy_, &next);
        if (next.type != MotionNotify) break;
        traceXEvent(xe, nullptr);  // a newer one follows
        XNextEvent(dpy_, &xe);
      }
      const XMotionEvent& m = xe.xmotion;
      e.kind = EventKind::Motion;
      e.pt = {m.x_root, screenCy - 1 - m.y_root};
      e.mods = modifiers(m.state);
      e.timeMs = eventTime(m.time);
      e.window = w ? w->hwnd : 0;
      return true;
    }
    case KeyPress:
    case KeyRelease: {
      XKeyEvent& k = xe.xkey;
      char buf[8] = {};
      KeySym ks = 0;
      int n = XLookupString(&k, buf, sizeof buf, &ks, nullptr);
      e.kind = xe.type == KeyPress ? EventKind::KeyDown : EventKind::KeyUp;
      e.vk = virtualKey(ks);
      e.ch = n == 1 && static_cast<unsigned char>(buf[0]) >= 0x20 &&
                     static_cast<unsigned char>(buf[0]) != 0x7F
                 ? static_cast<unsigned char>(buf[0])
                 : 0;
      // With Ctrl, Xlib gives the control character (Ctrl+A: 0x01); the platform
      // reports the key's own character with KC_CTRL, as for every other key.
      if (!e.ch && (k.state & ControlMask) && ks >= 0x20 && ks < 0x7F)
        e.ch = static_cast<unsigned short>(ks);
      e.mods = modifiers(k.state);
      e.timeMs = eventTime(k.time);
      e.window = w ? w->hwnd : 0;
      return e.vk != 0 || e.ch != 0;
    }
    case FocusIn: {
      if (!w) return false;
      const XFocusChangeEvent& f = xe.xfocus;
      if (f.mode == NotifyGrab || f.mode == NotifyUngrab) return false;
      if (f.detail == NotifyInferior || f.detail == NotifyPointer) return false;
      if (xe.xany.serial < focusSerial_) return false;  // caused by an older request
      if (w->win == focusRequested_) {
        focusRequested_ = 0;  // the core asked for this one: it knows
        return false;
      }
      e.kind = EventKind::Activated;
      e.window = w->hwnd;
      return true;
    }
    case Expose:
      if (!w || xe.xexpose.count != 0) return false;
      if (w->backValid) {
        present(*w);
        return false;
      }
      e.kind = EventKind::Exposed;
      e.window = w->hwnd;
      return true;
    case MapNotify:
      if (!w) return false;
      w->iconic = false;
      w->mapped = w->everMapped = true;
      if (pendingActivate_ == w->hwnd) activate(w->hwnd);
      return false;
    case UnmapNotify:
      if (w) w->mapped = false;
      return false;
    case ConfigureNotify:
      if (w && xe.xconfigure.window == w->win) onConfigure(*w);
      return false;
    case PropertyNotify:
      if (w && xe.xproperty.atom == atoms_.netFrameExtents) {
        followExtents(*w);
      } else if (!w && xe.xproperty.window == root_ &&
                 xe.xproperty.atom == atoms_.netSupportingWmCheck) {
        wmRunning_ = detectWindowManager();
      }
      return false;
    case ClientMessage: {
      bool report = false;
      if (xdndTargetMessage(xe.xclient)) return false;
      if (xdndClientMessage(xe.xclient, e, report)) {
        if (report) e.timeMs = monotonicMs();
        return report;
      }
      if (!w || xe.xclient.message_type != atoms_.wmProtocols) return false;
      Atom what = static_cast<Atom>(xe.xclient.data.l[0]);
      if (what == atoms_.netWmPing) {
        XEvent reply = xe;
        reply.xclient.window = root_;
        XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        return false;
      }
      if (what != atoms_.wmDeleteWindow) return false;
      e.kind = EventKind::CloseRequest;
      e.window = w->hwnd;
      return true;
    }
    case SelectionRequest:
      selectionRequest(xe.xselectionrequest);
      return false;
    default:
      return false;
  }
}

}  // namespace pm::backend::x11
