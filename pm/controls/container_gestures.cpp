// The gestures users expect of an icon view, on top of the clicks and keys of
// container_input.cpp:
//
// - Rubber band (extended selection): button 1 pressed on empty space and dragged
//   draws a band from the press to the pointer and selects the records it touches,
//   deselecting the others; with Ctrl (or Shift) held at the press, the selection
//   from before stays and the band adds to it. The band's start stays with the
//   content it was pressed on; dragged above or below the grid area, the band
//   scrolls the view. The drag gesture itself is reported
//   as it always is (CN_INITDRAG naming no record); the band starts after it.
// - Ctrl+A selects every record (extended selection).
// - Type-ahead: a printable character moves the cursor, as an arrow key does, to
//   the next record after the cursor whose label begins with what was typed, case
//   ignored. Characters typed less than kTypeAheadMs apart extend what was typed,
//   and the search then starts at the cursor itself, so that "dba" stays on the
//   record "dba" found; typing one character again and again steps through the
//   records that begin with it. While something is typed, Space belongs to it.
//
// The selection changes exactly as clicks change it: through the records' emphasis,
// with no notification of the owner.
#include <algorithm>
#include <cctype>

#include "pm/controls/container.h"
#include "pm/core/loop.h"
#include "pm/desktop/settings.h"
#include "pm/draw/painter.h"

