// The last error behind WinGetLastError. It belongs to the process, not to a
// session: WinInitialize's own failure is read when no session is open.
#include "pm/core/error.h"
#include "pm/core/entry.h"

#include "pm/base/state.h"
#include "pm/pmwin.h"

namespace pm::core {
namespace {

struct LastError : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::LastError;
  ERRORID id = 0;
};

ERRORID& lastError() { return base::processState<LastError>().id; }

}  // namespace

void setLastError(ULONG code) { lastError() = MAKEERRORID(SEVERITY_ERROR, code); }
void clearLastError() { lastError() = 0; }
ERRORID peekLastError() { return lastError(); }
void restoreLastError(ERRORID id) { lastError() = id; }

}  // namespace pm::core

extern "C" ERRORID WinGetLastError(HAB) try {
  ERRORID e = pm::core::peekLastError();
  pm::core::clearLastError();
  return e;
} catch (...) {
  return pm::core::failedEntry<ERRORID>({});
}
