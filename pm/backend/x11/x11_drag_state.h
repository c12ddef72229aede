// What the drag manager shows while a drag runs, as the X11 back end needs it: the
// images (offsets from the pointer, platform orientation) and whether the last
// answer of the window under the pointer allows a drop.
#pragma once

#include <vector>

#include "pm/backend/backend.h"

namespace pm::backend::x11 {

struct DragImage {
  HPOINTER image = 0;
  long dx = 0, dy = 0;    // offset of the image's centre from the pointer
  long cx = 32, cy = 32;  // drawn size
};

struct DragState {
  bool active = false;
  bool dropAllowed = false;
  Point pointer;  // screen coordinates, origin lower left
  std::vector<DragImage> images;
};

DragState currentDragState();

}  // namespace pm::backend::x11
