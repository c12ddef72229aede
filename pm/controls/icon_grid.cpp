// Icon view geometry: cells, title band, scroll range and point-to-cell lookup.
#include "pm/controls/icon_grid.h"

#include <algorithm>

#include "pm/desktop/settings.h"
#include "pm/draw/text_rows.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

// Rounds up, so a partly filled row counts: 10 records in 4 columns give 13 / 4 = 3 rows, and 0
// records give 0. The column count must be at least 1, which columnsFor() ensures.
LONG rowsFor(size_t count, LONG columns) {
  return static_cast<LONG>((count + columns - 1) / columns);
}

}  // namespace

// Left and bottom edges belong to the rectangle, right and top do not, so adjoining rectangles
// never share a point and an empty one contains none.
bool pointInRect(const RECTL& r, POINTL pt) {
  return pt.x >= r.xLeft && pt.x < r.xRight && pt.y >= r.yBottom && pt.y < r.yTop;
}

bool rectsIntersect(const RECTL& a, const RECTL& b) {
  return a.xLeft < b.xRight && b.xLeft < a.xRight && a.yBottom < b.yTop && b.yBottom < a.yTop;
}

LONG IconGrid::textCy() { return pm::draw::rowCy(kTextCy, pm::draw::Font::Normal, 1); }

LONG IconGrid::titleCy() { return pm::draw::rowCy(kTitleCy, pm::draw::Font::Normal, 7); }

// The cell grows with its label: if a text row is 3 pixels taller than px(kTextCy), the cell gains
// 3 for each of the kTextLines lines.
LONG IconGrid::cellCy() { return px(kCellCy) + kTextLines * (textCy() - px(kTextCy)); }

// Scaled sizes are kept until the desktop settings' generation changes. The generation is stored
// last, after the other sizes are filled in.
const IconGrid::Sizes& IconGrid::sizes() const {
  const unsigned long generation = pm::desktop::generation();
  if (sizes_.generation == generation) return sizes_;
  Sizes& s = sizes_;
  s.cellCx = px(kCellCx);
  s.cellCy = cellCy();
  s.iconCx = px(kIconCx);
  s.iconCy = px(kIconCy);
  s.iconTop = px(kIconTop);
  s.textGap = px(kTextGap);
  s.textCy = textCy();
  s.charCx = pm::draw::charCx(kCharCx, pm::draw::Font::Normal);
  s.margin = px(kMargin);
  s.titleCy = titleCy();
  s.separatorCy = px(kSeparatorCy);
  s.scrollCx = px(kScrollCx);
  s.generation = generation;
  return s;
}

LONG IconGrid::columnsFor(LONG width, const Sizes& s) {
  return std::max<LONG>(1, (width - 2 * s.margin) / s.cellCx);
}

// Returns whether the column count changed, which moves records to other cells.
bool IconGrid::update(LONG cx, LONG cy, bool title, bool separator, size_t count) {
  const Sizes& s = sizes();
  cx_ = std::max<LONG>(0, cx);
  cy_ = std::max<LONG>(0, cy);
  title_ = title;
  separator_ = title && separator;
  gridTop_ = std::max<LONG>(0, cy_ - (title_ ? s.titleCy : 0) - (separator_ ? s.separatorCy : 0));

  const LONG before = columns_;
  LONG columns = columnsFor(cx_, s);
  auto contentCy = [&](LONG cols) { return rowsFor(count, cols) * s.cellCy + 2 * s.margin; };
  // The bar is decided at full width, then the columns are recounted beside it. With cells of 80
  // by 80, margin 5 and a bar of 16, a width of 340 fits 4 columns; 9 records need 250, so a grid
  // height of 200 gets a bar, 3 columns and a scroll range of 50. Fewer columns never need fewer
  // rows, so the bar stays needed.
  scrollBar_ = count > 0 && contentCy(columns) > gridTop_;
  if (scrollBar_) columns = columnsFor(cx_ - s.scrollCx, s);
  columns_ = columns;
  maxScrollY_ = std::max<LONG>(0, contentCy(columns_) - gridTop_);
  // The two margins alone could exceed a very low grid.
  if (count == 0) maxScrollY_ = 0;
  // Content that shrank may leave the old position beyond the new end.
  scrollY_ = std::clamp<LONG>(scrollY_, 0, maxScrollY_);
  return before != columns_;
}

// Here and in the next two methods, a part that is not shown gives an empty rectangle on the edge
// where it would lie.
RECTL IconGrid::titleRect() const {
  if (!title_) return {0, cy_, cx_, cy_};
  return {0, cy_ - sizes().titleCy, cx_, cy_};
}

RECTL IconGrid::separatorRect() const {
  if (!separator_) return {0, gridTop_, cx_, gridTop_};
  return {0, gridTop_, cx_, gridTop_ + sizes().separatorCy};
}

