// Geometry of the scroll bars that the container and the list box draw inside
// their own windows: an arrow button at each end, a track between them and a thumb
// whose size and place show the visible part of the content.
//
// Positions run from 0 to `max` in the control's own unit (pixels, lines); `page`
// is how much of it is visible at once. Vertical bars have position 0 at the top.
#pragma once

#include "pm/pm.h"

namespace pm::controls {

struct ScrollBar {
  static constexpr LONG kThickness = 16;

  RECTL bar{};
  bool vertical = true;
  LONG pos = 0;
  LONG max = 0;
  LONG page = 1;

  RECTL lessArrow() const;  // top or left
  RECTL moreArrow() const;  // bottom or right
  RECTL thumb() const;
  // The SB_* command a press at `pt` gives: SB_LINEUP/SB_LINEDOWN on the arrows,
  // SB_PAGEUP/SB_PAGEDOWN on the track before or after the thumb; 0 on the thumb
  // or outside the bar.
  USHORT hit(POINTL pt) const;
  // The position that puts the thumb's leading edge (its top, or its left) at
  // `edge`, clamped to [0, max]: what dragging the thumb gives.
  LONG positionForThumbAt(LONG edge) const;
};

}  // namespace pm::controls
