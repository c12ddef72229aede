// The private folder where the drag manager renders the items it offers to other
// programs as files (a file manager, an upload field): `pm-offers` in the user's
// cache ($XDG_CACHE_HOME, else ~/.cache), mode 0700, on disk rather than in the
// RAM-backed runtime directory, since a table may be large. Each drag that offers
// files has a folder of its own in it, made when the drag starts and marked as
// this run's (run_mark.h).
//
// The files stay until the session ends, since the program that took them may copy
// them later; then this run's folders go, and with them the leftovers of runs that
// are over (a run that was killed cannot clean up). Nothing that is not marked as
// ours is removed, and no link is followed.
#pragma once

#include <string>

namespace pm::drag::desktop {

// A new, empty folder for one drag's files; empty when none can be made.
std::string newDragFolder();
// Removes a folder newDragFolder made when nothing was put into it.
void dropEmptyFolder(const std::string& folder);

// At the session's start: its end removes the folders (session state).
void startFolders();

}  // namespace pm::drag::desktop
