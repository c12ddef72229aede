// Icons and pointers as images: the pixels of a pointer resource, and their drawing.
//
// iconPixels reads the ARGB pixels the window manager keeps for a pointer handle
// (0xAARRGGBB, top row first); a handle that is not a live pointer gives an empty
// result, and painting it draws nothing.
#pragma once

#include "pm/draw/painter.h"

namespace pm::draw {

struct IconPixels {
  long cx = 0;
  long cy = 0;
  const ULONG* argb = nullptr;
  explicit operator bool() const { return argb != nullptr && cx > 0 && cy > 0; }
};

// The image made for `wanted` pixels (see pm::core::pointerImage); 0: the smallest.
IconPixels iconPixels(HPOINTER hptr, long wanted = 0);

// The icon scaled into `r`; `alpha` below 1 makes it translucent, `tint` colours
// its pixels.
void paintIcon(Painter& p, HPOINTER hptr, const RECTL& r, double alpha = 1,
               const Color* tint = nullptr);

}  // namespace pm::draw
