// Resource accounting: every live window, record, pointer, accelerator table, drag
// record, transfer and string handle is registered here while it exists, so that a
// test (PmLiveCount) or a person (PM_LEAKS=1 at WinTerminate) can see what was not
// given back.
#pragma once

#include <string>

namespace pm::accounting {

// `kind` is one of the names PmLiveCount takes; `id` identifies the resource within
// its kind (a handle or an address); `what` is a readable description for reports.
void add(const char* kind, const void* id, std::string what);
void remove(const char* kind, const void* id);

// The report PmLiveReport writes: one line per live resource.
std::string report();

}  // namespace pm::accounting
