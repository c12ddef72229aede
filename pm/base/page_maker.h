// Fresh memory's pages made ahead of their first use, on a thread of the process's
// own.
//
// The kernel fills every page of fresh anonymous memory with zeros at its first
// touch; for a store that fills hundreds of megabytes (a container's records, a list
// box's lines) that is a large part of the time it takes. A store that has just
// mapped memory it will fill from the start asks for the pages further on to be made
// now, and goes on working while one thread of the process makes them (the kernel's
// MADV_POPULATE_WRITE: the pages are made as a write would make them, and nothing is
// written). A page the store reaches first it makes itself, as without this; either
// way the page is made once and what was written to it stays. Nothing else runs on
// that thread: the platform itself stays on one.
//
// Before the memory is given back, its owner says so (forget), so that no page of it
// is being made when it goes, nor made after.
#pragma once

#include <cstddef>

namespace pm::base::pages {

// Asks for the pages of [p, p + n) to be made in the background, in order from p.
// Only advice: without the thread or the kernel's help nothing happens.
void makeAhead(void* p, size_t n);

// Withdraws what is asked for [p, p + n), waiting while a part of it is being made.
void forget(const void* p, size_t n);

}  // namespace pm::base::pages
