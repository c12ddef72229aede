// What the back end shows of a running drag, told by the drag loop: the pointer
// grab on the source's top-level window and the drag view (the images that follow
// the pointer, and the no-drop pointer). Only icon images are shown, each at its
// offset from the pointer, at its stretched size or else its own.
//
// The view is bounded whatever the drag holds: the first kMostImages icon images are
// shown, stacked, and the number of items beside them when the drag carries more;
// offsets and sizes are kept within a few icons of the pointer.
#pragma once

#include <vector>

#include "pm/backend/backend.h"
#include "pm/pmdrag.h"

namespace pm::drag {

inline constexpr size_t kMostImages = 3;
inline constexpr long kMostOffset = 64;  // pixels from the pointer, at the base resolution
inline constexpr long kMostSize = 128;   // pixels an image is drawn at, likewise

// Grabs the pointer for the drag from `source` and shows `images` at `at` (screen
// point), for a drag of `items` items.
void showDragView(HWND source, const std::vector<DRAGIMAGE>& images, long items,
                  pm::backend::Point at);
// Hides the view and lets the pointer go.
void hideDragView();

}  // namespace pm::drag
