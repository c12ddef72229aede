// The container's user input: selection by pointer and keyboard, the cursored
// record, opening (CN_ENTER), the start of a drag (CN_INITDRAG), scrolling, and the
// drag manager's messages turned into CN_DRAGOVER, CN_DRAGLEAVE and CN_DROP.
//
// Extended selection (CCS_EXTENDSEL): a click selects one record and deselects the
// others, Ctrl+click toggles one, Shift+click selects the run from the anchor to
// the record in container order. A plain press on a record that is already
// selected keeps the selection until the release, so that a drag can carry all
// selected records; only a release without a drag then selects it alone. Button 2
// never changes the selection. Arrow keys move the cursor and select the new
// cursored record alone (with Ctrl only the cursor moves, with Shift the run from
// the anchor is selected); Space toggles the cursored record; Enter opens it.
// Button 1 dragged on empty space, Ctrl+A and printable characters are the
// gestures of container_gestures.cpp. Shift+F10 starts a drag of the selected records
// from the keyboard: the program hears the same CN_INITDRAG as for a pointer drag,
// naming the cursored record when it is selected, else the first selected one (or
// the cursored one when none is), and its DrgDrag then runs on the keyboard (see
// keyboardDragStart).
#include <algorithm>

#include "pm/controls/container.h"
#include "pm/desktop/settings.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

bool extended(ULONG style) { return (style & (CCS_EXTENDSEL | CCS_MULTIPLESEL)) != 0; }

// Set only while a keyboard drag's CN_INITDRAG is being sent, on the one thread the
// platform runs on.
const KeyboardDragStart* keyboardStart = nullptr;

}  // namespace

const KeyboardDragStart* keyboardDragStart() { return keyboardStart; }

MRESULT Container::button1Down(POINTL pt, ULONG kc) {
  hideTip();
  if (WinQueryFocus(HWND_DESKTOP) != hwnd_) WinSetFocus(HWND_DESKTOP, hwnd_);
  pendingSelect_ = nullptr;
  endBand();  // one whose release was lost

  const IconGrid& grid = view().grid;
  if (grid.hasScrollBar() && pointInRect(grid.scrollBarRect(), pt)) {
    const ScrollBar bar = grid.scrollBar();
    if (USHORT cmd = bar.hit(pt)) {
      vscroll(cmd, 0);
    } else if (pointInRect(bar.thumb(), pt)) {
      thumbTracking_ = true;
      thumbGrab_ = pt.y - bar.thumb().yTop;
      WinSetCapture(HWND_DESKTOP, hwnd_);
    }
    return MRFROMLONG(TRUE);
  }

  PMINIRECORDCORE rec = recordAt(pt);
  if (!extended(style_)) {
    if (rec) {
      selectOnly(rec);
      setCursor(rec);
      anchor_ = rec;
    }
    return MRFROMLONG(TRUE);
  }
  if (!rec) {
    if (!(kc & (KC_CTRL | KC_SHIFT))) selectOnly(nullptr);
    armBand(pt, kc);
    return MRFROMLONG(TRUE);
  }
  if ((kc & KC_CTRL) || (style_ & CCS_MULTIPLESEL)) {
    changeEmphasis(rec, CRA_SELECTED, !(rec->flRecordAttr & CRA_SELECTED));
    anchor_ = rec;
  } else if (kc & KC_SHIFT) {
    selectRange(anchor_ ? anchor_ : rec, rec);
  } else if (rec->flRecordAttr & CRA_SELECTED) {
    pendingSelect_ = rec;
    anchor_ = rec;
  } else {
    selectOnly(rec);
    anchor_ = rec;
  }
  setCursor(rec);
  return MRFROMLONG(TRUE);
}

MRESULT Container::mouseMove(POINTL pt, MPARAM mp1, MPARAM mp2) {
  if (!band_.active && !thumbTracking_) hover(pt);
  if (band_.active) {
    bandTo(pt);
    return MRFROMLONG(TRUE);
  }
  if (!thumbTracking_) return WinDefWindowProc(hwnd_, WM_MOUSEMOVE, mp1, mp2);
  const ScrollBar bar = view().grid.scrollBar();
  if (view_.grid.scrollTo(bar.positionForThumbAt(pt.y - thumbGrab_))) invalidateAll();
  return MRFROMLONG(TRUE);
}

MRESULT Container::button1Up(POINTL) {
  if (thumbTracking_) {
    thumbTracking_ = false;
    if (WinQueryCapture(HWND_DESKTOP) == hwnd_) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
    return MRFROMLONG(TRUE);
  }
  if (endBand()) return MRFROMLONG(TRUE);
  if (pendingSelect_ && store_.isInserted(pendingSelect_)) selectOnly(pendingSelect_);
  pendingSelect_ = nullptr;
  return MRFROMLONG(TRUE);
}

