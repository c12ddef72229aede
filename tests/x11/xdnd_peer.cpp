// The stand-ins for another program's drop target and drag source (see xdnd_peer.h).
#include "xdnd_peer.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pmtest {
namespace {

// Reads a property that holds a list of atoms and returns a copy, at most 64 of them. The result
// is empty when the property is absent or is not a format 32 ATOM list. Xlib hands format 32 items
// back as an array of longs even where a long is 64 bits wide, so the buffer can be read directly
// as Atom values.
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
  // The thread starts in the body, once location_ and after_ are set, because run reads both. The
  // constructor returns before the window exists; ready_ tells when it does.
  thread_ = std::thread(&XdndPeer::run, this, display, x, y, cx, cy, aware);
}

XdndPeer::~XdndPeer() {
  // The flag has to be set before the join, or run would go on looping. An idle loop notices it
  // within one 50 ms poll.
  stop_ = true;
  thread_.join();
}

// Returns a copy taken under the lock, so a caller can look at it while the thread goes on
// recording.
XdndPeer::Seen XdndPeer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void XdndPeer::run(std::string display, int x, int y, int cx, int cy, bool aware) {
  // The connection is opened, used and closed on this thread alone, so its Xlib calls need no
  // locking. If it cannot be opened, the thread ends with ready_ not set here.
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
  // Sources look for this property to learn whether a window speaks XDND and up to which version.
  // Without it the window is still mapped and still handles messages sent to it.
  if (aware) {
    Atom version = 5;
    XChangeProperty(d, win, xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
  }
  XMapRaised(d, win);
  // Waits until the server has handled the creation, the property and the map request, so that
  // ready_ does not become true too early.
  XSync(d, False);
  ready_ = true;
  {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
  }

  Window source = 0;
  // Sends one message to the current source, with the peer's window in l[0] as XDND requires.
  // XdndStatus carries its action in l[4] but XdndFinished in l[2], which is why the last argument
  // is also copied there for the latter.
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
    // XPending comes first because events may already sit in Xlib's queue, where a poll on the
    // socket would not see them. It also flushes pending requests.
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == ClientMessage && ev.xclient.message_type == enter) {
      // Held for the whole branch, so seen() never shows an entry whose types or leaf are only
      // half recorded.
      std::lock_guard lock(mutex_);
      source = static_cast<Window>(ev.xclient.data.l[0]);
      seen_.entered = true;
      // The top byte of l[1] is the protocol version and bit 0 says the source has more than three
      // types. With the bit set, the full list is read from the source's window; otherwise the
      // types are in l[2] to l[4], with zero for an unused slot.
      seen_.version = static_cast<int>(ev.xclient.data.l[1] >> 24);
      std::vector<Atom> types;
      if (ev.xclient.data.l[1] & 1)
        types = atomsOf(d, source, typeList);
      else
        for (int i = 2; i < 5; ++i)
          if (ev.xclient.data.l[i]) types.push_back(static_cast<Atom>(ev.xclient.data.l[i]));
      for (Atom t : types) {
        // These flags are only ever switched on, so they keep what an earlier entry offered.
        seen_.offersSave |= t == directSave;
        seen_.offersUriList |= t == uriList;
      }
      Atom type;
      int format;
      unsigned long n = 0, left = 0;
      unsigned char* data = nullptr;
      // For a direct save the source leaves the suggested file name in this property on its own
      // window. It is read on entry, so it must be there before XdndEnter is sent.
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
      // Die leaves the loop and closes the connection, so the window vanishes with the drop
      // unanswered. Hang keeps the window and goes on reading events, but sends nothing back for
      // this drop.
      if (after_ == After::Die) break;
      if (after_ == After::Hang) continue;
      // The order matters: the source reads the full location from its own property when it is
      // asked to convert XdndDirectSave0, so the property is written before the request. The time
      // passed on is the one from the drop message.
      XChangeProperty(d, source, directSave, textPlain, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(location_.data()),
                      static_cast<int>(location_.size()));
      XConvertSelection(d, selection, directSave, directSave, win,
                        static_cast<Time>(ev.xclient.data.l[2]));
      XFlush(d);
    } else if (ev.type == SelectionNotify && ev.xselection.property) {
      // A refused conversion carries no property and does not get here. Otherwise the first byte
      // of the reply is kept as the answer, the read deletes the property, and XdndFinished
      // reports acceptance whatever that byte was.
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

XdndSource::XdndSource(const std::string& display) {
  d_ = XOpenDisplay(display.c_str());
  if (!d_) return;
  XSetWindowAttributes attrs{};
  // The window is never mapped. It serves as selection owner and as the address for the target's
  // replies, and closing the connection destroys it.
  attrs.override_redirect = True;
  win_ = XCreateWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWOverrideRedirect, &attrs);
}

XdndSource::~XdndSource() {
  if (d_) XCloseDisplay(d_);
}

// Plays one whole drag from the calling thread: enter, one position, then drop or leave. It blocks
// while waiting, up to about ms for the status and again for the finish. Without a display it
// returns a default Outcome.
XdndSource::Outcome XdndSource::drag(Window target, int x, int y, const Offer& offer, bool drop,
                                     int ms) {
  Outcome out;
  if (!d_) return out;
  auto atom = [&](const char* n) { return XInternAtom(d_, n, False); };
  Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
       leave = atom("XdndLeave"), dropped = atom("XdndDrop"), finished = atom("XdndFinished"),
       selection = atom("XdndSelection"), typeList = atom("XdndTypeList"), incr = atom("INCR"),
       copy = atom("XdndActionCopy");
  std::vector<Atom> types;
  for (const std::string& t : offer.types) types.push_back(atom(t.c_str()));
  // The type list and the selection ownership are in place before XdndEnter goes out, since the
  // target may read the list or ask for data as soon as it hears of the drag.
  XChangeProperty(d_, win_, typeList, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(types.data()),
                  static_cast<int>(types.size()));
  XSetSelectionOwner(d_, selection, win_, CurrentTime);

  Window icon = 0;
  if (offer.icon != Icon::Plain) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(d_, DefaultScreen(d_));
    // Centred on the pointer: for x = 100 it spans 84 to 115. Mapped on top, it covers the target
    // at the very point of the drag.
    icon = XCreateWindow(d_, DefaultRootWindow(d_), x - 16, y - 16, 32, 32, 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    if (offer.icon == Icon::TwoTypes) {
      Atom kinds[] = {atom("_NET_WM_WINDOW_TYPE_NORMAL"), atom("_NET_WM_WINDOW_TYPE_DND")};
      XChangeProperty(d_, icon, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(kinds), 2);
    }
    XMapRaised(d_, icon);
    XSync(d_, False);
  }

  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(win_);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d_, target, False, NoEventMask, &ev);
    XFlush(d_);
  };
  // A transfer in parts under way: where it goes and how far it is.
  struct Parts {
    Window requestor = 0;
    Atom property = 0, type = 0;
    std::size_t sent = 0;
    bool done = true;
  } parts;
  auto put = [&](Window w, Atom property, Atom type, const char* bytes, std::size_t n) {
    XChangeProperty(d_, w, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes), static_cast<int>(n));
  };
  // Serves the data and waits for a message of `type`; false when none came in time.
  auto waitFor = [&](Atom type, XClientMessageEvent* got) {
    // Each call gets a fresh deadline. Selection requests are answered inside this loop because
    // the target normally fetches the data before it reports that it has finished. Client messages
    // of another type are discarded.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (XPending(d_) == 0) {
        pollfd fd{ConnectionNumber(d_), POLLIN, 0};
        poll(&fd, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        bool offered = std::find(types.begin(), types.end(), r.target) != types.end();
        // When the type was not offered or no property was named, the reply keeps its zero
        // property, which tells the requestor that the conversion was refused.
        if (offered && r.property) {
          out.asked = true;
          if (offer.incrPart > 0 && offer.data.size() > offer.incrPart) {
            long size = static_cast<long>(offer.data.size());
            // Deletions in the requestor's window drive the transfer, so they are selected before
            // the INCR marker is written; otherwise a quick deletion could be missed. The marker
            // holds the total size, and its own deletion calls for the first part.
            XSelectInput(d_, r.requestor, PropertyChangeMask);
            XChangeProperty(d_, r.requestor, r.property, incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            parts = {r.requestor, r.property, r.target, 0, false};
          } else {
            put(r.requestor, r.property, r.target, offer.data.data(), offer.data.size());
          }
          reply.xselection.property = r.property;
        }
        // Sent after the property is written, because the requestor reads it on receiving this
        // event.
        XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
        XFlush(d_);
      } else if (ev.type == PropertyNotify && !parts.done &&
                 ev.xproperty.window == parts.requestor && ev.xproperty.atom == parts.property &&
                 ev.xproperty.state == PropertyDelete) {
        // The requestor took the last part: the next one, or an empty one at the end.
        std::size_t n = std::min(offer.incrPart, offer.data.size() - parts.sent);
        put(parts.requestor, parts.property, parts.type, offer.data.data() + parts.sent, n);
        parts.sent += n;
        if (n == 0) {
          parts.done = true;
          XSelectInput(d_, parts.requestor, NoEventMask);
        }
        XFlush(d_);
      } else if (ev.type == ClientMessage && ev.xclient.message_type == type) {
        *got = ev.xclient;
        return true;
      }
    }
    return false;
  };
  long three[3] = {0, 0, 0};
  for (std::size_t i = 0; i < types.size() && i < 3; ++i) three[i] = static_cast<long>(types[i]);
  // The version 5 goes in the top byte, and bit 0 is set from four types up, sending the target to
  // XdndTypeList for the rest.
  send(enter, (5L << 24) | (types.size() > 3 ? 1 : 0), three[0], three[1], three[2]);
  // The root position is packed with x in the high half: x = 300, y = 200 gives 19661000.
  send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
  XClientMessageEvent m{};
  out.answered = waitFor(status, &m);
  // Bit 0 of l[1] is the target's consent. A status that arrives without it counts as answered but
  // not accepted.
  out.accepted = out.answered && (m.data.l[1] & 1);
  if (out.accepted && drop) {
    // Runs after the target has accepted and before it hears of the drop, so a caller can change
    // things at exactly that moment.
    offer.beforeDrop();
    send(dropped, 0, CurrentTime, 0, 0);
    out.finished = waitFor(finished, &m);
    out.finishedAccepted = out.finished && (m.data.l[1] & 1);
  } else {
    // Also reached when no status came in time or the target declined, so the target is told that
    // the drag is over.
    send(leave, 0, 0, 0, 0);
  }
  if (icon) XDestroyWindow(d_, icon);
  // Gives up ownership, since requests are served only while waitFor runs.
  XSetSelectionOwner(d_, selection, 0, CurrentTime);
  XFlush(d_);
  return out;
}

}  // namespace pmtest
