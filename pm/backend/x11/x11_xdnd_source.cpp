// The desktop's drag-and-drop protocol (XDND, version 5) with our drag as the source.
//
// While a drag of ours is over another program's top-level window, the target is
// that window's client (the window with WM_STATE below the frame) or the frame
// itself, followed through its XdndProxy when the proxy names itself too. It takes
// part when it is XdndAware with version 3 or later; we speak min(5, its version).
// One XdndPosition is outstanding at a time: a newer position waits for the status
// of the last one and only the newest is sent. The target's XdndStatus comes back
// to the drag loop as a DesktopStatus event whenever the drop's possibility changes.
//
// This file is only the transport: what is offered (the types, and the answers to
// the selection's requests) is the offer's business (x11_direct_save.cpp,
// x11_desktop_offer.cpp). We ask for a copy and name it alone in XdndActionList;
// whatever action the target answers counts as a copy (a move leaves us our item).
// XdndSelection is ours for the whole drag, and its requests are answered whenever
// they come, also during the pointer grab and after the drop. Nothing here waits:
// the drop goes out once the last position is answered, and its outcome comes back
// as a DesktopDropped event, by a deadline that fetch() keeps, or at once when the
// target's window goes away; the program meanwhile goes on dispatching.
#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"

namespace pm::backend::x11 {
namespace {

constexpr int kOurVersion = 5;
constexpr int kStatusWaitMs = 1000;  // at the drop, for the last position's answer
constexpr int kSaveWaitMs = 5000;    // after it, for the target to ask for the file

// The first item of a property of the given type, or 0.
unsigned long property32(Display* dpy, Window w, Atom name, Atom type) {
  auto p = readProperty(dpy, w, name, {.type = type, .format = 32, .maxItems = 1, .cut = true});
  return p && p->count() == 1 ? p->items32()[0] : 0;
}

// The client window of a frame: the frame itself when it has WM_STATE (or no window
// manager frames it), else the first window with WM_STATE below it, breadth first.
Window clientOf(Display* dpy, Window frame, Atom wmState) {
  if (hasProperty(dpy, frame, wmState)) return frame;
  std::vector<Window> level{frame};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window w : level) {
      Window rootRet = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy, w, &rootRet, &parent, &children, &n)) continue;
      for (unsigned i = 0; i < n; ++i) {
        if (hasProperty(dpy, children[i], wmState)) {
          Window found = children[i];
          XFree(children);
          return found;
        }
        next.push_back(children[i]);
      }
      if (children) XFree(children);
    }
    level.swap(next);
  }
  return frame;
}

}  // namespace

// The server time of the input that moved the drag: a target asks for the selection
// with the time of the drop.
long X11Backend::xdndTime() const {
  return static_cast<long>(lastInputTime_ ? lastInputTime_ : CurrentTime);
}

void X11Backend::xdndBegin(Window source, std::vector<Atom> types, Atom action) {
  xdndEnd();
  xdnd_ = XdndSourceState{};
  xdnd_.active = true;
  xdnd_.source = source;
  xdnd_.types = std::move(types);
  xdnd_.action = action;
  XSetSelectionOwner(dpy_, atoms_.xdndSelection, source, xdndTime());
  if (xdnd_.types.size() > 3)
    XChangeProperty(dpy_, source, atoms_.xdndTypeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(xdnd_.types.data()),
                    static_cast<int>(xdnd_.types.size()));
  XChangeProperty(dpy_, source, atoms_.xdndActionList, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&xdnd_.action), 1);
  static const char kCopy[] = "Copy";
  XChangeProperty(dpy_, source, atoms_.xdndActionDescription, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kCopy), sizeof kCopy);
  XFlush(dpy_);
}

void X11Backend::xdndEnd() {
  if (!xdnd_.active || lost_) {
    if (offer_.fd >= 0) ::close(offer_.fd);
    offer_ = OfferState{};
    xdnd_ = XdndSourceState{};
    return;
  }
  if (xdnd_.dropped) xdnd_.entered = false;  // the drop ended the visit: no leave after it
  xdndLeave();
  if (XGetSelectionOwner(dpy_, atoms_.xdndSelection) == xdnd_.source)
    XSetSelectionOwner(dpy_, atoms_.xdndSelection, 0, CurrentTime);
  XDeleteProperty(dpy_, xdnd_.source, atoms_.xdndTypeList);
  XDeleteProperty(dpy_, xdnd_.source, atoms_.xdndActionList);
  XDeleteProperty(dpy_, xdnd_.source, atoms_.xdndActionDescription);
  offerEnd();
  xdnd_ = XdndSourceState{};
  XFlush(dpy_);
}

void X11Backend::xdndSend(Atom type, long l1, long l2, long l3, long l4) {
  sendXdndMessage(dpy_, xdnd_.sendTo, xdnd_.target, type, xdnd_.source, {l1, l2, l3, l4});
}

