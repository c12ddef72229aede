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

// Entries of the table's arms, kept beside it so that the check with nothing armed
// is one load and one test, inlined at every caller; 0 in a program that no test
// drives.
extern size_t armedCount;

// The answers while something is armed (fault.cpp).
std::optional<ULONG> shouldFailArmed(std::string_view operation);
bool injectedArmed(std::string_view operation);

// Whether any operation is armed: while none is, asking costs nothing and counts nothing.
inline bool armed() { return __builtin_expect(armedCount != 0, 0); }

// Counts the call and returns the error code to fail with when this call is armed.
inline std::optional<ULONG> shouldFail(std::string_view operation) {
  if (__builtin_expect(armedCount == 0, 1)) return std::nullopt;
  return shouldFailArmed(operation);
}

// For window manager style calls, whose failure is reported through the last error:
// counts the call like shouldFail and, when it is armed, sets the
// last error to the chosen code and answers true.
inline bool injected(std::string_view operation) {
  if (__builtin_expect(armedCount == 0, 1)) return false;
  return injectedArmed(operation);
}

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
