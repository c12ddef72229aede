// Geometry of the frame the platform draws itself (see title_bar.h).
#include "pm/draw/title_bar.h"

#include <algorithm>

#include "pm/desktop/settings.h"
#include "pm/draw/controls.h"
#include "pm/draw/theme.h"

namespace pm::draw {

using pm::desktop::px;
namespace {

// Half-open on both axes, so touching rectangles never share a point, and an all-zero rectangle,
// as a button that was not placed keeps, contains none.
bool inside(const RECTL& r, POINTL pt) {
  return pt.x >= r.xLeft && pt.x < r.xRight && pt.y >= r.yBottom && pt.y < r.yTop;
}

}  // namespace

TitleBarLayout titleBarLayout(const FrameShape& f) {
  TitleBarLayout l;
  l.border = f.sizeBorder ? px(theme::kBorder) : 1;
  const long b = l.border, bar = titleBarCy();
  // With a border of 1, a bar of 20 and a 200 by 100 frame, the client is {1, 1, 199, 79} and the
  // bar {1, 79, 199, 99}.
  l.client = {b, b, f.cx - b, f.cy - b - bar};
  l.bar = {b, l.client.yTop, f.cx - b, l.client.yTop + bar};
  // Square buttons inside the bar's height, from its right end: close, maximize,
  // minimize.
  const long gap = std::max(1L, px(2)), side = std::max(1L, bar - 2 * gap);
  long right = l.bar.xRight - gap;
  // A button that is absent or doesn't fit leaves `right` alone, so the next one takes its place.
  // In that example, with a gap of 2, close spans x 181 to 197 and maximize 163 to 179.
  auto take = [&](bool has, RECTL& r) {
    if (!has || right - side < l.bar.xLeft) return;
    r = {right - side, l.bar.yBottom + gap, right, l.bar.yBottom + gap + side};
    right -= side + gap;
  };
  take(f.closeButton, l.close);
  take(f.maxButton, l.maximize);
  take(f.minButton, l.minimize);
  l.title = {l.bar.xLeft, l.bar.yBottom, right, l.bar.yTop};
  return l;
}

FrameHit hitFrame(const FrameShape& f, POINTL pt) {
  if (pt.x < 0 || pt.y < 0 || pt.x >= f.cx || pt.y >= f.cy) return FrameHit::Outside;
  const TitleBarLayout l = titleBarLayout(f);
  if (inside(l.client, pt)) return FrameHit::Client;
  // The buttons lie inside the bar, so they must be tested before it.
  if (inside(l.close, pt)) return FrameHit::Close;
  if (inside(l.maximize, pt)) return FrameHit::Maximize;
  if (inside(l.minimize, pt)) return FrameHit::Minimize;
  if (inside(l.bar, pt)) return FrameHit::Title;
  if (!f.sizeBorder) return FrameHit::Title;  // the thin line around it moves the frame too
  const long corner = titleBarCy();
  const bool left = pt.x < corner, right = pt.x >= f.cx - corner;
  const bool bottom = pt.y < corner, top = pt.y >= f.cy - corner;
  const bool onX = pt.x < l.border || pt.x >= f.cx - l.border;
  const bool onY = pt.y < l.border || pt.y >= f.cy - l.border;
  // On a frame narrower or lower than two corners both sides can match; top wins over bottom and
  // left over right.
  if ((onX || onY) && top && left) return FrameHit::TopLeft;
  if ((onX || onY) && top && right) return FrameHit::TopRight;
  if ((onX || onY) && bottom && left) return FrameHit::BottomLeft;
  if ((onX || onY) && bottom && right) return FrameHit::BottomRight;
  if (pt.x < l.border) return FrameHit::Left;
  if (pt.x >= f.cx - l.border) return FrameHit::Right;
  if (pt.y < l.border) return FrameHit::Bottom;
  // Client, bar and the other three borders are ruled out by now, which leaves the top one.
  return FrameHit::Top;
}

Edges edgesOf(FrameHit hit) {
  switch (hit) {
    case FrameHit::Left:
      return {-1, 0};
    case FrameHit::Right:
      return {1, 0};
    case FrameHit::Top:
      return {0, 1};
    case FrameHit::Bottom:
      return {0, -1};
    case FrameHit::TopLeft:
      return {-1, 1};
    case FrameHit::TopRight:
      return {1, 1};
    case FrameHit::BottomLeft:
      return {-1, -1};
    case FrameHit::BottomRight:
      return {1, -1};
    // Hits that are not on a border move no edge: both members default to 0.
    default:
      return {};
  }
}

}  // namespace pm::draw
