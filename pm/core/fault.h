// Fault injection: lets a test make the Nth call of a named platform operation fail.
//
// Every operation whose failure a program handles asks `shouldFail(name)` first; the
// answer is false unless a test armed that name with PmFaultSet. Arming counts calls
// from the moment it is set, so "the 2nd WinCreateWindow" means the second one after
// PmFaultSet. Not thread-safe: the platform runs on one thread.
#pragma once

#include <optional>
#include <string_view>

#include "pm/os2def.h"

namespace pm::fault {

// Counts the call and returns the error code to fail with when this call is armed.
std::optional<ULONG> shouldFail(std::string_view operation);

}  // namespace pm::fault
