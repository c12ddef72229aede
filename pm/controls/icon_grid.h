// Geometry of the container's icon view: the title area, the grid of fixed cells
// below it, the vertical scroll bar and the scroll offset.
//
// Window coordinates have their origin at the lower left, y growing upwards. The
// title (with CA_CONTAINERTITLE) is a band across the top, with a separator line
// under it (CA_TITLESEPARATOR); the grid area is everything below it. Cells are
// kCellCx by kCellCy: the 32 by 32 icon centred at the top, the label below it,
// on one line when it fits the cell's width and on two lines otherwise (the label
// rectangle is then the cell's width and two lines high; text beyond that is the
// painter's to cut).
//
// Workspace coordinates place records independently of the window's height and of
// scrolling: x as in the window, y = 0 at the top of the grid area and negative
// downwards. A record's ptlIcon is the lower left corner of its icon in workspace
// coordinates; window y = gridTop + scrollY + workspace y.
//
// Auto-positioned records sit in cell `index` (row-major, `columns()` per row), so
// the record under a point is found by arithmetic.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "pm/controls/scroll_bar.h"
#include "pm/pm.h"

namespace pm::controls {

class IconGrid {
 public:
  static constexpr LONG kCellCx = 112;
  static constexpr LONG kCellCy = 80;
  static constexpr LONG kIconCx = 32;
  static constexpr LONG kIconCy = 32;
  static constexpr LONG kIconTop = 6;  // space above the icon in its cell
  static constexpr LONG kTextGap = 4;  // between icon and label
  static constexpr LONG kTextCy = 16;  // one line of a label
  static constexpr LONG kTextLines = 2;
  static constexpr LONG kCharCx = 7;  // label width estimate per character
  static constexpr LONG kMargin = 8;
  static constexpr LONG kTitleCy = 22;
  static constexpr LONG kSeparatorCy = 2;
  static constexpr LONG kScrollCx = 16;
  static constexpr LONG kWheelStep = kCellCy / 2;

  // In pixels, at the desktop's resolution and for its UI font: a label's line and
  // the title band are as high as the font needs, and a cell grows by what its
  // label's lines grew.
  static LONG textCy();
  static LONG titleCy();
  static LONG cellCy();

  // Recomputes columns, scroll bar and scroll range for this window size, title
  // and number of auto-positioned rows' records. True when the columns changed.
  bool update(LONG cx, LONG cy, bool title, bool separator, size_t count);

  LONG width() const { return cx_; }
  LONG height() const { return cy_; }
  LONG columns() const { return columns_; }
  // Top edge of the grid area (bottom edge of the title band and separator).
  LONG gridTop() const { return gridTop_; }
  bool hasTitle() const { return title_; }
  bool hasSeparator() const { return separator_; }
  RECTL titleRect() const;
  RECTL separatorRect() const;
  bool hasScrollBar() const { return scrollBar_; }
  RECTL scrollBarRect() const;
  // The vertical scroll bar in pixels of scrolling (meaningful with hasScrollBar).
  ScrollBar scrollBar() const { return {scrollBarRect(), true, scrollY_, maxScrollY_, gridTop_}; }

  LONG scrollY() const { return scrollY_; }
  LONG maxScrollY() const { return maxScrollY_; }
  // Clamped to [0, maxScrollY]; true when the offset changed.
  bool scrollTo(LONG y);

  // Workspace position of the icon of cell `index`.
  POINTL cellOrigin(size_t index) const;
  // put(index, cellOrigin(index)) for every cell of [from, to), in order, stepping
  // from cell to cell rather than dividing for each.
  template <class Put>
  void forCells(size_t from, size_t to, Put put) const {
    if (from >= to) return;
    const Sizes& s = sizes();
    const POINTL first = cellOrigin(from);
    const LONG x0 = cellOrigin(0).x;
    POINTL at = first;
    LONG col = static_cast<LONG>(from % columns_);
    for (size_t i = from; i < to; ++i) {
      put(i, at);
      if (++col == columns_) {
        col = 0;
        at.x = x0;
        at.y -= s.cellCy;
      } else {
        at.x += s.cellCx;
      }
    }
  }
  // Window rectangles of the icon and the label of a record whose icon is at
  // workspace `origin`; `labelLength` in characters.
  RECTL iconRect(POINTL origin) const;
  RECTL textRect(POINTL origin, size_t labelLength) const;
  // The cell under a window point, if the point is inside the grid area and on a
  // cell's icon or label column (the caller checks the record's own rectangles).
  std::optional<size_t> cellAt(POINTL pt) const;
  // First and one-past-last cell that intersect the visible grid area.
  std::pair<size_t, size_t> visibleCells() const;
  // Scrolls the least amount that shows cell `index` whole; true when it scrolled.
  bool reveal(size_t index);

 private:
  // The fixed sizes above in pixels for the desktop's settings: worked out once for
  // each change of the settings, since every record placed or painted asks for them.
  struct Sizes {
    unsigned long generation = 0;
    LONG cellCx = 0, cellCy = 0, iconCx = 0, iconCy = 0, iconTop = 0, textGap = 0, textCy = 0,
         charCx = 0, margin = 0, titleCy = 0, separatorCy = 0, scrollCx = 0;
  };
  const Sizes& sizes() const;
  static LONG columnsFor(LONG width, const Sizes& s);

  mutable Sizes sizes_;
  LONG cx_ = 0;
  LONG cy_ = 0;
  bool title_ = false;
  bool separator_ = false;
  bool scrollBar_ = false;
  LONG columns_ = 1;
  LONG gridTop_ = 0;
  LONG scrollY_ = 0;
  LONG maxScrollY_ = 0;
};

bool pointInRect(const RECTL& r, POINTL pt);
bool rectsIntersect(const RECTL& a, const RECTL& b);

}  // namespace pm::controls
