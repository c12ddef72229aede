// The desktop's drag-and-drop protocol (XDND, version 5) with our windows as the
// target of another program's drag.
//
// Every top-level window of ours is XdndAware (x11_windows.cpp). A drag that enters
// one with version 3 or later is looked at for the forms we take: a file list
// (text/uri-list) and text (UTF-8 or plain). A file list is asked for at the first
// position, and the position is answered once the list is here (or after a bounded
// wait, as offering nothing); a drag that offers only text needs nothing before the
// drop. From then on each position becomes a DesktopDragOver event for the drag
// manager, which answers it with answerDesktopDrag; XdndStatus carries that answer
// back, one for each position. A drop that the last answer accepted becomes
// DesktopDragDrop, and endDesktopDrag sends XdndFinished; a drop we did not accept
// is refused at once. A leave, a new drag from another source and the end of the
// source's window become DesktopDragLeave.
//
// Text is asked for only after the drop (requestDesktopDragText), as one property
// or in parts (INCR), each part taken from the event loop and handed on as it
// comes (DesktopDragData); the source has a bounded time for each part.
//
// Everything here comes from another program: the messages are taken only from the
// source that entered and only for the window it entered, the type list, the URI
// list and the text are read bounded and as data, and nothing in them names a
// window we act on other than the source itself.
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>

#include "pm/backend/uri_list.h"
#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_property.h"
#include "pm/backend/x11/x11_trace.h"

