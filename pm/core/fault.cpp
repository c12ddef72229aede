// Fault injection table behind PmFaultSet / PmFaultClear / PmFaultCalls.
//
// The table is the process's: a test arms it before WinInitialize (which can itself
// be made to fail) and reads the call counts after WinTerminate.
//
// Every checked operation of the platform and the program asks here first, so the
// answer for the usual case, nothing armed, is one test of a global count before any
// look-up: calls are counted, and the table consulted, only while at least one
// operation is armed.
#include "pm/core/fault.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pm/base/state.h"
#include "pm/bsedos.h"
#include "pm/core/accounting.h"
#include "pm/core/error.h"
#include "pm/pmtest.h"
#include "pm/pmwin.h"

namespace pm::fault {
namespace {

struct Arm {
  ULONG nth = 0;  // 0: every call fails
  ULONG error = 0;
  ULONG seen = 0;  // calls since armed
};

// The sweep (PmFaultSweep): one count over the calls of every operation.
struct Sweep {
  bool on = false;
  ULONG nth = 0;  // 0: count only
  bool fromOn = false;
  ULONG calls = 0;
  std::vector<std::string> names;  // of every call, while only counting
};

struct Table : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Faults;
  std::map<std::string, Arm, std::less<>> arms;
  std::map<std::string, ULONG, std::less<>> calls;
  Sweep sweep;
  int platformDepth = 0;  // PlatformScopes alive
};

// Calls that give something back are left out of the sweep: when one fails, what
// it would have freed stays alive by definition, which would hide every other leak.
// Each of them has its own failure cases, armed by name.
bool givesBack(std::string_view operation) {
  for (std::string_view name :
       {"DrgFreeDraginfo", "DrgDeleteDraginfoStrHandles", "DrgDeleteStrHandle",
        "DrgFreeDragtransfer", "DosFindClose", "DosDelete"})
    if (operation == name) return true;
  return false;
}

// The error a swept call fails with: a control program call's return code, or the
// window manager's last error.
ULONG sweepError(std::string_view operation) {
  return operation.substr(0, 3) == "Dos" ? ERROR_ACCESS_DENIED : PMERR_INVALID_PARAMETERS;
}

Table& faults() { return base::processState<Table>(); }

}  // namespace

size_t armedCount = 0;

PlatformScope::PlatformScope() { ++faults().platformDepth; }
PlatformScope::~PlatformScope() { --faults().platformDepth; }

std::optional<ULONG> shouldFailArmed(std::string_view operation) {
  Table& t = faults();
  if (t.platformDepth > 0) return std::nullopt;
  if (Sweep& w = t.sweep; w.on && !givesBack(operation)) {
    ++w.calls;
    if (w.nth == 0) w.names.emplace_back(operation);
    if (w.nth != 0 && (w.calls == w.nth || (w.fromOn && w.calls > w.nth)))
      return sweepError(operation);
  }
  auto c = t.calls.find(operation);
  if (c == t.calls.end()) c = t.calls.emplace(std::string(operation), 0).first;
  ++c->second;
  auto a = t.arms.find(operation);
  if (a == t.arms.end()) return std::nullopt;
  Arm& arm = a->second;
  ++arm.seen;
  if (arm.nth == 0 || arm.seen == arm.nth) return arm.error;
  return std::nullopt;
}

bool injectedArmed(std::string_view operation) {
  if (auto code = shouldFailArmed(operation)) {
    pm::core::setLastError(*code);
    return true;
  }
  return false;
}

}  // namespace pm::fault

extern "C" {

void PmFaultSet(PCSZ pszOperation, ULONG ulNth, ULONG ulError) try {
  if (!pszOperation) return;
  auto& arms = pm::fault::faults().arms;
  arms[pszOperation] = {ulNth, ulError, 0};
  pm::fault::armedCount = arms.size() + (pm::fault::faults().sweep.on ? 1 : 0);
} catch (...) {
  pm::core::failedEntry();
}

void PmFaultClear(void) try {
  pm::fault::faults().arms.clear();
  pm::fault::faults().calls.clear();
  pm::fault::faults().sweep = {};
  pm::fault::armedCount = 0;
} catch (...) {
  pm::core::failedEntry();
}

void PmFaultSweep(ULONG ulNth, BOOL fFromOn) try {
  auto& t = pm::fault::faults();
  t.sweep = {true, ulNth, fFromOn != FALSE, 0, {}};
  pm::fault::armedCount = t.arms.size() + 1;
} catch (...) {
  pm::core::failedEntry();
}

ULONG PmFaultSweepCalls(void) { return pm::fault::faults().sweep.calls; }

ULONG PmFaultSweepName(ULONG ulCall, PCH pchName, ULONG cbName) try {
  const auto& names = pm::fault::faults().sweep.names;
  if (ulCall == 0 || ulCall > names.size() || !pchName || cbName == 0) return 0;
  const std::string& name = names[ulCall - 1];
  ULONG cch = std::min<ULONG>(name.size(), cbName - 1);
  std::memcpy(pchName, name.data(), cch);
  pchName[cch] = '\0';
  return cch;
} catch (...) {
  return pm::core::failedEntry<ULONG>(0);
}

BOOL PmFaultArmed(void) try { return pm::fault::armedCount != 0; } catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

ULONG PmFaultCalls(PCSZ pszOperation) try {
  if (!pszOperation) return 0;
  auto& calls = pm::fault::faults().calls;
  auto c = calls.find(std::string_view(pszOperation));
  return c == calls.end() ? 0 : c->second;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

BOOL PmFaultCheck(PCSZ pszOperation, PULONG pulError) try {
  if (__builtin_expect(pm::fault::armedCount == 0, 1) || !pszOperation) return FALSE;
  auto rc = pm::fault::shouldFail(pszOperation);
  if (!rc) return FALSE;
  if (pulError) *pulError = *rc;
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

// A program's blocks are counted alive as kind "memory", so that the tests that
// look for resources left after a run see its own leaks too.
PVOID PmAlloc(size_t cb, PCSZ pszTag) try {
  if (__builtin_expect(pm::fault::armedCount != 0, 0)) {
    std::string op = "malloc:";
    op += pszTag ? pszTag : "";
    if (pm::fault::shouldFail(op)) return nullptr;
  }
  PVOID pv = std::malloc(cb);
  if (!pv) return nullptr;
  try {
    std::string what = "malloc:";
    what += pszTag ? pszTag : "";
    what += ", " + std::to_string(cb) + " bytes";
    pm::accounting::add("memory", pv, std::move(what));
  } catch (...) {
    std::free(pv);
    throw;
  }
  return pv;
} catch (...) {
  return pm::core::failedEntry<PVOID>({});
}

void PmFree(PVOID pv) try {
  if (!pv) return;
  pm::accounting::remove("memory", pv);
  std::free(pv);
} catch (...) {
  pm::core::failedEntry();
}

}  // extern "C"