MRESULT Container::button1DblClk(POINTL pt) {
  pendingSelect_ = nullptr;
  open(recordAt(pt));
  return MRFROMLONG(TRUE);
}

void Container::open(PMINIRECORDCORE rec) {
  NOTIFYRECORDENTER nre{hwnd_, FALSE, reinterpret_cast<PRECORDCORE>(rec)};
  notify(CN_ENTER, &nre);
}

MRESULT Container::beginDrag(POINTL pt, USHORT button) {
  hideTip();
  pendingSelect_ = nullptr;
  const IconGrid& grid = view().grid;
  if (thumbTracking_ || (grid.hasScrollBar() && pointInRect(grid.scrollBarRect(), pt)))
    return MRFROMLONG(TRUE);  // moving on the scroll bar is no drag
  PMINIRECORDCORE rec = recordAt(pt);
  CNRDRAGINIT init{hwnd_, reinterpret_cast<PRECORDCORE>(rec), pt.x, pt.y, 0, 0};
  if (rec) {
    const RECTL icon = iconRect(rec);
    init.cx = pt.x - icon.xLeft;
    init.cy = pt.y - icon.yBottom;
  }
  notify(CN_INITDRAG, &init);
  if (button == 1 && !rec && !destroyed_) startBand();
  return MRFROMLONG(TRUE);
}

void Container::keyboardDrag() {
  PMINIRECORDCORE rec = cursor_ && (cursor_->flRecordAttr & CRA_SELECTED) ? cursor_ : nullptr;
  if (!rec) rec = store_.nextWith(nullptr, CRA_SELECTED);
  if (!rec) rec = cursor_;
  if (!rec) return;
  relayout();
  if (view_.grid.reveal(store_.indexOf(rec))) invalidateAll();
  const RECTL icon = iconRect(rec);
  CNRDRAGINIT init{hwnd_,
                   reinterpret_cast<PRECORDCORE>(rec),
                   (icon.xLeft + icon.xRight) / 2,
                   (icon.yBottom + icon.yTop) / 2,
                   0,
                   0};
  init.cx = init.x - icon.xLeft;
  init.cy = init.y - icon.yBottom;
  KeyboardDragStart start{hwnd_, {init.x, init.y}};
  WinMapWindowPoints(hwnd_, HWND_DESKTOP, &start.at, 1);
  struct Scope {
    explicit Scope(const KeyboardDragStart* s) { keyboardStart = s; }
    ~Scope() { keyboardStart = nullptr; }
  } scope(&start);
  notify(CN_INITDRAG, &init);
}

void Container::moveCursor(PMINIRECORDCORE to, ULONG kc) {
  if (!to) return;
  setCursor(to);
  relayout();
  if (view_.grid.reveal(store_.indexOf(to))) invalidateAll();
  if (kc & KC_CTRL) return;
  if ((kc & KC_SHIFT) && extended(style_) && anchor_) {
    selectRange(anchor_, to);
    return;
  }
  selectOnly(to);
  anchor_ = to;
}

MRESULT Container::character(MPARAM mp1, MPARAM mp2) {
  hideTip();
  const USHORT fs = SHORT1FROMMP(mp1);
  if (fs & KC_KEYUP) return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
  const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  const USHORT ch = (fs & KC_CHAR) ? SHORT1FROMMP(mp2) : 0;
  const ULONG kc = fs & (KC_CTRL | KC_SHIFT);

  if (vk == VK_ENTER || vk == VK_NEWLINE || ch == '\r' || ch == '\n') {
    NOTIFYRECORDENTER nre{hwnd_, TRUE, reinterpret_cast<PRECORDCORE>(cursor_)};
    notify(CN_ENTER, &nre);
    return MRFROMLONG(TRUE);
  }
  if (vk == VK_F10 && (fs & KC_SHIFT) && !(fs & (KC_CTRL | KC_ALT))) {
    keyboardDrag();
    return MRFROMLONG(TRUE);
  }
  if ((fs & KC_CTRL) && !(fs & KC_ALT) && (ch == 'a' || ch == 'A')) {
    if (extended(style_)) selectAll();
    return MRFROMLONG(TRUE);
  }
  if (ch >= 0x20 && ch != 0x7F && (!vk || vk == VK_SPACE) && !(fs & (KC_CTRL | KC_ALT)) &&
      typeAhead(ch))
    return MRFROMLONG(TRUE);
  if (vk == VK_SPACE || ch == ' ') {
    if (cursor_) {
      if (extended(style_))
        changeEmphasis(cursor_, CRA_SELECTED, !(cursor_->flRecordAttr & CRA_SELECTED));
      else
        selectOnly(cursor_);
      anchor_ = cursor_;
    }
    return MRFROMLONG(TRUE);
  }

  const size_t count = store_.size();
  if (count == 0) return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
  const IconGrid& grid = view().grid;
  const size_t columns = static_cast<size_t>(grid.columns());
  const size_t at = cursor_ ? store_.indexOf(cursor_) : 0;
  const size_t page =
      columns * static_cast<size_t>(std::max<LONG>(1, grid.gridTop() / IconGrid::cellCy()));
  PMINIRECORDCORE to = nullptr;
  switch (vk) {
    case VK_LEFT:
      to = cursor_ ? store_.prev(cursor_) : store_.first();
      break;
    case VK_RIGHT:
      to = cursor_ ? store_.next(cursor_) : store_.first();
      break;
    case VK_UP:
      to = !cursor_ ? store_.first() : at >= columns ? store_.at(at - columns) : nullptr;
      break;
    case VK_DOWN:
      to = !cursor_ ? store_.first() : store_.at(at + columns);
      break;
    case VK_PAGEUP:
      to = store_.at(at >= page ? at - page : at % columns);
      break;
    case VK_PAGEDOWN:
      to = at + page < count ? store_.at(at + page) : store_.last();
      break;
    case VK_HOME:
      to = store_.first();
      break;
    case VK_END:
      to = store_.last();
      break;
    default:
      return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
  }
  typed_.clear();  // a move of its own ends the typing; Shift and the like do not
  moveCursor(to, kc);
  return MRFROMLONG(TRUE);
}

