// Resources of the program file (declared with pmres.h) and the pointers and
// accelerator tables loaded from them. Every loaded pointer and table is a live
// resource ("pointer", "accel") until it is destroyed.
#pragma once

#include <vector>

#include "pm/backend/backend.h"
#include "pm/pmwin.h"

namespace pm::core {

// The image behind a live pointer made for `wanted` pixels, valid while the pointer
// lives: the smallest one at least that wide, else the widest (a resource may carry
// several sizes; 0 asks for the smallest). An empty image for anything else.
pm::backend::Image pointerImage(HPOINTER hptr, long wanted = 0);
// Every image of a live pointer, smallest first.
std::vector<pm::backend::Image> pointerImages(HPOINTER hptr);
// The entries of a live accelerator table; null for anything else.
const std::vector<ACCEL>* accelEntries(HACCEL haccel);

// Loading without fault injection, for the platform's own use (frames).
HPOINTER loadPointer(ULONG id);
HACCEL loadAccelTable(ULONG id);
void destroyPointer(HPOINTER hptr);
void destroyAccelTable(HACCEL haccel);

}  // namespace pm::core
