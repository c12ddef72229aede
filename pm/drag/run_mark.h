// The mark that tells which run of the program made a file or folder the platform
// keeps outside the program's own folder, so that a later run can remove what a
// killed one left behind and nothing else.
//
// The mark is the extended attribute user.pm.run: "PID STARTTIME BOOTID INODE" (the
// process id, its start time in clock ticks after boot, the kernel's boot id, the
// marked inode). A mark names a run that is over when the machine was booted since,
// or no process with that id and start time is alive; a mark whose inode is not the
// inode it is found on was copied, and names nothing. Where the file system keeps
// no extended attributes nothing is marked, and nothing is ever taken as a leftover.
#pragma once

namespace pm::drag::mark {

// Marks the open file or folder `fd` as this run's; false when it cannot.
bool set(int fd);

enum class Owner { ThisRun, FinishedRun, Other };
// Whose the file or folder `fd` is by its mark; Other when it has none, or one of a
// run that may still be going.
Owner of(int fd);

}  // namespace pm::drag::mark
