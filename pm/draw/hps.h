// A Painter for the presentation space a window procedure got from WinBeginPaint.
//
// Inside a paint pass the HPS carries the top-level window's cairo context and the
// window's place in it; outside one, or on a back end that cannot draw, there is
// nothing to paint on and painterFor gives null.
#pragma once

#include <memory>

#include "pm/draw/painter.h"

namespace pm::draw {

std::unique_ptr<Painter> painterFor(HPS hps);

}  // namespace pm::draw
