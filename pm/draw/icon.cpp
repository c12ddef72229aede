// Drawing of pointer images through the painter.
#include "pm/draw/icon.h"

#include <algorithm>

namespace pm::draw {

void paintIcon(Painter& p, HPOINTER hptr, const RECTL& r, double alpha, const Color* tint) {
  IconPixels px = iconPixels(hptr, std::max(r.xRight - r.xLeft, r.yTop - r.yBottom));
  if (!px) return;
  p.image(r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom, px.argb, px.cx, px.cy, alpha,
          tint);
}

}  // namespace pm::draw
