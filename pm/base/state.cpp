// The one owner of the platform's state (see state.h): the process's slots and the
// open session. At the end of the process a session that WinTerminate did not end
// (the display went away and the process exits) is torn down first, in the same
// order as WinTerminate tears it down, and then the process's slots.
#include "pm/base/state.h"

namespace pm::base {
namespace {

struct Process {
  Slots<ProcessSlot> slots;
  std::unique_ptr<Session> session;
  unsigned long sessions = 0;

  ~Process() { closeSession(); }
};

// Constant-initialised, so that it is there for the static initialisers of any file.
constinit Process theProcess;

}  // namespace

namespace detail {
constinit Session* openSession = nullptr;
}

Session& openSession() {
  closeSession();
  theProcess.session = std::make_unique<Session>();
  theProcess.session->serial = ++theProcess.sessions;
  detail::openSession = theProcess.session.get();
  return *theProcess.session;
}

void closeSession() {
  if (!theProcess.session) return;
  // Its states go while it is still the open session: their destructors may call
  // into the rooms below them.
  theProcess.session->clear();
  detail::openSession = nullptr;
  theProcess.session.reset();
}

Slots<ProcessSlot>& process() { return theProcess.slots; }

}  // namespace pm::base
