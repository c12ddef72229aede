// Per-thread last error behind WinGetLastError.
#include "pm/core/error.h"

#include "pm/pmwin.h"

namespace pm::core {
namespace {
thread_local ERRORID lastError = 0;
}

void setLastError(ULONG code) { lastError = MAKEERRORID(SEVERITY_ERROR, code); }
void clearLastError() { lastError = 0; }
ERRORID peekLastError() { return lastError; }
void restoreLastError(ERRORID id) { lastError = id; }

}  // namespace pm::core

extern "C" ERRORID WinGetLastError(HAB) {
  ERRORID e = pm::core::peekLastError();
  pm::core::clearLastError();
  return e;
}
