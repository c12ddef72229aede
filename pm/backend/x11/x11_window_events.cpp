// What the server and the window manager tell about our own windows: focus given
// by the user or the window manager (Activated), exposure (copied from the back
// buffer, or Exposed when there is none), mapping, a new place or size
// (Configured), the frame's extents, a window manager that starts or ends, and
// the window manager's protocols (a ping is answered, WM_DELETE_WINDOW becomes
// CloseRequest).
#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {
namespace {

// Finds a later configuration of one window in the queue, up to its next reparenting
// (which changes what the coordinates of the configurations after it mean).
struct LaterConfigure {
  Window win;
  bool reparented = false;
  static Bool test(Display*, XEvent* e, XPointer self) {
    auto* s = reinterpret_cast<LaterConfigure*>(self);
    if (s->reparented) return False;
    if (e->type == ReparentNotify && e->xreparent.window == s->win) {
      s->reparented = true;
      return False;
    }
    return e->type == ConfigureNotify && e->xconfigure.window == s->win &&
           e->xconfigure.event == s->win;
  }
};

}  // namespace

void X11Backend::onConfigure(NativeWindow& w, XConfigureEvent ce) {
  // Only the newest of the configurations waiting for this window counts: what the
  // server says now.
  XEvent later;
  for (LaterConfigure scan{w.win};
       XCheckIfEvent(dpy_, &later, LaterConfigure::test, reinterpret_cast<XPointer>(&scan));
       scan.reparented = false) {
    traceXEvent(later, nullptr);
    ce = later.xconfigure;
  }
  // A window that is still the root's child (no window manager took it), or a
  // configuration the window manager sent itself, gives root coordinates; only a
  // real one of a reparented window is relative to its frame.
  int rx = ce.x, ry = ce.y;
  if (w.reparented && !ce.send_event) {
    Window child;
    XTranslateCoordinates(dpy_, w.win, root_, 0, 0, &rx, &ry, &child);
  }
  // A frame seen here for the first time (the manager reparented the window before
  // its extents' PropertyNotify is read, or did not answer the request for them in
  // time): this configuration still has the size that did not allow for it, and the
  // one asked for follows.
  if (!w.extentsKnown && followExtents(w)) return;
  readExtents(w);
  const Insets& e = w.extents;
  Rect outer;
  outer.x = rx - e.left;
  outer.cx = ce.width + e.left + e.right;
  outer.cy = ce.height + e.top + e.bottom;
  outer.y = screenSize().y - (ry - e.top + outer.cy);
  bool resized = ce.width != w.cx || ce.height != w.cy;
  w.cx = ce.width;
  w.cy = ce.height;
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

void X11Backend::registerWindowEvents() {
  handlers_.on(FocusIn, [this](XEvent& xe, Event& e) {
    NativeWindow* w = findX(xe.xany.window);
    if (!w) return Handled::No;
    const XFocusChangeEvent& f = xe.xfocus;
    if (f.mode == NotifyGrab || f.mode == NotifyUngrab) return Handled::Taken;
    if (f.detail == NotifyInferior || f.detail == NotifyPointer) return Handled::Taken;
    if (xe.xany.serial < focusSerial_) return Handled::Taken;  // caused by an older request
    if (w->win == focusRequested_) {
      focusRequested_ = 0;  // the core asked for this one: it knows
      return Handled::Taken;
    }
    e.kind = EventKind::Activated;
    e.window = w->hwnd;
    return Handled::Event;
  });
  handlers_.on(Expose, [this](XEvent& xe, Event& e) {
    NativeWindow* w = findX(xe.xany.window);
    if (!w) return Handled::No;
    if (xe.xexpose.count != 0) return Handled::Taken;
    if (w->backValid) {
      present(*w);
      return Handled::Taken;
    }
    e.kind = EventKind::Exposed;
    e.window = w->hwnd;
    return Handled::Event;
  });
  handlers_.on(MapNotify, [this](XEvent& xe, Event&) {
    NativeWindow* w = findX(xe.xany.window);
    if (!w) return Handled::No;
    w->iconic = false;
    w->mapped = w->everMapped = true;
    if (pendingActivate_ == w->hwnd) activate(w->hwnd);
    return Handled::Taken;
  });
  handlers_.on(UnmapNotify, [this](XEvent& xe, Event&) {
    NativeWindow* w = findX(xe.xany.window);
    if (!w) return Handled::No;
    w->mapped = false;
    return Handled::Taken;
  });
  handlers_.on(ConfigureNotify, [this](XEvent& xe, Event&) {
    NativeWindow* w = findX(xe.xany.window);
    if (!w || xe.xconfigure.window != w->win) return Handled::No;
    onConfigure(*w, xe.xconfigure);
    return Handled::Taken;
  });
  handlers_.on(ReparentNotify, [this](XEvent& xe, Event&) {
    NativeWindow* w = findX(xe.xreparent.window);
    if (!w || xe.xreparent.event != w->win) return Handled::No;
    w->reparented = xe.xreparent.parent != root_;
    return Handled::Taken;
  });
  handlers_.on(PropertyNotify, [this](XEvent& xe, Event&) {
    const XPropertyEvent& p = xe.xproperty;
    NativeWindow* w = findX(p.window);
    if (w && p.atom == atoms_.netFrameExtents) {
      followExtents(*w);
      return Handled::Taken;
    }
    if (!w && p.window == root_ && p.atom == atoms_.netSupportingWmCheck) {
      wmRunning_ = detectWindowManager();
      return Handled::Taken;
    }
    return Handled::No;
  });
  handlers_.onMessage(atoms_.wmProtocols, [this](XEvent& xe, Event& e) {
    NativeWindow* w = findX(xe.xany.window);
    if (!w) return Handled::No;
    Atom what = static_cast<Atom>(xe.xclient.data.l[0]);
    if (what == atoms_.netWmPing) {
      XEvent reply = xe;
      reply.xclient.window = root_;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
      return Handled::Taken;
    }
    if (what != atoms_.wmDeleteWindow) return Handled::Taken;
    e.kind = EventKind::CloseRequest;
    e.window = w->hwnd;
    return Handled::Event;
  });
}

}  // namespace pm::backend::x11
