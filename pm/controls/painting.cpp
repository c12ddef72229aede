// Painters from the core's paint contexts, and pointer pixels for pm/draw.
#include "pm/controls/painting.h"

#include "pm/core/paint.h"
#include "pm/core/resources.h"

namespace pm::controls {

std::unique_ptr<draw::Painter> painterFor(HPS hps) {
  const pm::core::PaintContext* pc = pm::core::paintContext(hps);
  // A missing context, a null surface or a zero width or height all give null, so callers must
  // test the result before drawing.
  if (!pc || !pc->surface || pc->cx <= 0 || pc->cy <= 0) return nullptr;
  auto p = std::make_unique<draw::Painter>(static_cast<cairo_t*>(pc->surface), pc->cx, pc->cy,
                                           pc->x, pc->y);
  p->limitTo(pc->invalid);
  return p;
}

draw::IconPixels iconOf(HPOINTER hptr, long wanted) {
  pm::backend::Image img = pm::core::pointerImage(hptr, wanted);
  // The size comes from the image found, not from `wanted`, so callers should go by it.
  return {img.cx, img.cy, img.argb};
}

}  // namespace pm::controls
