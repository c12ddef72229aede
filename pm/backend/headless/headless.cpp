// Headless back end: an event queue guarded by a mutex, so that nextEvent can wait
// on a condition variable and wake() (a posted message) or inject() from any thread
// ends the wait. While descriptors are watched (watch()), the wait is a poll on them
// and on an eventfd that wake() and inject() signal as well.
#include "pm/backend/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pm::backend::headless {
namespace {

Point screenFromEnv() {
  Point p{1024, 768};
  if (const char* s = std::getenv("PM_SCREEN")) {
    long w = 0, h = 0;
    char x = 0;
    if (std::sscanf(s, "%ld%c%ld", &w, &x, &h) == 3 && (x == 'x' || x == 'X') && w > 0 && h > 0)
      p = {w, h};
  }
  return p;
}

class Headless final : public Backend {
 public:
  Headless() : screen_(screenFromEnv()) {}
  ~Headless() override {
    if (signal_ >= 0) ::close(signal_);
  }

  const char* name() const override { return "headless"; }
  Point screenSize() const override { return screen_; }

  void inject(const Event& e) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    signal();
  }

  bool nextEvent(Event& e, int timeoutMs) override {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !events_.empty() || woken_; };
    if (!watched_.empty() && !ready()) {
      lock.unlock();
      bool readable = waitWatched(e, timeoutMs);
      lock.lock();
      if (readable && events_.empty()) return true;
      if (readable) readable_.push_back(e.fd);  // comes after the queued events
    } else if (timeoutMs < 0) {
      cv_.wait(lock, ready);
    } else if (timeoutMs > 0) {
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    woken_ = false;
    if (events_.empty() && !readable_.empty()) {
      e = Event{};
      e.kind = EventKind::Readable;
      e.fd = readable_.front();
      readable_.erase(readable_.begin());
      return true;
    }
    if (events_.empty()) return false;
    e = events_.front();
    events_.pop_front();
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
    return true;
  }

  bool pending() override {
    {
      std::lock_guard lock(mutex_);
      if (!events_.empty() || !readable_.empty()) return true;
      if (watched_.empty()) return false;
    }
    Event e;
    if (!waitWatched(e, 0)) return false;
    std::lock_guard lock(mutex_);
    readable_.push_back(e.fd);
    return true;
  }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    signal();
  }

  void watch(int fd) override {
    std::lock_guard lock(mutex_);
    if (signal_ < 0) signal_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int w : watched_)
      if (w == fd) return;
    watched_.push_back(fd);
  }

  void unwatch(int fd) override {
    std::lock_guard lock(mutex_);
    std::erase(watched_, fd);
    std::erase(readable_, fd);
  }

  Point pointer() const override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }

 private:
  void signal() {
    cv_.notify_one();
    if (signal_ >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(signal_, &one, sizeof one);
    }
  }

  // Polls the watched descriptors and the signal until one has input, the signal
  // comes (false) or timeoutMs pass (false). Called without the lock held.
  bool waitWatched(Event& e, int timeoutMs) {
    std::vector<pollfd> fds;
    {
      std::lock_guard lock(mutex_);
      fds.push_back({signal_, POLLIN, 0});
      for (int fd : watched_)
        if (std::find(readable_.begin(), readable_.end(), fd) == readable_.end())
          fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        e = Event{};
        e.kind = EventKind::Readable;
        e.fd = fds[i].fd;
        return true;
      }
    }
    uint64_t v;
    [[maybe_unused]] auto n = ::read(signal_, &v, sizeof v);
    return false;
  }

  Point screen_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  bool woken_ = false;
  Point pointer_;
  std::vector<int> watched_;
  std::vector<int> readable_;  // watched descriptors found readable, not yet reported
  int signal_ = -1;            // eventfd, made at the first watch()
};

}  // namespace

std::unique_ptr<Backend> create() { return std::make_unique<Headless>(); }

}  // namespace pm::backend::headless
