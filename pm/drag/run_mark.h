// The mark of this run on the files the drag manager makes outside the program's
// folder, in the private directories of link.h (the endpoint's socket, the files a
// rendering for another program goes through), and the removal of those that a run
// which is over left behind (a copy that was killed cannot remove its own).
//
// The mark is part of the name, "pm-drag-MARK-..." or "pm-render-MARK-...", where
// MARK is "PID-STARTTIME-BOOT": the process id, its start time in clock ticks after
// boot, and the first 8 hex digits of the kernel's boot id. A name can carry it on
// every file system and for a socket, which has no extended attributes. Only our own
// user can make names in those directories. A run is over when the machine was
// booted since, or no process with that id and start time is alive.
#pragma once

#include <string>

namespace pm::drag::run_mark {

// This run's mark; empty when /proc cannot tell it (then nothing made is marked,
// and such names are never removed by a later run).
const std::string& mine();

// Whether the name (a leaf) carries the mark of a run that is over.
bool ofRunThatIsOver(const std::string& leaf);

// Removes, from the directory, the sockets ("pm-drag-") and regular files
// ("pm-render-") of our user whose marks name runs that are over.
void removeLeftovers(const std::string& dir);

}  // namespace pm::drag::run_mark
