// Live-resource table behind PmLiveCount / PmLiveReport.
//
// One hash table per kind, so that registering and releasing a resource costs O(1)
// however many are alive, and beside it the sources that count their own resources
// of that kind (each container's records). Reports sort by kind and then by id, so
// that they read the same on every run.
//
// The table is the session's. What is still in it when the session ends (after the
// core released its windows, queue and resources, and the controls their records:
// the program's leaks) moves to the process's leftovers, which count on: a test reads
// them after WinTerminate.
#include "pm/core/accounting.h"
#include "pm/core/entry.h"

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

struct Kind {
  std::unordered_map<const void*, std::string> entries;
  std::vector<const Source*> sources;

  size_t count() const {
    size_t n = entries.size();
    for (const Source* s : sources) n += s->liveCount();
    return n;
  }

  // Every live resource of the kind, sorted by id.
  std::vector<Entry> sorted() const {
    std::vector<Entry> out;
    out.reserve(entries.size());
    for (const auto& [id, what] : entries) out.push_back({id, what});
    for (const Source* s : sources) s->describe(out);
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return std::less<const void*>()(a.id, b.id); });
    return out;
  }
};

struct Leftovers : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Leftovers;
  std::map<std::string, std::vector<std::string>, std::less<>> kinds;
};

struct Live : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Accounting;
  std::map<std::string, Kind, std::less<>> kinds;

  ~Live() override {
    auto& left = base::processState<Leftovers>().kinds;
    for (const auto& [kind, k] : kinds) {
      if (k.count() == 0) continue;
      auto& lines = left[kind];
      for (Entry& e : k.sorted()) lines.push_back(std::move(e.what));
    }
  }
};

// The open session's table; null without a session.
Live* live() { return base::sessionState<Live>(); }

const auto& leftovers() { return base::processState<Leftovers>().kinds; }

Kind* kindOf(const char* kind) {
  Live* l = live();
  if (!l) return nullptr;
  auto k = l->kinds.find(std::string_view(kind));
  if (k == l->kinds.end()) k = l->kinds.emplace(kind, Kind{}).first;
  return &k->second;
}

}  // namespace

void add(const char* kind, const void* id, std::string what) {
  if (Kind* k = kindOf(kind)) k->entries[id] = std::move(what);
}

void remove(const char* kind, const void* id) {
  if (Kind* k = kindOf(kind)) k->entries.erase(id);
}

void addSource(const char* kind, const Source* source) {
  if (Kind* k = kindOf(kind)) k->sources.push_back(source);
}

void removeSource(const char* kind, const Source* source) {
  if (Kind* k = kindOf(kind))
    k->sources.erase(std::remove(k->sources.begin(), k->sources.end(), source), k->sources.end());
}

std::string report() {
  std::map<std::string_view, std::vector<std::string>> lines;
  for (const auto& [kind, whats] : leftovers()) lines[kind] = whats;
  if (Live* l = live())
    for (const auto& [kind, k] : l->kinds)
      for (Entry& e : k.sorted()) lines[kind].push_back(std::move(e.what));
  std::string out;
  for (const auto& [kind, whats] : lines) {
    for (const std::string& what : whats) {
      out += kind;
      out += ": ";
      out += what;
      out += '\n';
    }
  }
  return out;
}

}  // namespace pm::accounting

using namespace pm::accounting;

extern "C" {

ULONG PmLiveCount(PCSZ pszKind) try {
  ULONG n = 0;
  const auto& left = leftovers();
  const Live* l = live();
  if (pszKind) {
    auto k = left.find(std::string_view(pszKind));
    if (k != left.end()) n += k->second.size();
    if (l) {
      auto e = l->kinds.find(std::string_view(pszKind));
      if (e != l->kinds.end()) n += e->second.count();
    }
    return n;
  }
  for (const auto& entry : left) n += entry.second.size();
  if (l)
    for (const auto& entry : l->kinds) n += entry.second.count();
  return n;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

ULONG PmLiveReport(PCH pchBuffer, ULONG cbBuffer) try {
  std::string text = report();
  if (pchBuffer && cbBuffer > 0) {
    size_t n = std::min<size_t>(text.size(), cbBuffer - 1);
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
  }
  return PmLiveCount(nullptr);
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

}  // extern "C"
