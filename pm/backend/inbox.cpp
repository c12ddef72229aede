// Injected events and wake-ups of a desktop back end (inbox.h).
#include "pm/backend/inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace pm::backend {

// Pairs a locked queue with an eventfd counter: inject() queues before it signals, so a woken
// reader finds the event. take() leaves the counter alone; the reader calls drain() for that.
Inbox::Inbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Inbox::~Inbox() {
  if (fd_ >= 0) ::close(fd_);
}

void Inbox::inject(const Event& e) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
  }
  wake();
}

void Inbox::wake() {
  if (fd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

bool Inbox::take(Event& e) {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return false;
  e = events_.front();
  events_.pop_front();
  return true;
}

bool Inbox::any() {
  std::lock_guard lock(mutex_);
  return !events_.empty();
}

void Inbox::drain() {
  if (fd_ < 0) return;
  uint64_t v;
  // One read clears the count, so three wakes need one drain; with nothing counted it returns at
  // once.
  [[maybe_unused]] auto n = ::read(fd_, &v, sizeof v);
}

}  // namespace pm::backend
