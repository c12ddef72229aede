// The answer of a platform call that met an exception (see entry.h).
#include "pm/core/entry.h"

#include <new>

#include "pm/bsedos.h"
#include "pm/core/error.h"
#include "pm/pmwin.h"

namespace pm::core {
namespace {

bool outOfMemory() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void failedEntry() noexcept {
  setLastError(outOfMemory() ? PMERR_INSUFFICIENT_MEMORY : PMERR_INVALID_PARAMETERS);
}

APIRET failedDosEntry() noexcept {
  return outOfMemory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER;
}

}  // namespace pm::core
