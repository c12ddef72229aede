// The stand-in drop target (see xdnd_peer.h).
#include "xdnd_peer.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cstdio>
#include <vector>

namespace pmtest {
namespace {

std::vector<Atom> atomsOf(Display* d, Window w, Atom prop) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> out;
  if (XGetWindowProperty(d, w, prop, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data && format == 32)
    out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
  if (data) XFree(data);
  return out;
}

}  // namespace

XdndPeer::XdndPeer(const std::string& display, int x, int y, int cx, int cy, bool aware,
                   std::string location, After after)
    : location_(std::move(location)), after_(after) {
  thread_ = std::thread(&XdndPeer::run, this, display, x, y, cx, cy, aware);
}

XdndPeer::~XdndPeer() {
  stop_ = true;
  thread_.join();
}

XdndPeer::Seen XdndPeer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void XdndPeer::run(std::string display, int x, int y, int cx, int cy, bool aware) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  auto atom = [&](const char* n) { return XInternAtom(d, n, False); };
  Atom xdndAware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
       status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
       selection = atom("XdndSelection"), typeList = atom("XdndTypeList"),
       directSave = atom("XdndDirectSave0"), textPlain = atom("text/plain"),
       uriList = atom("text/uri-list"), copy = atom("XdndActionCopy");
  XSetWindowAttributes attrs{};
  attrs.background_pixel = WhitePixel(d, DefaultScreen(d));
  attrs.event_mask = PropertyChangeMask;
  Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(cx),
                             static_cast<unsigned>(cy), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  if (aware) {
    Atom version = 5;
    XChangeProperty(d, win, xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
  }
  XMapRaised(d, win);
  XSync(d, False);
  ready_ = true;
  {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
  }

  Window source = 0;
  auto send = [&](Atom type, long l1, long l2) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = source;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(win);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[4] = l2;
    if (type == finished) ev.xclient.data.l[2] = l2;
    XSendEvent(d, source, False, NoEventMask, &ev);
    XFlush(d);
  };
  while (!stop_) {
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == ClientMessage && ev.xclient.message_type == enter) {
      std::lock_guard lock(mutex_);
      source = static_cast<Window>(ev.xclient.data.l[0]);
      seen_.entered = true;
      seen_.version = static_cast<int>(ev.xclient.data.l[1] >> 24);
      std::vector<Atom> types;
      if (ev.xclient.data.l[1] & 1)
        types = atomsOf(d, source, typeList);
      else
        for (int i = 2; i < 5; ++i)
          if (ev.xclient.data.l[i]) types.push_back(static_cast<Atom>(ev.xclient.data.l[i]));
      for (Atom t : types) {
        seen_.offersSave |= t == directSave;
        seen_.offersUriList |= t == uriList;
      }
      Atom type;
      int format;
      unsigned long n = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, source, directSave, 0, 1024, False, AnyPropertyType, &type, &format,
                             &n, &left, &data) == Success &&
          data) {
        seen_.leaf.assign(reinterpret_cast<char*>(data), n);
        seen_.leafIsTextPlain = type == textPlain;
      }
      if (data) XFree(data);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == position) {
      send(status, 1, static_cast<long>(copy));
    } else if (ev.type == ClientMessage && ev.xclient.message_type == drop) {
      {
        std::lock_guard lock(mutex_);
        seen_.dropped = true;
      }
      if (after_ == After::Die) break;
      if (after_ == After::Hang) continue;
      XChangeProperty(d, source, directSave, textPlain, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(location_.data()),
                      static_cast<int>(location_.size()));
      XConvertSelection(d, selection, directSave, directSave, win,
                        static_cast<Time>(ev.xclient.data.l[2]));
      XFlush(d);
    } else if (ev.type == SelectionNotify && ev.xselection.property) {
      Atom type;
      int format;
      unsigned long n = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, win, ev.xselection.property, 0, 16, True, AnyPropertyType, &type,
                             &format, &n, &left, &data) == Success &&
          data && n > 0) {
        std::lock_guard lock(mutex_);
        seen_.answer = static_cast<char>(data[0]);
      }
      if (data) XFree(data);
      send(finished, 1, static_cast<long>(copy));
    }
  }
  {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
  }
  XCloseDisplay(d);
}

}  // namespace pmtest
