// Scroll bar arrows, track, thumb and the command of a press on them.
#include "pm/controls/scroll_bar.h"

#include <algorithm>

#include "pm/controls/icon_grid.h"
#include "pm/desktop/settings.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

LONG length(const ScrollBar& s) {
  return s.vertical ? s.bar.yTop - s.bar.yBottom : s.bar.xRight - s.bar.xLeft;
}

// Capped at a third of the bar, so a short one keeps a track between its arrows: at length 30 an
// arrow gets 10 at most.
LONG arrowLength(const ScrollBar& s) { return std::min(px(ScrollBar::kThickness), length(s) / 3); }

}  // namespace

RECTL ScrollBar::lessArrow() const {
  const LONG a = arrowLength(*this);
  if (vertical) return {bar.xLeft, bar.yTop - a, bar.xRight, bar.yTop};
  return {bar.xLeft, bar.yBottom, bar.xLeft + a, bar.yTop};
}

RECTL ScrollBar::moreArrow() const {
  const LONG a = arrowLength(*this);
  if (vertical) return {bar.xLeft, bar.yBottom, bar.xRight, bar.yBottom + a};
  return {bar.xRight - a, bar.yBottom, bar.xRight, bar.yTop};
}

RECTL ScrollBar::thumb() const {
  const LONG a = arrowLength(*this);
  const LONG track = std::max<LONG>(0, length(*this) - 2 * a);
  const LONG total = std::max<LONG>(1, max + page);
  // The thumb covers page / (max + page) of the track: track 100, page 100 and max 300 give 25.
  // The minimum of 8 is itself cut to the track, since std::clamp needs its low bound no higher
  // than its high one.
  const LONG thumbLen = std::clamp<LONG>(track * page / total, std::min<LONG>(8, track), track);
  // Scaled over the track the thumb leaves uncovered, so pos == max puts it against the far arrow.
  const LONG offset = max > 0 ? (track - thumbLen) * std::clamp<LONG>(pos, 0, max) / max : 0;
  if (vertical) {
    const LONG top = bar.yTop - a - offset;
    return {bar.xLeft, top - thumbLen, bar.xRight, top};
  }
  const LONG left = bar.xLeft + a + offset;
  return {left, bar.yBottom, left + thumbLen, bar.yTop};
}

LONG ScrollBar::positionForThumbAt(LONG edge) const {
  const RECTL t = thumb();
  const LONG a = arrowLength(*this);
  const LONG thumbLen = vertical ? t.yTop - t.yBottom : t.xRight - t.xLeft;
  const LONG room = std::max<LONG>(0, length(*this) - 2 * a) - thumbLen;
  if (room <= 0 || max <= 0) return 0;
  const LONG offset = vertical ? bar.yTop - a - edge : edge - bar.xLeft - a;
  // Inverts the offset from thumb(), adding half of room to round to the nearest position: room
  // 75, max 300 and offset 37 give 148.
  return std::clamp<LONG>((offset * max + room / 2) / room, 0, max);
}

USHORT ScrollBar::hit(POINTL pt) const {
  if (!pointInRect(bar, pt)) return 0;
  if (pointInRect(lessArrow(), pt)) return SB_LINEUP;
  if (pointInRect(moreArrow(), pt)) return SB_LINEDOWN;
  const RECTL t = thumb();
  if (pointInRect(t, pt)) return 0;
  // y grows upwards, so a higher point lies nearer position 0.
  if (vertical) return pt.y >= t.yTop ? SB_PAGEUP : SB_PAGEDOWN;
  return pt.x < t.xLeft ? SB_PAGEUP : SB_PAGEDOWN;
}

}  // namespace pm::controls