namespace pm::controls {
namespace {

constexpr ULONG kTypeAheadMs = 1000;

bool beginsWith(PCSZ label, const std::string& typed) {
  if (!label) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    const auto a = static_cast<unsigned char>(label[i]);
    const auto b = static_cast<unsigned char>(typed[i]);
    if (a == 0 || std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

RECTL spanning(POINTL a, POINTL b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

RECTL unite(const RECTL& a, const RECTL& b) {
  return {std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
          std::max(a.yTop, b.yTop)};
}

}  // namespace

// ---- Rubber band -----------------------------------------------------------------

void Container::armBand(POINTL pt, ULONG kc) {
  const IconGrid& grid = view().grid;
  band_.armed = true;
  band_.from = {pt.x, pt.y - grid.gridTop() - grid.scrollY()};
  band_.adding = (kc & (KC_CTRL | KC_SHIFT)) != 0;
}

bool Container::startBand() {
  if (!band_.armed) return false;
  band_.armed = false;
  band_.active = true;
  band_.kept.clear();
  band_.covered.clear();
  if (band_.adding)
    for (PMINIRECORDCORE rec : store_.selected())
      if (rec->flRecordAttr & CRA_SELECTED) band_.kept.insert(rec);
  view_.bandShown = true;
  view_.band = {};
  // Moves outside the window still size the band, and the release ends it there.
  WinSetCapture(HWND_DESKTOP, hwnd_);
  // The move that started the drag may already have left the window.
  const IconGrid& grid = view().grid;
  POINTL pt{band_.from.x, band_.from.y + grid.gridTop() + grid.scrollY()};
  if (WinQueryPointerPos(HWND_DESKTOP, &pt)) WinMapWindowPoints(HWND_DESKTOP, hwnd_, &pt, 1);
  bandTo(pt);
  return true;
}

void Container::bandTo(POINTL pt) {
  const RECTL before = view_.band;
  const IconGrid& grid = view().grid;
  // Above or below the grid area, each move scrolls the view towards the pointer,
  // so that the band can reach records out of sight.
  bool scrolled = false;
  if (grid.hasScrollBar()) {
    LONG by = 0;
    if (pt.y >= grid.gridTop())
      by = -std::min<LONG>(pt.y - grid.gridTop() + 1, pm::desktop::px(IconGrid::kWheelStep));
    else if (pt.y < 0)
      by = std::min<LONG>(-pt.y, pm::desktop::px(IconGrid::kWheelStep));
    scrolled = by && view_.grid.scrollTo(grid.scrollY() + by);
  }
  // The band's start stays on the content it was pressed on.
  const POINTL from{band_.from.x, band_.from.y + grid.gridTop() + grid.scrollY()};
  view_.band = spanning(from, pt);

  const LONG gridCx = grid.hasScrollBar() ? grid.scrollBarRect().xLeft : grid.width();
  const RECTL reach{std::max<LONG>(view_.band.xLeft, 0), view_.band.yBottom,
                    std::min(view_.band.xRight, gridCx), view_.band.yTop};
  std::vector<PMINIRECORDCORE> now;
  if (reach.xLeft < reach.xRight && reach.yBottom < reach.yTop)
    for (PMINIRECORDCORE rec = nextInRect(reach, false, nullptr); rec;
         rec = nextInRect(reach, false, rec))
      now.push_back(rec);

  // Records the band left go back to what they were before it; those it covers are
  // selected. Only records that change are touched.
  const std::unordered_set<const MINIRECORDCORE*> inside(now.begin(), now.end());
  for (PMINIRECORDCORE rec : band_.covered)
    if (!inside.count(rec) && store_.isInserted(rec))
      changeEmphasis(rec, CRA_SELECTED, band_.adding && band_.kept.count(rec));
  for (PMINIRECORDCORE rec : now) changeEmphasis(rec, CRA_SELECTED, true);
  band_.covered = std::move(now);

  if (scrolled) {
    invalidateAll();
    return;
  }
  RECTL dirty = unite(before, view_.band);
  dirty = {dirty.xLeft - 1, dirty.yBottom - 1, dirty.xRight + 1, dirty.yTop + 1};
  WinInvalidateRect(hwnd_, &dirty, FALSE);
}

bool Container::endBand() {
  band_.armed = false;
  if (!band_.active) return false;
  band_.active = false;
  band_.kept.clear();
  band_.covered.clear();
  view_.bandShown = false;
  RECTL dirty{view_.band.xLeft - 1, view_.band.yBottom - 1, view_.band.xRight + 1,
              view_.band.yTop + 1};
  WinInvalidateRect(hwnd_, &dirty, FALSE);
  if (WinQueryCapture(HWND_DESKTOP) == hwnd_) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  return true;
}

void Container::forgetGestures(const MINIRECORDCORE* rec) {
  if (!rec) {
    band_.kept.clear();
    band_.covered.clear();
    return;
  }
  band_.kept.erase(rec);
  std::erase(band_.covered, rec);
}

// ---- Select all --------------------------------------------------------------------

void Container::selectAll() {
  bool changed = false;
  for (PMINIRECORDCORE rec = store_.first(); rec; rec = store_.next(rec)) {
    changed |= !(rec->flRecordAttr & CRA_SELECTED);
    rec->flRecordAttr |= CRA_SELECTED;
    store_.noteSelected(rec);
  }
  if (changed) invalidateAll();
}

// ---- Type-ahead --------------------------------------------------------------------

bool Container::typeAhead(USHORT ch) {
  const ULONG now = WinQueryMsgTime(WinQueryAnchorBlock(hwnd_));
  const bool goesOn = !typed_.empty() && now - typedAt_ <= kTypeAheadMs;
  if (ch == ' ' && !goesOn) return false;  // Space toggles the cursored record
  if (!goesOn) typed_.clear();
  typed_.push_back(static_cast<char>(ch));
  typedAt_ = now;
  showTyped(true);

  // From the record after the cursor for a new search, from the cursor itself
  // while what was typed grows; all the way round in both cases.
  auto search = [&](const std::string& prefix, bool fromNext) -> PMINIRECORDCORE {
    const size_t count = store_.size();
    if (count == 0) return nullptr;
    size_t start = cursor_ ? store_.indexOf(cursor_) + (fromNext ? 1 : 0) : 0;
    for (size_t i = 0; i < count; ++i) {
      PMINIRECORDCORE rec = store_.at((start + i) % count);
      if (beginsWith(rec->pszIcon, prefix)) return rec;
    }
    return nullptr;
  };
  PMINIRECORDCORE to = search(typed_, typed_.size() == 1);
  if (!to && typed_.size() > 1 &&
      std::all_of(typed_.begin(), typed_.end(), [&](char c) { return c == typed_[0]; }))
    to = search(typed_.substr(0, 1), true);
  moveCursor(to, 0);
  return true;
}

}  // namespace pm::controls

// ---- Tooltip and what was typed ------------------------------------------------------

namespace pm::controls {

bool Container::labelShortened(const MINIRECORDCORE* rec) {
  if (!rec || !rec->pszIcon || !*rec->pszIcon) return false;
  const RECTL room = textRect(rec);
  return pm::draw::Painter::measure(rec->pszIcon, pm::draw::Font::Normal).cx + 6 >
         room.xRight - room.xLeft;
}

void Container::hover(POINTL pt) {
  PMINIRECORDCORE rec = recordAt(pt);
  if (rec == hovered_) return;
  hovered_ = rec;
  hideTip();
  if (rec && labelShortened(rec)) core::startTimer(hwnd_, kTipTimer, kTooltipDelayMs);
}

// Until the pointer moves to another record, the one it rests on shows no tooltip
// again.
void Container::hideTip() {
  core::stopTimer(hwnd_, kTipTimer);
  if (!view_.tip) return;
  view_.tip = nullptr;
  invalidateAll();
}

// The tooltip shows once the pointer rested on the record, and stays while the
// pointer is over it; the window hears of no pointer that left it, so it looks.
void Container::timer(ULONG id) {
  if (id == kTypedTimer) {  // each character started it again
    showTyped(false);
    return;
  }
  if (id != kTipTimer) return;
  POINTL pt{};
  WinQueryPointerPos(HWND_DESKTOP, &pt);
  WinMapWindowPoints(HWND_DESKTOP, hwnd_, &pt, 1);
  RECTL r{};
  WinQueryWindowRect(hwnd_, &r);
  const bool inside = pt.x >= r.xLeft && pt.x < r.xRight && pt.y >= r.yBottom && pt.y < r.yTop;
  PMINIRECORDCORE under = inside ? recordAt(pt) : nullptr;
  if (!under || under != hovered_) {
    hovered_ = nullptr;
    hideTip();
    return;
  }
  if (!view_.tip && store_.isInserted(under)) {
    view_.tip = under;
    invalidateAll();
  }
  core::startTimer(hwnd_, kTipTimer, kTooltipCheckMs);
}

void Container::showTyped(bool on) {
  view_.typed = on ? typed_ : std::string();
  if (on) core::startTimer(hwnd_, kTypedTimer, kTypeAheadMs);
  invalidateAll();
}

}  // namespace pm::controls
