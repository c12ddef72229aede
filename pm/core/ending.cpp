// The end of a session from outside the program (see ending.h).
#include "pm/core/ending.h"

#include <cerrno>
#include <cstdio>

#include "pm/backend/backend.h"
#include "pm/core/loop.h"
#include "pm/pmwin.h"

namespace pm::core {
namespace {

Ending& ending() {
  static Ending e = Ending::None;
  return e;
}

}  // namespace

void endSession(Ending why) {
  if (why == Ending::None || ending() != Ending::None) return;
  ending() = why;
  const char* program = program_invocation_short_name ? program_invocation_short_name : "pm";
  switch (why) {
    case Ending::DisplayLost:
      std::fprintf(stderr, "%s: lost the connection to the display\n", program);
      break;
    case Ending::None:
      break;
  }
  std::fflush(stderr);
  postQuit();
}

Ending sessionEnding() { return ending(); }
void resetEnding() { ending() = Ending::None; }

}  // namespace pm::core

extern "C" BOOL PmSessionEnding(void) {
  using namespace pm::core;
  // The display is looked at every 256th call: a system call, where the call itself
  // is a test of one variable.
  static unsigned calls = 0;
  if (!sessionEnded() && ++calls % 256 == 0)
    if (pm::backend::current().lost()) endSession(Ending::DisplayLost);
  return sessionEnded();
}

extern "C" BOOL PmDisplayLost(void) {
  return pm::core::sessionEnding() == pm::core::Ending::DisplayLost;
}
