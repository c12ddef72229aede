// The mark that tells which run of the program made a file or folder the platform
// keeps outside the program's own folder, so that a later run can remove what a
// killed one left behind and nothing else.
//
// A run is told by its process id, that process's start time in clock ticks after
// boot, and the kernel's boot id. It is over when the machine was booted since, or
// no process with that id and start time is alive.
//
// Two ways to carry the mark:
// - In an extended attribute, user.pm.run: "PID STARTTIME BOOTID INODE" (the marked
//   inode too: a mark found on another inode was copied, and names nothing). For the
//   folders of files offered to other programs. Where the file system keeps no
//   extended attributes nothing is marked, and nothing is ever taken as a leftover.
// - In the name, "pm-drag-MARK-..." or "pm-render-MARK-...", MARK being
//   "PID-STARTTIME-BOOT" with the first 8 hex digits of the boot id. For the drag
//   manager's socket (a socket keeps no extended attributes) and the names its
//   renderings for other programs go through, in the private directories of link.h,
//   where only our own user can make names.
#pragma once

#include <string>

namespace pm::drag::mark {

// Marks the open file or folder `fd` as this run's; false when it cannot.
bool set(int fd);

enum class Owner { ThisRun, FinishedRun, Other };
// Whose the file or folder `fd` is by its mark; Other when it has none, or one of a
// run that may still be going.
Owner of(int fd);

// This run's mark for a name; empty when /proc cannot tell it (then nothing made is
// marked, and such names are never removed by a later run).
const std::string& inName();

// Whether the name (a leaf) carries the mark of a run that is over.
bool nameOfRunThatIsOver(const std::string& leaf);

// Removes, from the directory, the sockets ("pm-drag-") and regular files
// ("pm-render-") of our user whose names carry the marks of runs that are over.
void removeLeftovers(const std::string& dir);

}  // namespace pm::drag::mark
