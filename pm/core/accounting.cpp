// Live-resource table behind PmLiveCount / PmLiveReport.
//
// One hash table per kind, so that registering and releasing a resource costs O(1)
// however many are alive (a container of 100,000 records registers each one). Reports
// sort by kind and then by id, so that they read the same on every run.
#include "pm/core/accounting.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pm/pmtest.h"

namespace pm::accounting {
namespace {

using Kind = std::unordered_map<const void*, std::string>;

std::map<std::string, Kind, std::less<>>& live() {
  static auto& s = *new std::map<std::string, Kind, std::less<>>();
  return s;
}

}  // namespace

void add(const char* kind, const void* id, std::string what) {
  auto& kinds = live();
  auto k = kinds.find(std::string_view(kind));
  if (k == kinds.end()) k = kinds.emplace(kind, Kind{}).first;
  k->second[id] = std::move(what);
}

void remove(const char* kind, const void* id) {
  auto& kinds = live();
  auto k = kinds.find(std::string_view(kind));
  if (k != kinds.end()) k->second.erase(id);
}

std::string report() {
  std::string out;
  for (const auto& [kind, entries] : live()) {
    std::vector<std::pair<const void*, const std::string*>> sorted;
    sorted.reserve(entries.size());
    for (const auto& [id, what] : entries) sorted.emplace_back(id, &what);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [id, what] : sorted) {
      out += kind;
      out += ": ";
      out += *what;
      out += '\n';
    }
  }
  return out;
}

}  // namespace pm::accounting

extern "C" {

ULONG PmLiveCount(PCSZ pszKind) {
  const auto& kinds = pm::accounting::live();
  if (pszKind) {
    auto k = kinds.find(std::string_view(pszKind));
    return k == kinds.end() ? 0 : k->second.size();
  }
  ULONG n = 0;
  for (const auto& entry : kinds) n += entry.second.size();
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
