// Live-resource table behind PmLiveCount / PmLiveReport.
//
// One hash table per kind, so that registering and releasing a resource costs O(1)
// however many are alive (a container of 100,000 records registers each one). Reports
// sort by kind and then by id, so that they read the same on every run.
//
// The table is the session's. What is still in it when the session ends (after the
// core released its windows, queue and resources: the program's leaks) moves to the
// process's leftovers, which count on: a test reads them after WinTerminate.
#include "pm/core/accounting.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pm/base/state.h"
#include "pm/pmtest.h"

namespace pm::accounting {
namespace {

using Kind = std::unordered_map<const void*, std::string>;

// Sorted by id, for reports.
std::vector<const std::string*> sorted(const Kind& entries) {
  std::vector<std::pair<const void*, const std::string*>> byId;
  byId.reserve(entries.size());
  for (const auto& [id, what] : entries) byId.emplace_back(id, &what);
  std::sort(byId.begin(), byId.end());
  std::vector<const std::string*> out;
  out.reserve(byId.size());
  for (const auto& entry : byId) out.push_back(entry.second);
  return out;
}

struct Leftovers : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Leftovers;
  std::map<std::string, std::vector<std::string>, std::less<>> kinds;
};

struct Live : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Accounting;
  std::map<std::string, Kind, std::less<>> kinds;

  ~Live() override {
    auto& left = base::processState<Leftovers>().kinds;
    for (const auto& [kind, entries] : kinds) {
      if (entries.empty()) continue;
      auto& lines = left[kind];
      for (const std::string* what : sorted(entries)) lines.push_back(*what);
    }
  }
};

Live* live() { return base::sessionState<Live>(); }

const auto& leftovers() { return base::processState<Leftovers>().kinds; }

}  // namespace

void add(const char* kind, const void* id, std::string what) {
  Live* l = live();
  if (!l) return;
  auto k = l->kinds.find(std::string_view(kind));
  if (k == l->kinds.end()) k = l->kinds.emplace(kind, Kind{}).first;
  k->second[id] = std::move(what);
}

void remove(const char* kind, const void* id) {
  Live* l = live();
  if (!l) return;
  auto k = l->kinds.find(std::string_view(kind));
  if (k != l->kinds.end()) k->second.erase(id);
}

std::string report() {
  std::map<std::string_view, std::vector<const std::string*>> lines;
  for (const auto& [kind, whats] : leftovers())
    for (const std::string& what : whats) lines[kind].push_back(&what);
  if (Live* l = live())
    for (const auto& [kind, entries] : l->kinds)
      for (const std::string* what : sorted(entries)) lines[kind].push_back(what);
  std::string out;
  for (const auto& [kind, whats] : lines) {
    for (const std::string* what : whats) {
      out += kind;
      out += ": ";
      out += *what;
      out += '\n';
    }
  }
  return out;
}

}  // namespace pm::accounting

using namespace pm::accounting;

extern "C" {

ULONG PmLiveCount(PCSZ pszKind) {
  ULONG n = 0;
  const auto& left = leftovers();
  const Live* l = live();
  if (pszKind) {
    auto k = left.find(std::string_view(pszKind));
    if (k != left.end()) n += k->second.size();
    if (l) {
      auto e = l->kinds.find(std::string_view(pszKind));
      if (e != l->kinds.end()) n += e->second.size();
    }
    return n;
  }
  for (const auto& entry : left) n += entry.second.size();
  if (l)
    for (const auto& entry : l->kinds) n += entry.second.size();
  return n;
}

ULONG PmLiveReport(PCH pchBuffer, ULONG cbBuffer) {
  std::string text = report();
  if (pchBuffer && cbBuffer > 0) {
    size_t n = std::min<size_t>(text.size(), cbBuffer - 1);
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
  }
  return PmLiveCount(nullptr);
}

}  // extern "C"
