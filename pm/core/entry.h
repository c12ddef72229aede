// No C++ exception crosses the platform's C interface.
//
// Every function of include/pm is defined as a function-try-block whose handler
// answers through failedEntry: the call fails as the interface says a failed call
// does, with a null handle, FALSE or 0 (MBID_ERROR for a message box), and sets the
// last error: PMERR_INSUFFICIENT_MEMORY when an allocation failed (std::bad_alloc),
// PMERR_INVALID_PARAMETERS for anything else. A control program call returns
// ERROR_NOT_ENOUGH_MEMORY (or ERROR_INVALID_PARAMETER) instead.
#pragma once

#include "pm/os2def.h"

namespace pm::core {

// Sets the last error from the exception being handled; call it from a handler only.
void failedEntry() noexcept;
template <typename T>
T failedEntry(T failed) noexcept {
  failedEntry();
  return failed;
}
// The return code of a control program call for the exception being handled.
APIRET failedDosEntry() noexcept;

}  // namespace pm::core
