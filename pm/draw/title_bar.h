// The frame the platform draws itself where no window manager decorates a window (a
// bare X server, the headless screen, and client-side decorations): where its title
// bar, buttons and sizing borders are, and which of them a point is on.
//
// Plain data in the window's own coordinates (origin at the lower left, as the
// platform has them), so that the painting of the frame, the frame window's pointer
// handling and any back end that must hit-test the decorations itself read the same
// geometry.
#pragma once

#include "pm/os2def.h"

namespace pm::draw {

struct FrameShape {
  long cx = 0, cy = 0;
  bool sizeBorder = false;  // a sizeable frame: a wide border to drag
  bool closeButton = false;
  bool minButton = false;
  bool maxButton = false;
};

struct TitleBarLayout {
  long border = 1;  // width of the border on every side
  RECTL client{};   // what is left for the frame's client
  RECTL bar{};      // the title bar, above the client
  RECTL close{};    // the buttons at its right end; empty when the frame has none
  RECTL maximize{};
  RECTL minimize{};
  RECTL title{};  // where the icon and title text go, left of the buttons
};

TitleBarLayout titleBarLayout(const FrameShape& f);

// What a point of the frame is on. Borders are only for sizeable frames; a corner
// is the part of a border within one title bar's height of the corner.
enum class FrameHit {
  Outside,
  Client,
  Title,
  Close,
  Minimize,
  Maximize,
  Left,
  Right,
  Top,
  Bottom,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

FrameHit hitFrame(const FrameShape& f, POINTL pt);

// Which edges a hit on a border moves: -1 the left or bottom edge, 1 the right or
// top one, 0 neither.
struct Edges {
  int x = 0, y = 0;
};
Edges edgesOf(FrameHit hit);

}  // namespace pm::draw
