// Drag records (DRAGINFO with its DRAGITEM slots) and the holds on them.
//
// A record is one block: the DRAGINFO header followed by its item slots, so that
// DrgQueryDragitemPtr hands out pointers into it. The manager keeps its own table of
// live records and reaches a record only by looking its address up there; a pointer
// that is not in the table is refused, never dereferenced, and the item count is the
// manager's own, not the header's (which the program can write).
//
// Holds are counted per program. The allocating side holds a new record; each
// DrgAccessDraginfo adds a hold for the side that calls it, each DrgFreeDraginfo
// releases one. Source and target in one program both count against that program:
// a free that leaves holds of the same program behind releases its hold and reports
// PMERR_SOURCE_SAME_AS_TARGET, so that the side that lets go first hears that the
// record lives on for the other; the free that releases the last hold of every
// program destroys the record. Other programs are not taking part yet; when they do,
// each keeps a copy that the manager fills on access, and their holds are counted
// under their own side here.
#pragma once

#include "pm/pmdrag.h"

namespace pm::drag::draginfo {

bool live(const DRAGINFO* info);

// This program's holds on a live record (0 when it is not live).
ULONG holds(const DRAGINFO* info);

// Takes back holds beyond `count` that this program gained since it had `count`:
// the drag loop gives a drag-over notification's access back when its answer
// arrives, so that a target that only looked does not keep the record alive.
void trimHolds(const DRAGINFO* info, ULONG count);

}  // namespace pm::drag::draginfo
