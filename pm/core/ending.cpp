// The end of a session from outside the program (see ending.h).
#include "pm/core/ending.h"
#include "pm/core/entry.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "pm/backend/backend.h"
#include "pm/backend/stop_signals.h"
#include "pm/base/state.h"
#include "pm/core/loop.h"
#include "pm/pmwin.h"

namespace pm::core {
namespace {

// The process's: the reason outlives WinTerminate.
struct Reason : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Ending;
  Ending why = Ending::None;
  long lastLookMs = -1;  // when PmSessionEnding last looked at the display
};

Reason& reason() { return base::processState<Reason>(); }
Ending& ending() { return reason().why; }
// When PmSessionEnding, which looks at the display now and then, last did so.
long& lastLookMs() { return reason().lastLookMs; }

}  // namespace

void endSession(Ending why) {
  if (why == Ending::None || ending() != Ending::None) return;
  ending() = why;
  const char* program = program_invocation_short_name ? program_invocation_short_name : "pm";
  switch (why) {
    case Ending::DisplayLost:
      std::fprintf(stderr, "%s: lost the connection to the display\n", program);
      break;
    case Ending::Stopped:
    case Ending::None:
      break;
  }
  std::fflush(stderr);
  postQuit();
}

Ending sessionEnding() {
  if (ending() == Ending::None && pm::backend::stop_signals::caught()) endSession(Ending::Stopped);
  return ending();
}
void resetEnding() { ending() = Ending::None; }

}  // namespace pm::core

extern "C" BOOL PmSessionEnding(void) try {
  using namespace pm::core;
  // The display is looked at once every 10 ms at most: a system call, where the call
  // itself reads the coarse clock (no system call). Callers may ask once a line or
  // once a block of megabytes; either way a lost display is seen within 10 ms of work.
  if (!sessionEnded()) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    long ms = static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (lastLookMs() < 0 || ms - lastLookMs() >= 10) {
      lastLookMs() = ms;
      if (pm::backend::current().lost()) endSession(Ending::DisplayLost);
    }
  }
  return sessionEnded();
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

extern "C" BOOL PmDisplayLost(void) try {
  return pm::core::sessionEnding() == pm::core::Ending::DisplayLost;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}
