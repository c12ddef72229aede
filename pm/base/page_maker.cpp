// Pages made ahead on a thread of their own (see page_maker.h).
#include "pm/base/page_maker.h"

#include <sys/mman.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace pm::base::pages {
namespace {

// Made a step at a time, so that forget never waits for more than one step.
constexpr size_t kStep = 2 << 20;

struct Range {
  char* p;
  size_t n;
  bool overlaps(const char* q, size_t m) const { return p < q + m && q < p + n; }
};

class Maker {
 public:
  void ask(char* p, size_t n) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      try {
        std::thread([this] { run(); }).detach();
        running_ = true;
      } catch (...) {
      }
    }
    if (!running_) return;
    asked_.push_back({p, n});
    wake_.notify_one();
  }

  void forget(const char* p, size_t n) {
    std::unique_lock lock(mutex_);
    if (!running_) return;
    for (auto it = asked_.begin(); it != asked_.end();) {
      if (!it->overlaps(p, n)) {
        ++it;
        continue;
      }
      // Only what lies outside the range stays asked for.
      const Range r = *it;
      it = asked_.erase(it);
      if (r.p < p) it = std::next(asked_.insert(it, {r.p, static_cast<size_t>(p - r.p)}));
      if (r.p + r.n > p + n)
        it = std::next(asked_.insert(
            it, {const_cast<char*>(p + n), static_cast<size_t>(r.p + r.n - (p + n))}));
    }
    stepDone_.wait(lock, [&] { return !making_ || !step_.overlaps(p, n); });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !asked_.empty(); });
      Range& next = asked_.front();
      const size_t n = next.n < kStep ? next.n : kStep;
      step_ = {next.p, n};
      next.p += n;
      next.n -= n;
      if (next.n == 0) asked_.pop_front();
      making_ = true;
      lock.unlock();
      // Fails harmlessly on an old kernel or when memory is short: the owner's
      // first touch makes the page then.
      madvise(step_.p, step_.n, MADV_POPULATE_WRITE);
      lock.lock();
      making_ = false;
      stepDone_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable stepDone_;
  std::deque<Range> asked_;
  Range step_{nullptr, 0};
  bool making_ = false;
  bool started_ = false;
  bool running_ = false;
};

// The process's one maker; never destroyed, since its thread may outlive every
// destructor that runs at exit.
Maker& maker() {
  static Maker* m = new Maker;
  return *m;
}

char* pageStart(const void* p) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<char*>(a - a % 4096);
}

}  // namespace

void makeAhead(void* p, size_t n) {
  if (!p || n == 0) return;
  // Whole pages only: the first one is rounded down to its start, which lies in the
  // same mapping as p.
  char* start = pageStart(p);
  maker().ask(start, n + static_cast<size_t>(static_cast<char*>(p) - start));
}

void forget(const void* p, size_t n) {
  if (!p || n == 0) return;
  const char* start = pageStart(p);
  maker().forget(start, n + static_cast<size_t>(static_cast<const char*>(p) - start));
}

}  // namespace pm::base::pages
