// Fault injection table behind PmFaultSet / PmFaultClear / PmFaultCalls.
//
// Every checked operation of the platform and the program asks here first, so the
// answer for the usual case, nothing armed, is one test of a global count before any
// look-up: calls are counted, and the table consulted, only while at least one
// operation is armed.
#include "pm/core/fault.h"

#include <cstdlib>
#include <map>
#include <string>

#include "pm/core/error.h"
#include "pm/pmtest.h"

namespace pm::fault {
namespace {

struct Arm {
  ULONG nth = 0;  // 0: every call fails
  ULONG error = 0;
  ULONG seen = 0;  // calls since armed
};

struct Table {
  std::map<std::string, Arm, std::less<>> arms;
  std::map<std::string, ULONG, std::less<>> calls;
};

Table& table() {
  static Table t;
  return t;
}

// Entries of table().arms; 0 in a program that no test drives.
size_t armedCount = 0;

thread_local int platformDepth = 0;

}  // namespace

PlatformScope::PlatformScope() { ++platformDepth; }
PlatformScope::~PlatformScope() { --platformDepth; }

std::optional<ULONG> shouldFail(std::string_view operation) {
  if (__builtin_expect(armedCount == 0, 1)) return std::nullopt;
  if (platformDepth > 0) return std::nullopt;
  Table& t = table();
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

bool injected(std::string_view operation) {
  if (auto code = shouldFail(operation)) {
    pm::core::setLastError(*code);
    return true;
  }
  return false;
}

}  // namespace pm::fault

extern "C" {

void PmFaultSet(PCSZ pszOperation, ULONG ulNth, ULONG ulError) {
  if (!pszOperation) return;
  auto& arms = pm::fault::table().arms;
  arms[pszOperation] = {ulNth, ulError, 0};
  pm::fault::armedCount = arms.size();
}

void PmFaultClear(void) {
  pm::fault::table().arms.clear();
  pm::fault::table().calls.clear();
  pm::fault::armedCount = 0;
}

BOOL PmFaultArmed(void) { return pm::fault::armedCount != 0; }

ULONG PmFaultCalls(PCSZ pszOperation) {
  if (!pszOperation) return 0;
  auto& calls = pm::fault::table().calls;
  auto c = calls.find(std::string_view(pszOperation));
  return c == calls.end() ? 0 : c->second;
}

BOOL PmFaultCheck(PCSZ pszOperation, PULONG pulError) {
  if (__builtin_expect(pm::fault::armedCount == 0, 1) || !pszOperation) return FALSE;
  auto rc = pm::fault::shouldFail(pszOperation);
  if (!rc) return FALSE;
  if (pulError) *pulError = *rc;
  return TRUE;
}

PVOID PmAlloc(size_t cb, PCSZ pszTag) {
  if (__builtin_expect(pm::fault::armedCount == 0, 1)) return std::malloc(cb);
  std::string op = "malloc:";
  op += pszTag ? pszTag : "";
  if (pm::fault::shouldFail(op)) return nullptr;
  return std::malloc(cb);
}

void PmFree(PVOID pv) { std::free(pv); }

}  // extern "C"