MRESULT Container::wheel(LONG steps) {
  hideTip();
  if (view().grid.hasScrollBar() &&
      view_.grid.scrollTo(view_.grid.scrollY() - steps * px(IconGrid::kWheelStep)))
    invalidateAll();
  return MRFROMLONG(TRUE);
}

MRESULT Container::vscroll(USHORT cmd, SHORT pos) {
  hideTip();
  const IconGrid& grid = view().grid;
  LONG y = grid.scrollY();
  switch (cmd) {
    case SB_LINEUP:
      y -= IconGrid::cellCy();
      break;
    case SB_LINEDOWN:
      y += IconGrid::cellCy();
      break;
    case SB_PAGEUP:
      y -= std::max<LONG>(IconGrid::cellCy(), grid.gridTop() - IconGrid::cellCy());
      break;
    case SB_PAGEDOWN:
      y += std::max<LONG>(IconGrid::cellCy(), grid.gridTop() - IconGrid::cellCy());
      break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION:
      y = pos;
      break;
    default:
      return nullptr;
  }
  if (view_.grid.scrollTo(y)) invalidateAll();
  return nullptr;
}

// ---- Drag manager ------------------------------------------------------------------

MRESULT Container::dragOver(MPARAM mp1, MPARAM mp2) {
  // mp2 carries the pointer's screen position.
  POINTL pt{static_cast<SHORT>(SHORT1FROMMP(mp2)), static_cast<SHORT>(SHORT2FROMMP(mp2))};
  WinMapWindowPoints(HWND_DESKTOP, hwnd_, &pt, 1);
  CNRDRAGINFO info{static_cast<PDRAGINFO>(PVOIDFROMMP(mp1)),
                   reinterpret_cast<PRECORDCORE>(recordAt(pt))};
  MRESULT answer = notify(CN_DRAGOVER, &info);
  const bool accepted = SHORT1FROMMR(answer) == DOR_DROP;
  if (!destroyed_ && accepted != view_.dropTarget) {
    view_.dropTarget = accepted;
    invalidateAll();
  }
  return answer;
}

MRESULT Container::dragLeave(MPARAM mp1) {
  CNRDRAGINFO info{static_cast<PDRAGINFO>(PVOIDFROMMP(mp1)), nullptr};
  notify(CN_DRAGLEAVE, &info);
  if (!destroyed_ && view_.dropTarget) {
    view_.dropTarget = false;
    invalidateAll();
  }
  return nullptr;
}

MRESULT Container::drop(MPARAM mp1) {
  auto* dragInfo = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
  PMINIRECORDCORE rec = nullptr;
  if (dragInfo) {
    POINTL pt{dragInfo->xDrop, dragInfo->yDrop};
    WinMapWindowPoints(HWND_DESKTOP, hwnd_, &pt, 1);
    rec = recordAt(pt);
  }
  if (view_.dropTarget) {
    view_.dropTarget = false;
    invalidateAll();
  }
  CNRDRAGINFO info{dragInfo, reinterpret_cast<PRECORDCORE>(rec)};
  notify(CN_DROP, &info);
  return nullptr;
}

}  // namespace pm::controls