RECTL IconGrid::scrollBarRect() const {
  if (!scrollBar_) return {cx_, 0, cx_, gridTop_};
  return {cx_ - sizes().scrollCx, 0, cx_, gridTop_};
}

// True means the position really moved, so callers can skip repainting at either end.
bool IconGrid::scrollTo(LONG y) {
  const LONG clamped = std::clamp<LONG>(y, 0, maxScrollY_);
  if (clamped == scrollY_) return false;
  scrollY_ = clamped;
  return true;
}

// The icon's bottom left corner, measured from the workspace top with y negative downwards. It
// ignores scrolling; iconRect() and textRect() add gridTop_ and scrollY_, so origins survive a
// scroll.
POINTL IconGrid::cellOrigin(size_t index) const {
  const Sizes& s = sizes();
  const LONG col = static_cast<LONG>(index % columns_);
  const LONG row = static_cast<LONG>(index / columns_);
  const LONG cellTop = -s.margin - row * s.cellCy;
  return {s.margin + col * s.cellCx + (s.cellCx - s.iconCx) / 2, cellTop - s.iconTop - s.iconCy};
}

RECTL IconGrid::iconRect(POINTL origin) const {
  const Sizes& s = sizes();
  const LONG y = gridTop_ + scrollY_ + origin.y;
  return {origin.x, y, origin.x + s.iconCx, y + s.iconCy};
}

RECTL IconGrid::textRect(POINTL origin, size_t labelLength) const {
  // Widths are estimates, so a label close to the cell's width counts as long.
  const Sizes& s = sizes();
  // The cap at 1000 characters keeps the cast and the product in range.
  const LONG wanted = static_cast<LONG>(std::min<size_t>(labelLength, 1000)) * s.charCx + 4;
  // With a cell of 80 and characters of 6, 10 characters want 64 and just fit the limit of 64; 11
  // want 70 and get the full label height at width 76.
  const bool oneLine = wanted <= s.cellCx - 4 - 2 * s.charCx;
  const LONG cx = oneLine ? std::max<LONG>(wanted, 16) : s.cellCx - 4;
  const LONG cy = oneLine ? s.textCy : kTextLines * s.textCy;
  const LONG centre = origin.x + s.iconCx / 2;
  const LONG top = gridTop_ + scrollY_ + origin.y - s.textGap;
  return {centre - cx / 2, top - cy, centre - cx / 2 + cx, top};
}

std::optional<size_t> IconGrid::cellAt(POINTL pt) const {
  const Sizes& s = sizes();
  // Points left of the margin must go here, since the division below rounds towards zero and would
  // put them in column 0.
  if (pt.y >= gridTop_ || pt.y < 0 || pt.x < s.margin) return std::nullopt;
  if (scrollBar_ && pt.x >= cx_ - s.scrollCx) return std::nullopt;
  const LONG down = gridTop_ + scrollY_ - pt.y;  // distance below the workspace top
  if (down < s.margin) return std::nullopt;
  const LONG col = (pt.x - s.margin) / s.cellCx;
  if (col >= columns_) return std::nullopt;
  const LONG row = (down - s.margin) / s.cellCy;
  // The index may lie past the last record, as the record count is not known here.
  return static_cast<size_t>(row) * columns_ + col;
}

// A half-open range of indexes whose end may exceed the record count. With margin 5, cells 80
// high, scrollY_ 50, gridTop_ 200 and 4 columns, rows 0 to 3 give 0 to 16.
std::pair<size_t, size_t> IconGrid::visibleCells() const {
  // Rows whose cells reach into [0, gridTop) after scrolling.
  const Sizes& s = sizes();
  const LONG firstRow = std::max<LONG>(0, (scrollY_ - s.margin) / s.cellCy);
  const LONG lastRow = std::max<LONG>(0, (scrollY_ + gridTop_ - s.margin) / s.cellCy);
  return {static_cast<size_t>(firstRow) * columns_, static_cast<size_t>(lastRow + 1) * columns_};
}

// Scrolls just far enough to show the whole cell plus a margin. With the same sizes and scrollY_
// 0, row 2 ends at 245, so the view scrolls to 245 - 200 + 5 = 50.
bool IconGrid::reveal(size_t index) {
  const Sizes& s = sizes();
  const LONG row = static_cast<LONG>(index / columns_);
  const LONG cellTop = s.margin + row * s.cellCy;  // distance below the workspace top
  const LONG cellBottom = cellTop + s.cellCy;
  if (cellTop < scrollY_) return scrollTo(cellTop - s.margin);
  if (cellBottom > scrollY_ + gridTop_) return scrollTo(cellBottom - gridTop_ + s.margin);
  return false;
}

}  // namespace pm::controls
