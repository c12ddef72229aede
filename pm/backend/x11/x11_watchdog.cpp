// The watchdog's thread and what it serves (see x11_watchdog.h).
#include "pm/backend/x11/x11_watchdog.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pm::backend::x11 {
namespace {

// Keeps the program's windows presentable from a second thread while the program's own thread
// stays away from its event loop. The back end reports entering and leaving the loop, registers
// each window's pixels and brackets its painting; run compares the time away with kBusyMs and
// switches between busy and idle. While busy, the thread shows a busy pointer and answers
// exposures and size changes by copying the last complete picture. The mutex guards the table of
// buffers, which both threads use, and stop joins the thread before the connection is closed.
long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How often the thread looks whether the program's thread is back, at most.
constexpr int kTickMs = 50;

// Connections whose server went away, and what Xlib holds for them on our side:
// never freed (that would talk to the server), kept reachable until the process
// ends.
struct Abandoned {
  std::vector<Display*> displays;
  std::vector<GC> gcs;
};
Abandoned& abandoned() {
  // Allocated and never deleted, so no destructor touches these connections while the process
  // exits.
  static auto& a = *new Abandoned();
  return a;
}

}  // namespace

std::unique_ptr<Watchdog> Watchdog::start(const std::string& displayName,
                                          unsigned long windowColour) {
  // A connection of its own, so that the thread never shares Xlib's state with the program's
  // thread.
  Display* dpy = XOpenDisplay(displayName.c_str());
  if (!dpy) return nullptr;
  std::unique_ptr<Watchdog> w(new Watchdog(dpy, windowColour));
  // Without the eventfd the thread could not be woken to stop, so none is started; the destructor
  // closes the connection.
  if (w->stopFd_ < 0) return nullptr;
  // Started only after the constructor is done, so run finds every field set. The bare pointer
  // holds because the destructor joins the thread.
  w->thread_ = std::thread([p = w.get()] { p->run(); });
  return w;
}

Watchdog::Watchdog(Display* dpy, unsigned long windowColour)
    : dpy_(dpy), windowColour_(windowColour) {
  // By default Xlib ends the process when a connection breaks. With this handler the failing call
  // returns, and run has to look at lost_ after its Xlib calls.
  XSetIOErrorExitHandler(dpy_, onConnectionLost, this);
  const int screen = DefaultScreen(dpy_);
  const Visual* v = DefaultVisual(dpy_, screen);
  // The pixels are sent without conversion, so the screen must hold them as 0xRRGGBB; on any other
  // layout copy draws nothing.
  sameLayout_ = DefaultDepth(dpy_, screen) == 24 && v->red_mask == 0xFF0000 &&
                v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
  busyCursor_ = XCreateFontCursor(dpy_, XC_watch);
  gc_ = XCreateGC(dpy_, RootWindow(dpy_, screen), 0, nullptr);
  XSetForeground(dpy_, gc_, windowColour_);
  XFlush(dpy_);
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void Watchdog::stop(bool serverLost) {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // Makes stopFd_ readable, which wakes poll at once instead of after the tick.
    ssize_t n = ::write(stopFd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  if (!dpy_) return;
  if (serverLost || lost_) {
    abandoned().displays.push_back(dpy_);
    abandoned().gcs.push_back(gc_);
  } else {
    XFreeCursor(dpy_, busyCursor_);
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  // A second stop, such as the destructor's after an explicit one, returns at the null check.
  dpy_ = nullptr;
}

Watchdog::~Watchdog() {
  stop(false);
  if (stopFd_ >= 0) ::close(stopFd_);
}

void Watchdog::onConnectionLost(Display*, void* self) {
  static_cast<Watchdog*>(self)->lost_ = true;
}

void Watchdog::enterLoop() { inLoop_ = true; }

void Watchdog::leaveLoop() {
  // The time is set before the flag: the other way round, the thread could measure from an older
  // departure and turn busy at once.
  leftMs_ = nowMs();
  inLoop_ = false;
}

// Only the pointer is kept, so the pixels must stay valid until the next setBuffer or forget for
// this window. Copies run under the same lock, so once this returns the earlier pixels are no
// longer read.
void Watchdog::setBuffer(Window win, const unsigned char* pixels, long cx, long cy, long stride) {
  std::lock_guard<std::mutex> hold(mutex_);
  Buffer& b = buffers_[win];
  b.pixels = pixels;
  b.cx = cx;
  b.cy = cy;
  b.stride = stride;
  b.complete = false;
}

void Watchdog::forget(Window win) {
  std::lock_guard<std::mutex> hold(mutex_);
  buffers_.erase(win);
}

// Waits for a copy in progress; from then until paintEnded, copy refuses the half-drawn picture.
// An unknown window is ignored.
void Watchdog::paintStarts(Window win) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto it = buffers_.find(win); it != buffers_.end()) it->second.complete = false;
}

void Watchdog::paintEnded(Window win) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto it = buffers_.find(win); it != buffers_.end()) it->second.complete = true;
}

