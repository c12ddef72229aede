// Live-resource table behind PmLiveCount / PmLiveReport.
//
// One hash table per kind, so that registering and releasing a resource costs O(1)
// however many are alive, and beside it the sources that count their own resources
// of that kind (each container's records). Reports sort by kind and then by id, so
// that they read the same on every run.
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

struct Kind {
  std::unordered_map<const void*, std::string> entries;
  std::vector<const Source*> sources;

  size_t count() const {
    size_t n = entries.size();
    for (const Source* s : sources) n += s->liveCount();
    return n;
  }
};

// Never destroyed: sources may deregister while other statics go away at exit.
std::map<std::string, Kind, std::less<>>& live() {
  static auto* kinds = new std::map<std::string, Kind, std::less<>>;
  return *kinds;
}

Kind& kindOf(const char* kind) {
  auto& kinds = live();
  auto k = kinds.find(std::string_view(kind));
  if (k == kinds.end()) k = kinds.emplace(kind, Kind{}).first;
  return k->second;
}

}  // namespace

void add(const char* kind, const void* id, std::string what) {
  kindOf(kind).entries[id] = std::move(what);
}

void remove(const char* kind, const void* id) {
  auto& kinds = live();
  auto k = kinds.find(std::string_view(kind));
  if (k != kinds.end()) k->second.entries.erase(id);
}

void addSource(const char* kind, const Source* source) { kindOf(kind).sources.push_back(source); }

void removeSource(const char* kind, const Source* source) {
  auto& sources = kindOf(kind).sources;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

std::string report() {
  std::string out;
  for (const auto& [kind, k] : live()) {
    std::vector<Entry> sorted;
    sorted.reserve(k.entries.size());
    for (const auto& [id, what] : k.entries) sorted.push_back({id, what});
    for (const Source* s : k.sources) s->describe(sorted);
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return std::less<const void*>()(a.id, b.id); });
    for (const Entry& e : sorted) {
      out += kind;
      out += ": ";
      out += e.what;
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
    return k == kinds.end() ? 0 : k->second.count();
  }
  ULONG n = 0;
  for (const auto& entry : kinds) n += entry.second.count();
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
