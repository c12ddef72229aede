// Painting: invalid windows are remembered per top-level window and painted when the
// queue is empty, through the back end's beginPaint / endPaint (see backend.h).
//
// An HPS from WinBeginPaint stands for a PaintContext: during a paint pass the
// surface the back end gave for the top-level window, the window's place on it and
// the parts of the window the pass paints. The core only hands the surface on; the
// paint code (pm/draw, through the controls) places its drawing at the window and
// clips it to those parts. Outside a pass, or with a back end that cannot draw,
// `surface` is null and nothing is drawn.
#pragma once

#include <vector>

#include "pm/core/window.h"

namespace pm::core {

struct PaintContext {
  void* surface = nullptr;  // what beginPaint gave, for the whole top-level window
  HWND hwnd = 0;
  // The window's rectangle in the top-level window's pixel coordinates, origin at the
  // upper left as the surface has it: (x, y) is the window's upper left corner.
  long x = 0, y = 0, cx = 0, cy = 0;
  // What to paint, in the window's own coordinates (origin at its lower left): the
  // invalid parts of the window; drawing elsewhere is clipped away.
  std::vector<RECTL> invalid;
};

// The context behind an HPS; null for an HPS that is not open.
const PaintContext* paintContext(HPS hps);

// Invalidates all of `w`. A window whose top-level window is hidden keeps no region
// (showing it invalidates all of it), so that test is made here, at the caller, before
// anything is looked up: a list box filled line by line while its frame is hidden
// pays a walk up to its frame.
void invalidateUnlessHidden(Window* w);
inline void invalidate(Window* w) {
  Window* t = w;  // the child of a root, or a root
  while (t->parent && t->parent->parent) t = t->parent;
  if (t->visible()) invalidateUnlessHidden(w);
}
// Paints one dirty top-level window; false when none was dirty.
bool paintNext();
// Paints a top-level window now, whether dirty or not, on `surface` (of the kind
// beginPaint gives, the caller's own) instead of the back end's: screenshots of a
// display that keeps no image of its own. False for a window that is not shown.
bool paintInto(HWND topLevel, void* surface);
void forgetPaint(HWND hwnd);

}  // namespace pm::core