void Watchdog::run() {
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  while (!lost_) {
    ::poll(fds, 2, kTickMs);
    if (fds[1].revents) break;
    // Events are taken off the queue even while idle and then thrown away, so they do not pile up;
    // becomeBusy makes up for them with a full copy.
    while (!lost_ && XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (busy_) serve(e);
    }
    if (lost_) break;
    const bool away = !inLoop_ && nowMs() - leftMs_ > kBusyMs;
    if (away && !busy_)
      becomeBusy();
    else if (!away && busy_)
      becomeIdle();
  }
}

// Every window gets the busy pointer and its last picture (exposures that came
// before nobody served), and from now on its exposures and size changes.
void Watchdog::becomeBusy() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [win, b] : buffers_) {
    // Selected once per window and kept when idle returns. The X server keeps a mask per client,
    // so the back end's own selection is unaffected.
    if (!b.selected) {
      XSelectInput(dpy_, win, ExposureMask | StructureNotifyMask);
      b.selected = true;
    }
    XDefineCursor(dpy_, win, busyCursor_);
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy_, win, &a) && a.map_state == IsViewable)
      copy(win, 0, 0, a.width, a.height);
  }
  XFlush(dpy_);
  busy_ = true;
}

void Watchdog::becomeIdle() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [win, b] : buffers_) XUndefineCursor(dpy_, win);
  XFlush(dpy_);
  busy_ = false;
}

void Watchdog::serve(const XEvent& e) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (e.type == Expose)
    copy(e.xexpose.window, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
  else if (e.type == ConfigureNotify)
    copy(e.xconfigure.window, 0, 0, e.xconfigure.width, e.xconfigure.height);
  XFlush(dpy_);
}

// The caller must hold the mutex, which cannot be locked twice by one thread.
void Watchdog::copy(Window win, long x, long y, long cx, long cy) {
  auto it = buffers_.find(win);
  if (it == buffers_.end() || !it->second.complete || !sameLayout_ || cx <= 0 || cy <= 0) return;
  const Buffer& b = it->second;
  // The buffer's part of the rectangle.
  const long x1 = std::min(x + cx, b.cx), y1 = std::min(y + cy, b.cy);
  // With a buffer of 300 by 200 and a rectangle of 100 by 100 at 250,150, x1 is 300 and y1 is 200,
  // so 50 by 50 pixels are put.
  if (x < x1 && y < y1) {
    XImage* image = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<unsigned char*>(b.pixels)),
                                 static_cast<unsigned>(b.cx), static_cast<unsigned>(b.cy), 32,
                                 static_cast<int>(b.stride));
    // A server may pack depth 24 into 24 bits per pixel; the 32-bit buffer does not fit that, and
    // the picture is left out.
    if (image && image->bits_per_pixel == 32) {
      const unsigned one = 1;
      // The pixels are in this machine's byte order, while XCreateImage assumes the server's;
      // naming it lets Xlib swap where they differ.
      image->byte_order = *reinterpret_cast<const unsigned char*>(&one) ? LSBFirst : MSBFirst;
      XPutImage(dpy_, win, gc_, image, static_cast<int>(x), static_cast<int>(y),
                static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(x1 - x),
                static_cast<unsigned>(y1 - y));
    }
    if (image) {
      // XDestroyImage would free the data along with the image.
      image->data = nullptr;  // the buffer stays the back end's
      XDestroyImage(image);
    }
  }
  // Beside and below the picture, the window colour.
  if (x + cx > b.cx)
    XFillRectangle(dpy_, win, gc_, static_cast<int>(std::max(x, b.cx)), static_cast<int>(y),
                   static_cast<unsigned>(x + cx - std::max(x, b.cx)), static_cast<unsigned>(cy));
  // In the same example the right strip is 50 by 100 at 300,150 and this one 100 by 50 at 250,200;
  // their shared corner is filled twice in one colour.
  if (y + cy > b.cy)
    XFillRectangle(dpy_, win, gc_, static_cast<int>(x), static_cast<int>(std::max(y, b.cy)),
                   static_cast<unsigned>(cx), static_cast<unsigned>(y + cy - std::max(y, b.cy)));
}

}  // namespace pm::backend::x11
