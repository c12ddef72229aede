// One item of a drag of ours rendered for another program's window, by the item's
// own source, through the ordinary rendering conversation.
//
// The drag manager stands in for the target: it names a file in a DM_RENDER to the
// item's source, waits (dispatching) for DM_RENDERCOMPLETE and ends the item with
// DM_ENDCONVERSATION. So the source renders exactly as for a drop on one of its own
// windows, with the same function, into the file named. The file must be there,
// empty, as a target's file is.
#pragma once

#include <string>

#include "pm/pmdrag.h"

namespace pm::drag::desktop {

class Rendering {
 public:
  enum class Outcome {
    NotAsked,  // the source refused, or the item offers no mechanism: nothing ran
    Rendered,  // the source says the file holds the item
    Failed,    // the conversation ran and the source says it failed
  };

  explicit Rendering(PDRAGITEM item) : item_(item) {}
  ~Rendering();  // ends a conversation still open as failed
  Rendering(const Rendering&) = delete;
  Rendering& operator=(const Rendering&) = delete;

  // Asks the source to render the item into `file` and waits for its answer.
  Outcome render(const std::string& file);
  // Ends the conversation (when it ran and the source is still there).
  void end(bool success);

 private:
  PDRAGITEM item_;
  bool open_ = false;  // the source answered, its conversation waits for the end
  HWND source_ = 0;
  ULONG itemId_ = 0;
};

}  // namespace pm::drag::desktop
