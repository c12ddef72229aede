// The drawing of the standard controls with pm/draw, installed into their paint hook.
#pragma once

namespace pm::controls {

// Makes every standard control paint itself through pm/draw from now on.
void installPainter();

}  // namespace pm::controls
