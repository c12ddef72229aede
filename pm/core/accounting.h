// Resource accounting: every live window, record, pointer, accelerator table, drag
// record, transfer and string handle is registered here while it exists, so that a
// test (PmLiveCount) or a person (PM_LEAKS=1 at WinTerminate) can see what was not
// given back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pm::accounting {

// `kind` is one of the names PmLiveCount takes; `id` identifies the resource within
// its kind (a handle or an address); `what` is a readable description for reports.
void add(const char* kind, const void* id, std::string what);
void remove(const char* kind, const void* id);

// Resources that their owner counts itself, so that a resource there may be many of
// (a container's records) costs no entry here: the owner registers as a source of
// its kind for as long as it holds any.
struct Entry {
  const void* id;
  std::string what;
};

class Source {
 public:
  virtual size_t liveCount() const = 0;
  // Appends one entry per live resource.
  virtual void describe(std::vector<Entry>& out) const = 0;

 protected:
  ~Source() = default;
};

void addSource(const char* kind, const Source* source);
void removeSource(const char* kind, const Source* source);

// The report PmLiveReport writes: one line per live resource.
std::string report();

}  // namespace pm::accounting
