// What the back end shows of a running drag, told by the drag loop: the pointer
// grab on the source's top-level window and the drag view (the images that follow
// the pointer, and the no-drop pointer). Only icon images are shown, each at its
// offset from the pointer, at its stretched size or else its own.
#pragma once

#include <vector>

#include "pm/pmdrag.h"

namespace pm::drag {

// Grabs the pointer for the drag from `source` and shows `images` at the pointer.
void showDragView(HWND source, const std::vector<DRAGIMAGE>& images);
// Hides the view and lets the pointer go.
void hideDragView();

}  // namespace pm::drag
