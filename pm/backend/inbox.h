// What other threads hand a desktop back end: events injected by the script and the
// tests, and wake-ups (a posted message, a stop). Both end the back end's wait
// through one eventfd (fd()), which the wait watches beside its connection; the
// events wait in a queue of their own, taken before anything the display server
// sends.
#pragma once

#include <deque>
#include <mutex>

#include "pm/backend/backend.h"

namespace pm::backend {

class Inbox {
 public:
  Inbox();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // From any thread: queues the event, then wakes the wait.
  void inject(const Event& e);
  // From any thread: ends the wait without an event.
  void wake();

  // The oldest injected event; false when there is none.
  bool take(Event& e);
  bool any();

  // The descriptor to watch (-1 when none could be made: nothing wakes the wait).
  int fd() const { return fd_; }
  // Reads away the wake-ups counted so far, once the wait saw fd() readable.
  void drain();

 private:
  std::mutex mutex_;
  std::deque<Event> events_;
  int fd_ = -1;
};

}  // namespace pm::backend
