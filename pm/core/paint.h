// Painting: invalid windows are remembered per top-level window and painted when the
// queue is empty, through the back end's beginPaint / endPaint (see backend.h).
//
// An HPS from WinBeginPaint stands for a PaintContext. During a paint pass it holds
// the back end's cairo context, already translated so that its origin is the
// window's upper left corner and clipped to the window (WinEndPaint undoes both);
// outside a pass, or with a back end that cannot draw, `cairo` is null and nothing
// is drawn. pm::draw::Painter takes it as it is.
#pragma once

#include "pm/core/window.h"

namespace pm::core {

struct PaintContext {
  void* cairo = nullptr;  // cairo_t*, origin at the window's upper left corner
  HWND hwnd = 0;
  // The window's rectangle in the top-level window's pixel coordinates, origin at the
  // upper left as cairo has it: (x, y) is the window's upper left corner.
  long x = 0, y = 0, cx = 0, cy = 0;
};

// The context behind an HPS; null for an HPS that is not open.
const PaintContext* paintContext(HPS hps);

void invalidate(Window* w);
// Paints one dirty top-level window; false when none was dirty.
bool paintNext();
// Paints a top-level window now, whether dirty or not, on `surface` (a cairo_t* of the
// caller's, as beginPaint gives one) instead of the back end's: screenshots of a
// display that keeps no image of its own. False for a window that is not shown.
bool paintInto(HWND topLevel, void* surface);
void forgetPaint(HWND hwnd);
void resetPaint();

}  // namespace pm::core
