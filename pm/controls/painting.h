// Where the controls meet the core's paint passes and pm/draw: a Painter for the
// window a WinBeginPaint opened, and the pixels of a pointer for the paint code.
#pragma once

#include <memory>

#include "pm/draw/icon.h"
#include "pm/draw/painter.h"
#include "pm/os2def.h"

namespace pm::controls {

// A Painter placed at the window of `hps` and clipped to what the pass repaints of
// it; null outside a paint pass or on a back end that cannot draw.
std::unique_ptr<draw::Painter> painterFor(HPS hps);

// The pixels of a live pointer made for `wanted` pixels (of the sizes it comes in,
// the one that need not be enlarged), empty for anything else; valid while it lives.
draw::IconPixels iconOf(HPOINTER hptr, long wanted = 0);

}  // namespace pm::controls
