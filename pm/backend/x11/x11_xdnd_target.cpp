// The desktop's drag-and-drop protocol (XDND, version 5) with our windows as the
// target of another program's drag.
//
// Every top-level window of ours is XdndAware (x11_windows.cpp). A drag that enters
// one with version 3 or later and offers text/uri-list is asked for that list at
// its first position; the position is answered once the list is here (or after a
// bounded wait, as offering nothing). From then on each position becomes a
// DesktopDragOver event for the drag manager, which answers it with
// answerDesktopDrag; XdndStatus carries that answer back, one for each position.
// A drop that the last answer accepted becomes DesktopDragDrop, and endDesktopDrag
// sends XdndFinished; a drop we did not accept is refused at once. A leave, a new
// drag from another source and the end of the source's window become
// DesktopDragLeave.
//
// Everything here comes from another program: the messages are taken only from the
// source that entered and only for the window it entered, the type list and the URI
// list are read bounded and as data, and nothing in them names a window we act on
// other than the source itself.
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>

#include "pm/backend/x11/x11_backend.h"

namespace pm::backend::x11 {
namespace {

constexpr int kOurVersion = 5;
constexpr int kDataWaitMs = 2000;  // for the source to hand over its list
constexpr long kMaxTypes = 64;     // types read from XdndTypeList
constexpr long kMaxUriListBytes = 1 << 20;
constexpr size_t kMaxUris = 1024;

// The lines of a text/uri-list: CR LF (or LF) separated, comments and empty lines
// left out, a trailing NUL (some senders add one) dropped.
std::vector<std::string> uriLines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty() && out.size() < kMaxUris) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    out.emplace_back(line);
  }
  return out;
}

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
  sendXdndMessage(dpy_, in_.source, in_.source, type, in_.over, {l1, l2, l3, l4});
}

void X11Backend::xdndTargetReset(bool tellLeave) {
  if (!in_.source) return;
  if (tellLeave && in_.reported) xdndTargetPush(EventKind::DesktopDragLeave, {});
  if (!in_.sourceGone) XSelectInput(dpy_, in_.source, NoEventMask);
  in_ = XdndTargetState{};
}

void X11Backend::xdndTargetOver(Point pt) {
  in_.reported = true;
  in_.owed = true;
  in_.last = pt;
  xdndTargetPush(EventKind::DesktopDragOver, pt);
}

bool X11Backend::xdndTargetMessage(const XClientMessageEvent& m) {
  Atom t = m.message_type;
  if (t != atoms_.xdndEnter && t != atoms_.xdndPosition && t != atoms_.xdndLeave &&
      t != atoms_.xdndDrop)
    return false;
  NativeWindow* w = findX(m.window);
  if (!w) return true;  // not one of ours: nothing to answer
  auto from = static_cast<Window>(m.data.l[0]);

  if (t == atoms_.xdndEnter) {
    xdndTargetReset(true);
    int version = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
    if (version < 3 || !from) return true;
    in_.source = from;
    in_.over = m.window;
    in_.hwnd = w->hwnd;
    in_.version = std::min(kOurVersion, version);
    std::vector<Atom> types;
    if (m.data.l[1] & 1) {
      Atom actual = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, from, atoms_.xdndTypeList, 0, kMaxTypes, False, XA_ATOM, &actual,
                             &format, &n, &after, &data) == Success &&
          data && actual == XA_ATOM && format == 32)
        types.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
      if (data) XFree(data);
    } else {
      for (int i = 2; i < 5; ++i)
        if (m.data.l[i]) types.push_back(static_cast<Atom>(m.data.l[i]));
    }
    in_.uriList = std::find(types.begin(), types.end(), atoms_.textUriList) != types.end();
    // Its window going away ends the visit.
    XSelectInput(dpy_, from, StructureNotifyMask);
    return true;
  }
  if (!in_.source || from != in_.source || m.window != in_.over) return true;

  if (t == atoms_.xdndPosition) {
    long xy = m.data.l[2];
    Point pt{(xy >> 16) & 0xFFFF, screenSize().y - 1 - (xy & 0xFFFF)};
    if (!in_.uriList) {
      xdndTargetSend(atoms_.xdndStatus, 0, 0, 0, 0);
      return true;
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
    return true;
  }
  if (t == atoms_.xdndLeave) {
    xdndTargetReset(true);
    return true;
  }
  // The drop: taken only where the last answer took it.
  if (!in_.accepted || in_.owed || in_.pending) {
    xdndTargetSend(atoms_.xdndFinished, 0, 0, 0, 0);
    xdndTargetReset(true);
    return true;
  }
  in_.dropped = true;
  xdndTargetPush(EventKind::DesktopDragDrop, in_.last);
  return true;
}

bool X11Backend::xdndTargetSelection(const XSelectionEvent& s) {
  if (!in_.source || s.requestor != in_.over || s.selection != atoms_.xdndSelection ||
      s.target != atoms_.textUriList)
    return false;
  if (in_.data != XdndTargetState::Data::Asked) return true;
  std::string text;
  if (s.property == atoms_.pmXdndData) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // A list sent incrementally (INCR) or longer than we read is taken as none.
    if (XGetWindowProperty(dpy_, in_.over, atoms_.pmXdndData, 0, kMaxUriListBytes / 4, True,
                           AnyPropertyType, &actual, &format, &n, &after, &data) == Success &&
        data && format == 8 && after == 0 && actual != atoms_.incr)
      text.assign(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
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

bool X11Backend::xdndTargetDestroyed(const XDestroyWindowEvent& d) {
  if (!in_.source || d.window != in_.source) return false;
  in_.sourceGone = true;
  xdndTargetReset(true);
  return true;
}

int X11Backend::xdndTargetWaitMs() const {
  if (!in_.source || in_.data != XdndTargetState::Data::Asked) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  in_.deadline - std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::max<long long>(left, 0) + 1);
}

void X11Backend::xdndTargetExpire() {
  if (!in_.source || in_.data != XdndTargetState::Data::Asked ||
      std::chrono::steady_clock::now() < in_.deadline)
    return;
  // The source never handed its list over: it offers nothing after all.
  in_.data = XdndTargetState::Data::Ready;
  in_.uris.clear();
  if (in_.pending) {
    in_.pending = false;
    xdndTargetOver(in_.last);
  }
}

std::vector<std::string> X11Backend::desktopDragUris() { return in_.uris; }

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
