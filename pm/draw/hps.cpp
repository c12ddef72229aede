// Painter from an HPS, through the core's paint contexts.
#include "pm/draw/hps.h"

#include "pm/core/paint.h"

namespace pm::draw {

std::unique_ptr<Painter> painterFor(HPS hps) {
  const pm::core::PaintContext* pc = pm::core::paintContext(hps);
  if (!pc || !pc->cairo || pc->cx <= 0 || pc->cy <= 0) return nullptr;
  // The context is already placed at the window's upper left corner and clipped to it.
  return std::make_unique<Painter>(static_cast<cairo_t*>(pc->cairo), pc->cx, pc->cy);
}

}  // namespace pm::draw