void X11Backend::xdndLeave() {
  if (xdnd_.target && xdnd_.entered && !xdnd_.gone) xdndSend(atoms_.xdndLeave, 0, 0, 0, 0);
  if (xdnd_.sendTo) unwatchForeign(xdnd_.sendTo, Watch::XdndSource, xdnd_.gone);
  xdnd_.target = xdnd_.sendTo = 0;
  xdnd_.version = 0;
  xdnd_.entered = xdnd_.positionOutstanding = xdnd_.positionQueued = false;
  xdnd_.accepted = xdnd_.gone = false;
}

void X11Backend::xdndSendPosition(Point rootPt) {
  xdndSend(atoms_.xdndPosition, 0, (rootPt.x << 16) | (rootPt.y & 0xFFFF), xdndTime(),
           static_cast<long>(xdnd_.action));
  xdnd_.positionOutstanding = true;
  xdnd_.positionQueued = false;
}

void X11Backend::xdndOver(Window rootChild, Point rootPt) {
  Window client = rootChild ? clientOf(dpy_, rootChild, atoms_.wmState) : 0;
  if (client != xdnd_.target || !xdnd_.target) {
    bool wasAccepted = xdnd_.accepted;
    xdndLeave();
    if (wasAccepted) {
      Event e;
      e.kind = EventKind::DesktopStatus;
      e.timeMs = monotonicMs();
      ready_.push_back(e);
    }
    if (!client) return;
    // The proxy counts only when it names itself as well.
    Window sendTo = client;
    Window proxy = static_cast<Window>(property32(dpy_, client, atoms_.xdndProxy, XA_WINDOW));
    if (proxy && static_cast<Window>(property32(dpy_, proxy, atoms_.xdndProxy, XA_WINDOW)) == proxy)
      sendTo = proxy;
    int version = static_cast<int>(property32(dpy_, sendTo, atoms_.xdndAware, XA_ATOM));
    if (version < 3 && client != rootChild && sendTo == client) {
      // Some set it on the frame they manage themselves.
      version = static_cast<int>(property32(dpy_, rootChild, atoms_.xdndAware, XA_ATOM));
      if (version >= 3) client = sendTo = rootChild;
    }
    if (version < 3) return;
    // Its going away is seen by its DestroyNotify: asking whether the window is still
    // there could find a new window of a new client under the same id. A proxy
    // naming the root or a window of ours is a lie: that window takes no part.
    if (!watchForeign(sendTo, Watch::XdndSource, StructureNotifyMask)) return;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy_, sendTo, &wa)) return;
    xdnd_.target = client;
    xdnd_.sendTo = sendTo;
    xdnd_.version = std::min(kOurVersion, version);
    const auto& t = xdnd_.types;
    auto at = [&](size_t i) { return i < t.size() ? static_cast<long>(t[i]) : 0L; };
    xdndSend(atoms_.xdndEnter, (static_cast<long>(xdnd_.version) << 24) | (t.size() > 3 ? 1 : 0),
             at(0), at(1), at(2));
    xdnd_.entered = true;
  }
  if (xdnd_.positionOutstanding) {
    xdnd_.positionQueued = true;
    xdnd_.queued = rootPt;
    return;
  }
  xdndSendPosition(rootPt);
}

bool X11Backend::xdndOwnsRequest(const XSelectionRequestEvent& r) const {
  return r.selection == atoms_.xdndSelection && xdnd_.active && r.owner == xdnd_.source;
}

