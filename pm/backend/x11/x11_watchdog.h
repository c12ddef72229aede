// The watchdog: while the program's thread is away from the message loop for longer
// than kBusyMs (a long rendering inside a window procedure), a thread of its own,
// on a connection of its own, keeps the program's windows from going stale. It
// shows the busy pointer over them and serves what the server asks of them from the
// back buffers the back end keeps, as they were after the last complete paint pass:
// an uncovered part is copied again, a window made larger shows that picture with the
// window colour beside it. As soon as the thread is back in the loop the pointer is
// the usual one again and the back end serves everything itself.
//
// Only the back buffers' bytes are shared. The back end tells the watchdog where a
// window's buffer is (setBuffer) and that it goes (forget), and a paint pass's start
// and end; the watchdog copies from a buffer only between the end of one pass and the
// start of the next, under the one lock that these calls also take. The lock is held
// by the back end only for those calls, never while it paints, so a paint pass never
// waits long; the watchdog holds it while it copies one window. Its X connection is
// its own (no Xlib state is shared with the back end's); libX11 initialises its
// thread support itself (1.8 and later), and the error handlers the back end sets are
// stateless.
//
// Only screens whose pixels are laid out as the buffers' (24-bit true colour,
// 0x00RRGGBB words) are served; elsewhere only the pointer changes.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pm::backend::x11 {

class Watchdog {
 public:
  static constexpr int kBusyMs = 200;

  // Opens its own connection to `displayName` and starts the thread; null when it
  // cannot. `windowColour` (0xRRGGBB) fills what a buffer does not cover.
  static std::unique_ptr<Watchdog> start(const std::string& displayName,
                                         unsigned long windowColour);
  // Stops the thread. `serverLost`: the server went away; the connection is then
  // left as it is, never closed (that would talk to a server that is gone).
  void stop(bool serverLost);
  ~Watchdog();

  // The program's thread: around each wait for events (the message loop).
  void enterLoop();
  void leaveLoop();

  // The back buffer of the window `win` (cx by cy pixels of 32 bits, `stride` bytes
  // a row): valid, as a complete picture, once a paint pass into it has ended.
  void setBuffer(Window win, const unsigned char* pixels, long cx, long cy, long stride);
  void forget(Window win);
  void paintStarts(Window win);
  void paintEnded(Window win);

  // For the back end's wait for events: the program's thread is in the loop while
  // this lives.
  struct InLoop {
    explicit InLoop(Watchdog* w) : w_(w) {
      if (w_) w_->enterLoop();
    }
    ~InLoop() {
      if (w_) w_->leaveLoop();
    }
    InLoop(const InLoop&) = delete;
    InLoop& operator=(const InLoop&) = delete;
    Watchdog* w_;
  };

  // Whether the busy pointer shows now (for tests).
  bool busy() const { return busy_.load(); }

 private:
  Watchdog(Display* dpy, unsigned long windowColour);
  void run();
  void becomeBusy();
  void becomeIdle();
  void serve(const XEvent& e);
  // Copies the part (window coordinates) of the window's picture; fills what the
  // buffer does not cover. Under the lock.
  void copy(Window win, long x, long y, long cx, long cy);
  static void onConnectionLost(Display*, void* self);

  struct Buffer {
    const unsigned char* pixels = nullptr;
    long cx = 0, cy = 0, stride = 0;
    bool complete = false;  // a paint pass into it has ended, none has started since
    bool selected = false;  // the watchdog's connection listens to its exposures
  };

  Display* dpy_;
  const unsigned long windowColour_;
  bool sameLayout_ = false;
  Cursor busyCursor_ = 0;
  GC gc_ = nullptr;
  int stopFd_ = -1;
  std::thread thread_;
  std::atomic<bool> lost_{false};  // its connection broke
  std::atomic<bool> inLoop_{true};
  std::atomic<long long> leftMs_{0};  // when the program's thread last left the loop
  std::atomic<bool> busy_{false};

  std::mutex mutex_;  // guards buffers_
  std::map<Window, Buffer> buffers_;
};

}  // namespace pm::backend::x11
