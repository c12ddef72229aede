// Drawing of icon images through the painter.
#include "pm/draw/icon.h"

namespace pm::draw {

void paintIcon(Painter& p, const IconPixels& icon, const RECTL& r, double alpha,
               const Color* tint) {
  if (!icon) return;
  p.image(r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom, icon.argb, icon.cx, icon.cy,
          alpha, tint);
}

}  // namespace pm::draw
