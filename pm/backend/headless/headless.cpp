// Headless back end: an event queue guarded by a mutex, so that nextEvent can wait
// on a condition variable and wake() (a posted message) or inject() from any thread
// ends the wait.
#include "pm/backend/headless/headless.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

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

  const char* name() const override { return "headless"; }
  Point screenSize() const override { return screen_; }

  void inject(const Event& e) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    cv_.notify_one();
  }

  bool nextEvent(Event& e, int timeoutMs) override {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !events_.empty() || woken_; };
    if (timeoutMs < 0)
      cv_.wait(lock, ready);
    else if (timeoutMs > 0)
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    woken_ = false;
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
    std::lock_guard lock(mutex_);
    return !events_.empty();
  }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    cv_.notify_one();
  }

  Point pointer() const override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }

 private:
  Point screen_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  bool woken_ = false;
  Point pointer_;
};

}  // namespace

std::unique_ptr<Backend> create() { return std::make_unique<Headless>(); }

}  // namespace pm::backend::headless
