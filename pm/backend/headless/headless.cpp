// Headless back end: an event queue guarded by a mutex. nextEvent waits in poll on an
// eventfd, which wake() (a posted message) and inject() from any thread write to, and
// on the stop signals' pipe (pm/backend/stop_signals.h), and on the descriptors it
// was asked to watch (watch()), which it reports as Readable (those of
// watchWritable() also when they can be written).
#include "pm/backend/headless/headless.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "pm/backend/stop_signals.h"

namespace pm::backend::headless {
namespace {

// Keeps a queue of injected events, the last pointer position and the watched descriptors, and
// waits on them in one loop. inject() and wake() first change the state under the mutex, then
// write the eventfd; nextEvent() looks at that state before each poll, so the eventfd only ends a
// wait and carries no event itself. A queued event goes first, then a wake, then a stop signal,
// then a watched descriptor. The mutex is not held during poll, so other threads can get in.
Point screenFromEnv() {
  Point p{1024, 768};
  if (const char* s = std::getenv("PM_SCREEN")) {
    long w = 0, h = 0;
    char x = 0;
    // All three parts must be read and both sizes be positive: "800x600" is taken, while "800x",
    // "0x600" and "800 x 600" (the %c reads the space) keep the default.
    if (std::sscanf(s, "%ld%c%ld", &w, &x, &h) == 3 && (x == 'x' || x == 'X') && w > 0 && h > 0)
      p = {w, h};
  }
  return p;
}

class Headless final : public Backend {
 public:
  Headless() : screen_(screenFromEnv()) {}

  const char* name() const override { return "headless"; }
  Point screenSize() const override { return screen_; }

  ~Headless() override {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  void inject(const Event& e) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    signal();
  }

  bool nextEvent(Event& e, int timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!events_.empty()) {
          // An event also uses up a pending wake, since the caller gets control back either way.
          woken_ = false;
          e = events_.front();
          events_.pop_front();
          notePointer(e);
          return true;
        }
        if (woken_) {
          woken_ = false;
          return false;
        }
      }
      std::vector<int> watched = watchedNow();
      // A caught stop ends even an endless wait, but only after the queue is empty.
      if (stop_signals::caught() || (timeoutMs == 0 && watched.empty())) return false;
      int wait = timeoutMs == 0 ? 0 : -1;
      if (timeoutMs > 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && watched.empty()) return false;
        // With a timeout of 50 and 20 ms gone this waits 30. Past the deadline, watched
        // descriptors still get one look without waiting.
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      std::vector<pollfd> fds = {{wakeFd_, POLLIN, 0}, {stop_signals::fd(), POLLIN, 0}};
      for (int fd : watched) fds.push_back({fd, eventsOf(fd), 0});
      if (poll(fds.data(), fds.size(), wait) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t v;
        // One read resets the whole count. No wake-up is lost by it, because events_ and woken_
        // still hold what happened.
        [[maybe_unused]] auto n = ::read(wakeFd_, &v, sizeof v);
      }
      // Entries 0 and 1 are the eventfd and the stop pipe. One descriptor is reported per call;
      // the others stay ready for a later poll.
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
        e = Event{};
        e.kind = EventKind::Readable;
        e.fd = fds[i].fd;
        return true;
      }
      // A readable eventfd means something may have arrived after the queue was checked, so the
      // loop looks once more before giving up.
      if (wait == 0 && !(fds[0].revents & POLLIN)) return false;
    }
  }

  bool pending() override {
    std::vector<int> watched;
    {
      std::lock_guard lock(mutex_);
      if (!events_.empty()) return true;
      // Copied so that the lock is released before eventsOf(), which takes the same non-recursive
      // mutex.
      watched = watched_;
    }
    std::vector<pollfd> fds;
    for (int fd : watched) fds.push_back({fd, eventsOf(fd), 0});
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return false;
    for (const pollfd& p : fds)
      if (p.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) return true;
    return false;
  }

  void watch(int fd) override {
    std::lock_guard lock(mutex_);
    if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
  }

  void unwatch(int fd) override {
    std::lock_guard lock(mutex_);
    std::erase(watched_, fd);
    std::erase(writable_, fd);
  }

  void watchWritable(int fd, bool on) override {
    std::lock_guard lock(mutex_);
    // Erasing first keeps a single entry when it is turned on twice.
    std::erase(writable_, fd);
    if (on) writable_.push_back(fd);
  }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      // Stays set until nextEvent() runs, so a wake that comes before the wait still ends it.
      woken_ = true;
    }
    signal();
  }

  Point pointer() const override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }

 private:
  void signal() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }

  // What poll is asked about a watched descriptor.
  short eventsOf(int fd) {
    std::lock_guard lock(mutex_);
    bool out = std::find(writable_.begin(), writable_.end(), fd) != writable_.end();
    return static_cast<short>(POLLIN | (out ? POLLOUT : 0));
  }

  std::vector<int> watchedNow() {
    std::lock_guard lock(mutex_);
    return watched_;
  }

  // Called with mutex_ held, so it must not lock again.
  void notePointer(const Event& e) {
    switch (e.kind) {
      case EventKind::ButtonDown:
      case EventKind::ButtonUp:
      case EventKind::Motion:
      case EventKind::Wheel:
        pointer_ = e.pt;
        break;
      default:
        break;
    }
  }

  Point screen_;
  int wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  mutable std::mutex mutex_;
  std::deque<Event> events_;
  bool woken_ = false;
  Point pointer_;
  std::vector<int> watched_;   // watch()
  std::vector<int> writable_;  // watchWritable()
};

}  // namespace

std::unique_ptr<Backend> create() { return std::make_unique<Headless>(); }

}  // namespace pm::backend::headless