namespace pm::backend::x11 {
namespace {

constexpr int kOurVersion = 5;
constexpr int kDataWaitMs = 2000;  // for the source to hand over its list
constexpr long kMaxTypes = 64;     // types read from XdndTypeList
constexpr long kMaxUriListBytes = 1 << 20;
constexpr long kMaxTextPart = 16L << 20;  // bytes of one property of the text

}  // namespace

void X11Backend::setXdndAware(Window w) {
  Atom version = kOurVersion;
  XChangeProperty(dpy_, w, atoms_.xdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
}

void X11Backend::xdndTargetPush(EventKind kind, Point pt) {
  Event e;
  e.kind = kind;
  e.window = in_.hwnd;
  e.pt = pt;
  e.timeMs = monotonicMs();
  ready_.push_back(e);
}

void X11Backend::xdndTargetSend(Atom type, long l1, long l2, long l3, long l4) {
  traceXdndTargetAnswer(dpy_, type, in_.source, {l1, l2, l3, l4});
  sendXdndMessage(dpy_, in_.source, in_.source, type, in_.over, {l1, l2, l3, l4});
}

void X11Backend::xdndTargetReset(bool tellLeave) {
  if (!in_.source) return;
  if (tellLeave && in_.reported) xdndTargetPush(EventKind::DesktopDragLeave, {});
  // A text still coming breaks off: the drag manager hears it (takeDesktopDragText
  // finds no text).
  if (in_.text == XdndTargetState::Text::Asked || in_.text == XdndTargetState::Text::Incr)
    xdndTargetPush(EventKind::DesktopDragData, {});
  if (in_.text != XdndTargetState::Text::NotAsked)
    XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
  unwatchForeign(in_.source, Watch::XdndTarget, in_.sourceGone);
  in_ = XdndTargetState{};
}

void X11Backend::xdndTargetOver(Point pt) {
  in_.reported = true;
  in_.owed = true;
  in_.last = pt;
  xdndTargetPush(EventKind::DesktopDragOver, pt);
}

void X11Backend::registerXdndTarget() {
  for (Atom type : {atoms_.xdndEnter, atoms_.xdndPosition, atoms_.xdndLeave, atoms_.xdndDrop})
    handlers_.onMessage(type, [this](XEvent& xe, Event&) {
      xdndTargetMessage(xe.xclient);
      return Handled::Taken;
    });
  handlers_.on(SelectionNotify, [this](XEvent& xe, Event&) {
    return xdndTargetSelection(xe.xselection) ? Handled::Taken : Handled::No;
  });
  handlers_.on(PropertyNotify, [this](XEvent& xe, Event&) {
    return xdndTargetTextPart(xe.xproperty) ? Handled::Taken : Handled::No;
  });
  const char* const textNames[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
  for (size_t i = 0; i < 3; ++i) textTypes_[i] = XInternAtom(dpy_, textNames[i], False);
  // The source's window going away ends the visit.
  handlers_.on(DestroyNotify, [this](XEvent& xe, Event&) {
    if (!in_.source || xe.xdestroywindow.window != in_.source) return Handled::No;
    in_.sourceGone = true;
    xdndTargetReset(true);
    return Handled::Taken;
  });
}

void X11Backend::xdndTargetMessage(const XClientMessageEvent& m) {
  Atom t = m.message_type;
  NativeWindow* w = findX(m.window);
  if (!w) return;  // not one of ours: nothing to answer
  traceXdndTargetReceived(dpy_, m);
  auto from = static_cast<Window>(m.data.l[0]);

  if (t == atoms_.xdndEnter) {
    xdndTargetReset(true);
    int version = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
    // A source naming the root or a window of ours lies (our own drags need no
    // messages); its window's events are not ours to change.
    if (version < 3 || !from || ownWindow(from)) return;
    in_.source = from;
    in_.over = m.window;
    in_.hwnd = w->hwnd;
    in_.version = std::min(kOurVersion, version);
    std::vector<Atom> types;
    if (m.data.l[1] & 1) {
      if (auto p =
              readProperty(dpy_, from, atoms_.xdndTypeList,
                           {.type = XA_ATOM, .format = 32, .maxItems = kMaxTypes, .cut = true}))
        types.assign(p->items32().begin(), p->items32().end());
    } else {
      for (int i = 2; i < 5; ++i)
        if (m.data.l[i]) types.push_back(static_cast<Atom>(m.data.l[i]));
    }
    traceXdndTargetTypes(dpy_, types);
    in_.uriList = std::find(types.begin(), types.end(), atoms_.textUriList) != types.end();
    for (Atom text : textTypes_)
      if (!in_.textType && std::find(types.begin(), types.end(), text) != types.end())
        in_.textType = text;
    // Without a file list there is nothing to fetch before the drop.
    if (!in_.uriList) in_.data = XdndTargetState::Data::Ready;
    // Its window going away ends the visit.
    watchForeign(from, Watch::XdndTarget, StructureNotifyMask);
    return;
  }
  if (!in_.source || from != in_.source || m.window != in_.over) return;

  if (t == atoms_.xdndPosition) {
    long xy = m.data.l[2];
    Point pt{(xy >> 16) & 0xFFFF, screenSize().y - 1 - (xy & 0xFFFF)};
    if (!in_.uriList && !in_.textType) {
      xdndTargetSend(atoms_.xdndStatus, 0, 0, 0, 0);
      return;
    }
    switch (in_.data) {
      case XdndTargetState::Data::NotAsked:
        XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
        XConvertSelection(dpy_, atoms_.xdndSelection, atoms_.textUriList, atoms_.pmXdndData,
                          in_.over, static_cast<Time>(m.data.l[3]));
        XFlush(dpy_);
        in_.data = XdndTargetState::Data::Asked;
        in_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataWaitMs);
        [[fallthrough]];
      case XdndTargetState::Data::Asked:
        in_.pending = true;
        in_.last = pt;
        break;
      case XdndTargetState::Data::Ready:
        xdndTargetOver(pt);
        break;
    }
    return;
  }
  if (t == atoms_.xdndLeave) {
    xdndTargetReset(true);
    return;
  }
  // The drop: taken only where the last answer took it.
  if (!in_.accepted || in_.owed || in_.pending) {
    xdndTargetSend(atoms_.xdndFinished, 0, 0, 0, 0);
    xdndTargetReset(true);
    return;
  }
  in_.dropped = true;
  in_.dropTime = static_cast<Time>(m.data.l[2]);
  xdndTargetPush(EventKind::DesktopDragDrop, in_.last);
}

bool X11Backend::xdndTargetSelection(const XSelectionEvent& s) {
  if (!in_.source || s.requestor != in_.over || s.selection != atoms_.xdndSelection) return false;
  if (in_.textType && s.target == in_.textType && in_.text == XdndTargetState::Text::Asked) {
    bool answered = s.property == atoms_.pmXdndData;
    // In parts: reading (and so deleting) the INCR property asks for the first one.
    if (answered && readProperty(dpy_, in_.over, atoms_.pmXdndData,
                                 {.type = atoms_.incr, .format = 32, .remove = true})) {
      XFlush(dpy_);
      in_.text = XdndTargetState::Text::Incr;
      in_.textDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataWaitMs);
    } else {
      auto p = answered ? readProperty(dpy_, in_.over, atoms_.pmXdndData,
                                       {.format = 8, .maxItems = kMaxTextPart, .remove = true})
                        : std::nullopt;
      if (answered) XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
      xdndTargetTextArrived(p ? p->text() : std::string_view{},
                            p ? XdndTargetState::Text::Ended : XdndTargetState::Text::Failed);
    }
    return true;
  }
  if (s.target != atoms_.textUriList) return false;
  if (in_.data != XdndTargetState::Data::Asked) return true;
  std::string text;
  if (s.property == atoms_.pmXdndData) {
    // A list sent incrementally (INCR) or longer than we read is taken as none.
    auto p = readProperty(dpy_, in_.over, atoms_.pmXdndData,
                          {.format = 8, .maxItems = kMaxUriListBytes, .remove = true});
    if (p && p->type() != atoms_.incr) text = p->text();
    XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
  }
  in_.uris = uriLines(text);
  in_.data = XdndTargetState::Data::Ready;
  if (in_.pending) {
    in_.pending = false;
    xdndTargetOver(in_.last);
  }
  return true;
}

bool X11Backend::xdndTargetTextPart(const XPropertyEvent& p) {
  if (!in_.source || in_.text != XdndTargetState::Text::Incr || p.window != in_.over ||
      p.atom != atoms_.pmXdndData)
    return false;
  if (p.state != PropertyNewValue) return true;
  auto part = readProperty(dpy_, in_.over, atoms_.pmXdndData,
                           {.format = 8, .maxItems = kMaxTextPart, .remove = true});
  if (!part) {
    XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
    xdndTargetTextArrived({}, XdndTargetState::Text::Failed);
    return true;
  }
  // Read whole, the property is gone, which asks for the next part; an empty part
  // ends the text.
  XFlush(dpy_);
  in_.textDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataWaitMs);
  xdndTargetTextArrived(part->text(), part->count() == 0 ? XdndTargetState::Text::Ended
                                                         : XdndTargetState::Text::Incr);
  return true;
}

