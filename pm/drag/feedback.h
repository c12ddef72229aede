// What a running drag shows: the drag images at the pointer and the target's last
// answer. The drag loop writes it; a back end that can draw reads it (for instance
// on each pointer motion, or when `serial` changed) and paints the images at
// `pointer` offset by each image's cxOffset/cyOffset. Nothing here is drawn by the
// drag manager itself.
#pragma once

#include <vector>

#include "pm/backend/backend.h"
#include "pm/pmdrag.h"

namespace pm::drag {

struct DragFeedback {
  bool active = false;            // a DrgDrag is under way
  HWND source = 0;                // the window the drag started from
  HWND target = 0;                // the window under the pointer, 0 over none
  USHORT indicator = DOR_NODROP;  // low word of the target's last DM_DRAGOVER answer
  USHORT operation = 0;           // high word of that answer (the default operation)
  pm::backend::Point pointer;     // screen coordinates, origin lower left
  std::vector<DRAGIMAGE> images;  // copies of DrgDrag's images the view may show
  bool keyboard = false;          // the drag is moved by keys, not by the pointer
  ULONG items = 0;                // how many items the drag carries
  unsigned long serial = 0;       // grows with every change of the fields above
};

const DragFeedback& feedback();

// For the drag loop, inside a session: the state to change; call `changed()` after
// each change.
DragFeedback& editFeedback();
void changed();

}  // namespace pm::drag
