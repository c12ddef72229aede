// Icons as images: plain ARGB pixels (0xAARRGGBB, top row first, not premultiplied)
// and their drawing. The pixels belong to whoever hands them in; an empty image
// draws nothing.
#pragma once

#include "pm/draw/painter.h"

namespace pm::draw {

struct IconPixels {
  long cx = 0;
  long cy = 0;
  const ULONG* argb = nullptr;
  explicit operator bool() const { return argb != nullptr && cx > 0 && cy > 0; }
};

// The icon scaled into `r`; `alpha` below 1 makes it translucent, `tint` colours
// its pixels.
void paintIcon(Painter& p, const IconPixels& icon, const RECTL& r, double alpha = 1,
               const Color* tint = nullptr);

}  // namespace pm::draw