void X11Backend::registerXdndSource() {
  // The window the messages went to going away ends the visit; a drop waiting for
  // it has its outcome at once.
  handlers_.on(DestroyNotify, [this](XEvent& xe, Event&) {
    if (!xdnd_.active || !xdnd_.sendTo || xe.xdestroywindow.window != xdnd_.sendTo)
      return Handled::No;
    xdnd_.gone = true;
    if (xdnd_.drop == XdndSourceState::Drop::AwaitStatus) xdndDropOver(0);
    if (xdnd_.drop == XdndSourceState::Drop::AwaitRequest) xdndDropOver(2);
    return Handled::No;  // it may be a drag's source towards us as well
  });
  handlers_.onMessage(atoms_.xdndStatus, [this](XEvent& xe, Event& e) {
    const XClientMessageEvent& m = xe.xclient;
    if (!xdnd_.active || m.window != xdnd_.source) return Handled::No;
    // An answer to a target we have left is stale.
    if (static_cast<Window>(m.data.l[0]) != xdnd_.target || !xdnd_.target) return Handled::Taken;
    xdnd_.positionOutstanding = false;
    bool accepted = (m.data.l[1] & 1) != 0;
    bool changed = accepted != xdnd_.accepted;
    xdnd_.accepted = accepted;
    if (xdnd_.drop == XdndSourceState::Drop::AwaitStatus) {
      xdndDropNow();
      return Handled::Taken;
    }
    if (xdnd_.drop != XdndSourceState::Drop::Not) return Handled::Taken;
    if (xdnd_.positionQueued) xdndSendPosition(xdnd_.queued);
    if (!changed) return Handled::Taken;
    e.kind = EventKind::DesktopStatus;
    e.button = accepted ? 1 : 0;
    e.timeMs = monotonicMs();
    return Handled::Event;
  });
  handlers_.onMessage(atoms_.xdndFinished, [this](XEvent& xe, Event&) {
    const XClientMessageEvent& m = xe.xclient;
    if (!xdnd_.active || m.window != xdnd_.source) return Handled::No;
    if (static_cast<Window>(m.data.l[0]) != xdnd_.target || !xdnd_.dropped) return Handled::Taken;
    xdnd_.finished = true;
    // Done without asking for the file: it took nothing.
    if (xdnd_.drop == XdndSourceState::Drop::AwaitRequest) xdndDropOver(2);
    return Handled::Taken;
  });
  // What the offer does not answer: TARGETS, and a refusal of everything else.
  handlers_.on(SelectionRequest, [this](XEvent& xe, Event&) {
    const XSelectionRequestEvent& r = xe.xselectionrequest;
    if (!xdndOwnsRequest(r)) return Handled::No;
    Atom property = None;
    if (r.target == atoms_.targets && r.property) {
      std::vector<Atom> list{atoms_.targets};
      list.insert(list.end(), xdnd_.types.begin(), xdnd_.types.end());
      XChangeProperty(dpy_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      property = r.property;
    }
    notifySelection(dpy_, r, property);
    return Handled::Taken;
  });
}

void X11Backend::xdndDropOver(int outcome) {
  xdnd_.drop = XdndSourceState::Drop::Over;
  Event e;
  e.kind = EventKind::DesktopDropped;
  e.button = outcome;
  e.timeMs = monotonicMs();
  ready_.push_back(e);
}

void X11Backend::xdndDropNow() {
  if (!xdnd_.accepted || xdnd_.gone) {
    xdndLeave();
    xdndDropOver(0);
    return;
  }
  xdndSend(atoms_.xdndDrop, 0, xdndTime(), 0, 0);
  xdnd_.dropped = true;
  xdnd_.drop = XdndSourceState::Drop::AwaitRequest;
  xdnd_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSaveWaitMs);
}

void X11Backend::xdndSaveAsked() {
  if (xdnd_.drop == XdndSourceState::Drop::AwaitRequest) xdndDropOver(1);
}

void X11Backend::rearmDropWait() {
  xdnd_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSaveWaitMs);
}

int X11Backend::xdndSourceWaitMs() const {
  if (!xdnd_.active || (xdnd_.drop != XdndSourceState::Drop::AwaitStatus &&
                        xdnd_.drop != XdndSourceState::Drop::AwaitRequest))
    return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  xdnd_.deadline - std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::max<long long>(left, 0) + 1);
}

void X11Backend::xdndSourceExpire() {
  if (xdndSourceWaitMs() < 0 || std::chrono::steady_clock::now() < xdnd_.deadline) return;
  // The target kept silent: no answer counts as a refusal, no request as nothing
  // taken.
  if (xdnd_.drop == XdndSourceState::Drop::AwaitStatus) {
    xdndLeave();
    xdndDropOver(0);
  } else {
    xdndDropOver(2);
  }
}

void X11Backend::offerToDesktop(const DesktopOffer& offer) {
  NativeWindow* w = find(grabbed_);
  if (!w || !offer || lost_) return;
  if (offer.has(DesktopForm::DirectSave)) directSaveBegin(offer.saveLeaf);
  // Asked for as a copy: rox-filer refuses the drop when the action is
  // XdndActionDirectSave.
  xdndBegin(w->win, offerTypes(offer), atoms_.xdndActionCopy);
  offer_.offer = offer;
}

void X11Backend::dragOverDesktop(Point at) {
  if (!xdnd_.active || xdnd_.dropped || lost_) return;
  xdndOver(rootChildAt(at), {at.x, screenSize().y - 1 - at.y});
}

void X11Backend::leaveDesktop() {
  if (!xdnd_.active || xdnd_.dropped || lost_) return;
  xdndLeave();
}

void X11Backend::dropOnDesktop() {
  if (!xdnd_.active || !xdnd_.target || lost_ || xdnd_.drop != XdndSourceState::Drop::Not) {
    xdndDropOver(0);
    return;
  }
  // The answer to the last position decides.
  if (!xdnd_.positionOutstanding) {
    xdndDropNow();
    return;
  }
  xdnd_.drop = XdndSourceState::Drop::AwaitStatus;
  xdnd_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStatusWaitMs);
}

std::string X11Backend::desktopSaveLocation() {
  return save_.requested && !lost_ ? directSaveLocation() : std::string();
}

// The target's XdndFinished is not waited for: our own result decides, and a target
// that asked for the file is done with us once it has the answer.
void X11Backend::finishDesktopDrop(bool saved) {
  if (xdnd_.active && !lost_ && save_.requested) directSaveAnswer(saved ? 'S' : 'E');
  directSaveEnd();
  xdndEnd();
}

}  // namespace pm::backend::x11
