// A drag's one item saved as a file where another program's window asked for it
// (direct save), rendered by the item's own source through the ordinary rendering
// conversation.
//
// The drag manager stands in for the target: it creates the file in the asked-for
// folder (save_location.h), names a private empty file of its own in a DM_RENDER to
// the item's source, waits (dispatching) for DM_RENDERCOMPLETE, copies what the
// source wrote into the new file and ends the item with DM_ENDCONVERSATION. So the
// source renders exactly as for a drop on one of its own windows, and never opens a
// path the other program chose.
#pragma once

#include <string>

#include "pm/pmdrag.h"

namespace pm::drag::desktop {

// The leaf name a drag offers to other programs' windows: a drag of exactly one
// item, named after the item's target name (its source name when that is empty).
// Empty: nothing is offered.
std::string offeredLeaf(PDRAGINFO info);

enum class Result {
  Refused,  // the location or the file failed before the source was asked: nothing ran
  Exists,   // a file of that name is there already: nothing ran
  Saved,    // the conversation ran and the whole file is there
  Failed,   // the conversation ran and nothing of ours is left
};

Result saveAt(PDRAGINFO info, const std::string& leaf, const std::string& location);

// Tells the user, in one message box owned by the source's window, that the file is
// there already.
void tellExists(HWND source, const std::string& leaf);

}  // namespace pm::drag::desktop
