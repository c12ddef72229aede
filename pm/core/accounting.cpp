// Live-resource table behind PmLiveCount / PmLiveReport.
#include "pm/core/accounting.h"

#include <cstring>
#include <map>
#include <utility>

#include "pm/pmtest.h"

namespace pm::accounting {
namespace {

using Key = std::pair<std::string, const void*>;

std::map<Key, std::string>& live() {
  static std::map<Key, std::string> m;
  return m;
}

}  // namespace

void add(const char* kind, const void* id, std::string what) {
  live()[{kind, id}] = std::move(what);
}

void remove(const char* kind, const void* id) { live().erase({kind, id}); }

std::string report() {
  std::string out;
  for (const auto& [key, what] : live()) {
    out += key.first;
    out += ": ";
    out += what;
    out += '\n';
  }
  return out;
}

}  // namespace pm::accounting

extern "C" {

ULONG PmLiveCount(PCSZ pszKind) {
  ULONG n = 0;
  for (const auto& entry : pm::accounting::live())
    if (!pszKind || entry.first.first == pszKind) ++n;
  return n;
}

ULONG PmLiveReport(PCH pchBuffer, ULONG cbBuffer) {
  std::string text = pm::accounting::report();
  if (pchBuffer && cbBuffer > 0) {
    size_t n = std::min<size_t>(text.size(), cbBuffer - 1);
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
  }
  return PmLiveCount(nullptr);
}

}  // extern "C"
