// The stop signals of a session (see stop_signals.h). The handler does only what is
// safe in a signal handler: it stores the signal in a lock-free atomic and writes to
// a non-blocking pipe, keeping errno as it was.
#include "pm/backend/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace pm::backend::stop_signals {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Made once and kept for the life of the process: a handler may still run while a
// session ends, and must never write into a descriptor that was closed and reused.
int pipeEnds[2] = {-1, -1};

struct Saved {
  struct sigaction stop[3];
  struct sigaction fileSize;
  bool installed = false;
};
Saved& saved() {
  static Saved s;
  return s;
}

void onStopSignal(int sig) {
  int savedErrno = errno;
  int none = 0;
  caughtSignal.compare_exchange_strong(none, sig);
  if (pipeEnds[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(pipeEnds[1], &byte, 1);
  }
  errno = savedErrno;
}

void drain() {
  if (pipeEnds[0] < 0) return;
  char buffer[64];
  while (::read(pipeEnds[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void install() {
  Saved& s = saved();
  if (s.installed) return;
  if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    pipeEnds[0] = pipeEnds[1] = -1;
  drain();
  caughtSignal = 0;

  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int i = 0; i < 3; i++) {
    sigaction(kStopSignals[i], nullptr, &s.stop[i]);
    if (s.stop[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &sa, nullptr);
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &s.fileSize);
  s.installed = true;
}

void restore() {
  Saved& s = saved();
  if (!s.installed) return;
  for (int i = 0; i < 3; i++) sigaction(kStopSignals[i], &s.stop[i], nullptr);
  sigaction(SIGXFSZ, &s.fileSize, nullptr);
  s.installed = false;
}

int caught() { return caughtSignal.load(); }
int fd() { return pipeEnds[0]; }

}  // namespace pm::backend::stop_signals
