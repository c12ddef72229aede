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

#include <cstdlib>
#include <map>
#include <string>

#include "pm/base/state.h"
#include "pm/core/error.h"
#include "pm/pmtest.h"

namespace pm::fault {
namespace {

struct Arm {
  ULONG nth = 0;  // 0: every call fails
  ULONG error = 0;
  ULONG seen = 0;  // calls since armed
};

struct Table : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Faults;
  std::map<std::string, Arm, std::less<>> arms;
  std::map<std::string, ULONG, std::less<>> calls;
  int platformDepth = 0;  // PlatformScopes alive
};

Table& faults() { return base::processState<Table>(); }

}  // namespace

size_t armedCount = 0;

PlatformScope::PlatformScope() { ++faults().platformDepth; }
PlatformScope::~PlatformScope() { --faults().platformDepth; }

std::optional<ULONG> shouldFailArmed(std::string_view operation) {
  Table& t = faults();
  if (t.platformDepth > 0) return std::nullopt;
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
  pm::fault::armedCount = arms.size();
} catch (...) {
  pm::core::failedEntry();
}

void PmFaultClear(void) try {
  pm::fault::faults().arms.clear();
  pm::fault::faults().calls.clear();
  pm::fault::armedCount = 0;
} catch (...) {
  pm::core::failedEntry();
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

PVOID PmAlloc(size_t cb, PCSZ pszTag) try {
  if (__builtin_expect(pm::fault::armedCount == 0, 1)) return std::malloc(cb);
  std::string op = "malloc:";
  op += pszTag ? pszTag : "";
  if (pm::fault::shouldFail(op)) return nullptr;
  return std::malloc(cb);
} catch (...) {
  return pm::core::failedEntry<PVOID>({});
}

void PmFree(PVOID pv) try { std::free(pv); } catch (...) {
  pm::core::failedEntry();
}

}  // extern "C"
