// Fault injection: lets a test make the Nth call of a named platform operation fail.
//
// Every operation whose failure a program handles asks `shouldFail(name)` first; the
// answer is false unless a test armed that name with PmFaultSet. Arming counts calls
// from the moment it is set, so "the 2nd WinCreateWindow" means the second one after
// PmFaultSet. The table belongs to the process: it outlives sessions. With nothing
// armed the answer costs one test of a global count.
#pragma once

#include <optional>
#include <string_view>

#include "pm/os2def.h"

namespace pm::fault {

// Counts the call and returns the error code to fail with when this call is armed.
std::optional<ULONG> shouldFail(std::string_view operation);

// For window manager style calls, whose failure is reported through the last error:
// counts the call like shouldFail and, when it is armed, sets the
// last error to the chosen code and answers true.
bool injected(std::string_view operation);

// While one lives, the platform is working for itself (a message box
// building its windows): public operations it calls neither count nor fail, so that
// "the 2nd WinCreateWindow" always means the program's second one. Keep it around
// the platform's own calls only, never around a loop that runs program code.
class PlatformScope {
 public:
  PlatformScope();
  ~PlatformScope();
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;
};

}  // namespace pm::fault