void X11Backend::xdndTargetTextArrived(std::string_view bytes, XdndTargetState::Text now) {
  in_.textBytes.append(bytes);
  in_.text = now;
  if (in_.textQueued) return;
  in_.textQueued = true;
  xdndTargetPush(EventKind::DesktopDragData, {});
}

void X11Backend::requestDesktopDragText() {
  if (lost_ || !in_.source || !in_.dropped || !in_.textType ||
      in_.text != XdndTargetState::Text::NotAsked) {
    Backend::requestDesktopDragText();  // nothing comes: failed
    return;
  }
  XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
  XConvertSelection(dpy_, atoms_.xdndSelection, in_.textType, atoms_.pmXdndData, in_.over,
                    in_.dropTime);
  XFlush(dpy_);
  in_.text = XdndTargetState::Text::Asked;
  in_.textDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataWaitMs);
}

TextData X11Backend::takeDesktopDragText(std::string& bytes) {
  bytes.clear();
  bytes.swap(in_.textBytes);
  in_.textQueued = false;
  switch (in_.text) {
    case XdndTargetState::Text::Asked:
    case XdndTargetState::Text::Incr:
      return TextData::More;
    case XdndTargetState::Text::Ended:
      return TextData::End;
    default:
      return TextData::Failed;
  }
}

int X11Backend::xdndTargetWaitMs() const {
  if (!in_.source) return -1;
  auto until = [](std::chrono::steady_clock::time_point t) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::max<long long>(left, 0) + 1);
  };
  if (in_.text == XdndTargetState::Text::Asked || in_.text == XdndTargetState::Text::Incr)
    return until(in_.textDeadline);
  if (in_.data != XdndTargetState::Data::Asked) return -1;
  return until(in_.deadline);
}

void X11Backend::xdndTargetExpire() {
  if (!in_.source) return;
  if ((in_.text == XdndTargetState::Text::Asked || in_.text == XdndTargetState::Text::Incr) &&
      std::chrono::steady_clock::now() >= in_.textDeadline) {
    // The source stopped sending its text.
    XDeleteProperty(dpy_, in_.over, atoms_.pmXdndData);
    xdndTargetTextArrived({}, XdndTargetState::Text::Failed);
    return;
  }
  if (in_.data != XdndTargetState::Data::Asked || std::chrono::steady_clock::now() < in_.deadline)
    return;
  // The source never handed its list over: it offers nothing after all.
  in_.data = XdndTargetState::Data::Ready;
  in_.uris.clear();
  if (in_.pending) {
    in_.pending = false;
    xdndTargetOver(in_.last);
  }
}

DesktopDragOffer X11Backend::desktopDragOffer() { return {in_.uris, in_.textType != 0}; }

void X11Backend::answerDesktopDrag(bool accept) {
  if (!in_.source || !in_.owed || lost_) return;
  in_.owed = false;
  in_.accepted = accept;
  // An empty rectangle: a position for every move.
  xdndTargetSend(atoms_.xdndStatus, accept ? 1 : 0, 0, 0,
                 accept ? static_cast<long>(atoms_.xdndActionCopy) : 0);
}

void X11Backend::endDesktopDrag(bool accepted) {
  if (!in_.source || !in_.dropped || lost_) return;
  xdndTargetSend(atoms_.xdndFinished, accepted ? 1 : 0,
                 accepted ? static_cast<long>(atoms_.xdndActionCopy) : 0, 0, 0);
  xdndTargetReset(false);
}

}  // namespace pm::backend::x11
