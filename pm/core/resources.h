// Resources of the program file (declared with pmres.h) and the pointers and
// accelerator tables loaded from them. Every loaded pointer and table is a live
// resource ("pointer", "accel") until it is destroyed.
#pragma once

#include <vector>

#include "pm/backend/backend.h"
#include "pm/pmwin.h"

namespace pm::core {

// The image behind a live pointer, valid while the pointer lives; an empty image
// for anything else.
pm::backend::Image pointerImage(HPOINTER hptr);
// The entries of a live accelerator table; null for anything else.
const std::vector<ACCEL>* accelEntries(HACCEL haccel);

// Loading without fault injection, for the platform's own use (frames).
HPOINTER loadPointer(ULONG id);
HACCEL loadAccelTable(ULONG id);
void destroyPointer(HPOINTER hptr);
void destroyAccelTable(HACCEL haccel);

}  // namespace pm::core
