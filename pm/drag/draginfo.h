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
// program destroys the record.
//
// Another program's drag reaches this program as a copy (remote.h): a record made by
// the manager with no hold of this program and its item slots empty until the first
// DrgAccessDraginfo fills them. When this program lets go of a record, copy or
// original, the remote side is asked whether a peer still needs it (a copy whose
// drag still runs, an original a peer holds); such a record stays, and the free
// answers TRUE, since the other side is another program.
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

// A copy of another program's record with `count` item slots, held by no side yet.
PDRAGINFO allocCopy(ULONG count);
// The item slots of a live record; null when it is not one.
DRAGITEM* slots(const DRAGINFO* info);
ULONG itemCount(const DRAGINFO* info);
// Ends a live record whatever holds it has left.
void destroy(const DRAGINFO* info);

}  // namespace pm::drag::draginfo
