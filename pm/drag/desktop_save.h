// A drag's one item saved as a file where another program's window asked for it
// (direct save), rendered by the item's own source (desktop_render.h).
//
// The drag manager creates the file in the asked-for folder (save_location.h) and
// names it to the source through the folder it holds open (/proc/self/fd/DIR/LEAF),
// so the source renders straight into the new file, each byte written once, and the
// path the other program chose is never walked again: the name reaches the folder
// that was checked and opened, and the source's own check (a regular file with one
// name, no link followed) holds for it.
#pragma once

#include <string>

#include "pm/drag/desktop_render.h"
#include "pm/pmdrag.h"

namespace pm::drag::desktop {

// The leaf name an item is offered under: its target name (its source name when
// that is empty) by the leaf rule of save_location.h.
std::string leafOf(PDRAGITEM item);

enum class Result {
  Refused,    // not a place we save at (not a file: URI, another leaf): nothing ran
  Elsewhere,  // on another machine, or a folder we cannot write: nothing ran
  Exists,     // a file of that name is there already: nothing ran
  Saved,      // the conversation ran and the whole file is there
  Failed,     // the conversation ran (or the copy) and nothing of ours is left
};

struct SaveRequest {
  std::string leaf;      // the leaf offered
  std::string location;  // as the target wrote it
  std::string peerHost;  // the machine the target's window names; empty: it does not say
  // A file of ours already holding the item (rendered for another form of this
  // drop): copied instead of rendering again. Empty: the source renders.
  std::string rendered;
};

// Saves the item of `conversation` (which the caller ends); on Failed, `diskFull`
// tells whether the disk was full.
Result saveAt(const SaveRequest& request, Rendering& conversation, bool* diskFull);

// Tells the user, in one message box owned by the source's window, that the file is
// there already, or that it could not be written (and why: `full`, the disk).
void tellExists(HWND source, const std::string& leaf);
void tellFailed(HWND source, const std::string& leaf, bool full);

}  // namespace pm::drag::desktop
