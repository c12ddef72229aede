// How a drag manager call fails: it sets the last error and returns
// its failure value (FALSE, 0 or null). Every public call first asks the fault table
// whether a test wants this call to fail, and then fails exactly as a real failure
// would, with the code the test chose and without doing any of its work.
#pragma once

#include <string_view>

#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/os2def.h"

namespace pm::drag {

// Sets the last error to `code` and gives back `result`, the call's failure value:
// `return fail(PMERR_INVALID_PARAMETERS, FALSE);`.
template <typename T>
T fail(ULONG code, T result) {
  pm::core::setLastError(code);
  return result;
}

// True when the fault table makes this call of `operation` fail; the error it chose
// is then already set.
inline bool injectedFailure(std::string_view operation) { return pm::fault::injected(operation); }

}  // namespace pm::drag
