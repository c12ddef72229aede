// List box items, selection, scrolling and input.
//
// Index arguments are 16-bit signed values in the low word of mp1, as programs pack
// them (LIT_END is 0xFFFF). Results: an index, a count, TRUE/FALSE, or LIT_ERROR /
// LIT_MEMERROR / LIT_NONE where the message defines them.
#include "pm/controls/listbox.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/controls/control_table.h"
#include "pm/controls/icon_grid.h"
#include "pm/controls/paint_hook.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/hooks.h"
#include "pm/core/paint.h"
#include "pm/desktop/settings.h"
#include "pm/draw/text_rows.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

// The session's listboxes.
struct ListBoxes : base::SlotState, ControlTable<ListBox> {
  static constexpr base::Slot kSlot = base::Slot::ListBoxes;
};

ListBoxes* listboxes() { return base::sessionState<ListBoxes>(); }

// The cast through intptr_t widens with the sign, so a negative result such as an error code is
// still negative at pointer width.
MRESULT fromLong(LONG value) { return reinterpret_cast<MRESULT>(static_cast<intptr_t>(value)); }

// The cast to SHORT turns the upper half of the 16-bit range negative: 40000 arrives as -25536 and
// fails the range checks, while 0xFFFF becomes -1 and can match a LIT_ value.
SHORT index16(MPARAM mp) { return static_cast<SHORT>(SHORT1FROMMP(mp)); }

// Item indexes and counts are LONG values of the view.
constexpr size_t kMostItems = 0x7FFFFFFF;

// Orders by lower-cased bytes, then by length, so "ab" comes before "ABC" and "Bob" equals "bob".
// The bytes go through unsigned char because tolower is undefined for other negative values than
// EOF.
int caseCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = tolower(static_cast<unsigned char>(a[i]));
    const int cb = tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

ListBox* listBoxOf(HWND hwnd) {
  ListBoxes* t = listboxes();
  return t ? t->find(hwnd) : nullptr;
}

// Leaves text untouched when it answers false, both for an unknown window and for an index past
// the end.
bool listItemText(HWND hwnd, size_t index, std::string& text) {
  const ListBox* lb = listBoxOf(hwnd);
  if (!lb || index >= lb->items().size()) return false;
  text = lb->items().text(index);
  return true;
}

// Hands dispatch two callbacks: one builds the ListBox from the window's style, the other passes a
// message to it. The style is read in the first, so later style changes do not reach style_ or the
// horizontal bar.
MRESULT listBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return listboxes()->dispatch(
      hwnd, msg,
      [&] { return std::make_unique<ListBox>(hwnd, WinQueryWindowULong(hwnd, QWL_STYLE)); },
      [&](ListBox& lb) {
        // A list filled line by line sends little else: its inserts go straight there.
        if (msg == LM_INSERTITEM) return lb.insertItem(index16(mp1), static_cast<PCSZ>(mp2));
        return lb.message(msg, mp1, mp2);
      });
}

// window_ may be null here if the window cannot be found yet; invalidate() then looks it up again.
ListBox::ListBox(HWND hwnd, ULONG style) : hwnd_(hwnd), window_(core::find(hwnd)), style_(style) {
  view_.horzScroll = (style & LS_HORZSCROLL) != 0;
}

LONG ListBox::itemCy() { return pm::draw::rowCy(kItemCy, pm::draw::Font::Mono, 1); }

LONG ListBox::charCx() { return pm::draw::charCx(kCharCx, pm::draw::Font::Mono); }

// Records the error for the session and hands back the caller's own failure value, since messages
// differ in what they answer on failure.
MRESULT ListBox::fail(ULONG error, MRESULT result) {
  core::setLastError(error);
  return result;
}

MRESULT ListBox::message(ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto& items = view_.items;
  switch (msg) {
    case LM_INSERTITEM:
      return insertItem(index16(mp1), static_cast<PCSZ>(PVOIDFROMMP(mp2)));
    case LM_QUERYITEMCOUNT:
      return fromLong(count());
    case LM_QUERYITEMTEXTLENGTH: {
      const LONG i = index16(mp1);
      if (i < 0 || i >= count()) return fail(PMERR_INVALID_PARAMETERS, fromLong(LIT_ERROR));
      return fromLong(static_cast<LONG>(items.text(i).size()));
    }
    case LM_QUERYITEMTEXT: {
      const LONG i = index16(mp1);
      const ULONG cchMax = SHORT2FROMMP(mp1);
      auto* buffer = static_cast<PSZ>(PVOIDFROMMP(mp2));
      if (i < 0 || i >= count() || !buffer || cchMax == 0)
        return fail(PMERR_INVALID_PARAMETERS, nullptr);
      const std::string_view t = items.text(i);
      // cchMax counts the terminator: with cchMax 5, "window" is copied as "wind" plus the zero
      // byte and the answer is 4.
      const size_t n = std::min<size_t>(t.size(), cchMax - 1);
      std::memcpy(buffer, t.data(), n);
      buffer[n] = '\0';
      return fromLong(static_cast<LONG>(n));
    }
    case LM_SETITEMTEXT: {
      const LONG i = index16(mp1);
      auto* text = static_cast<PCSZ>(PVOIDFROMMP(mp2));
      if (i < 0 || i >= count() || !text) return fail(PMERR_INVALID_PARAMETERS, fromLong(FALSE));
      // Scanning stops one byte past the limit, which is enough to tell a text that is too long
      // from one that just fits.
      const std::string_view t(text, strnlen(text, ListItems::kMostTextBytes + 1));
      if (t.size() > ListItems::kMostTextBytes)
        return fail(PMERR_INVALID_PARAMETERS, fromLong(FALSE));
      try {
        items.setText(i, t);
      } catch (const std::bad_alloc&) {
        return fail(PMERR_INSUFFICIENT_MEMORY, fromLong(FALSE));
      }
      widest_ = std::max(widest_, t.size());
      invalidate();
      return fromLong(TRUE);
    }
    case LM_DELETEITEM: {
      const LONG i = index16(mp1);
      if (i < 0 || i >= count()) return fail(PMERR_INVALID_PARAMETERS, fromLong(LIT_ERROR));
      // Must be read before the erase, while the text still exists. Removing a shorter item cannot
      // lower the maximum, so the scan over the remaining items is needed just for one of the
      // widest length.
      const bool widest = items.text(i).size() == widest_;
      items.erase(i);
      core::reportAccess(core::AccessChange::ItemsRemoved, hwnd_);
      // A cursor behind the deleted item moves down with its own item. A cursor on the deleted
      // item keeps its index and so lands on the next one, unless that was the last: with 3 items
      // and cursor 2, deleting item 2 gives 1. Deleting the sole item gives -1, which means no
      // cursor.
      if (view_.cursor > i || view_.cursor >= count()) --view_.cursor;
      if (widest) {
        widest_ = 0;
        for (size_t k = 0; k < items.size(); ++k) widest_ = std::max(widest_, items.text(k).size());
      }
      // Passing the present values back in clamps them to the new ranges. With 10 items, 4 visible
      // lines and top 6, a deletion lowers the highest top to 5, and the list scrolls back by one.
      setTop(view_.top);
      setXOffset(view_.xOffset);
      invalidate();
      return fromLong(count());
    }
    // Resets the scroll state directly instead of through setTop, so the owner gets no LN_SCROLL
    // for it.
    case LM_DELETEALL:
      items.clear();
      core::reportAccess(core::AccessChange::ItemsRemoved, hwnd_);
      view_.top = view_.xOffset = 0;
      view_.cursor = -1;
      widest_ = 0;
      invalidate();
      return fromLong(TRUE);
    case LM_SELECTITEM:
      return selectItem(index16(mp1), SHORT1FROMMP(mp2) != 0);
    case LM_QUERYSELECTION: {
      // The first selected item after mp1 (LIT_FIRST: from the start).
      const LONG start = index16(mp1) == LIT_FIRST ? 0 : index16(mp1) + 1;
      // With nothing selected the answer is known at once, which spares a walk through a long
      // list.
      if (items.selectedCount() == 0) return fromLong(LIT_NONE);
      for (LONG i = std::max<LONG>(0, start); i < count(); ++i)
        if (items.selected(i)) return fromLong(i);
      return fromLong(LIT_NONE);
    }
    case LM_SETTOPINDEX: {
      const LONG i = index16(mp1);
      // The bound of at least 1 lets index 0 through on an empty list, so a program may reset the
      // top before it has filled the list.
      if (i < 0 || i >= std::max<LONG>(1, count()))
        return fail(PMERR_INVALID_PARAMETERS, fromLong(FALSE));
      if (setTop(i)) invalidate();
      return fromLong(TRUE);
    }
    case LM_QUERYTOPINDEX:
      return fromLong(count() == 0 ? LIT_NONE : view_.top);

    case WM_BUTTON1DOWN:
      // Coordinates are signed 16-bit values: with the mouse captured during a thumb drag, the
      // pointer can be left of or below the window and so negative.
      return button1Down(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))});
    case WM_BUTTON1DBLCLK: {
      const LONG i =
          itemAt({static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))});
      if (i >= 0) notify(LN_ENTER);
      return fromLong(TRUE);
    }
    case WM_MOUSEMOVE:
      return mouseMove(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))}, mp1, mp2);
    case WM_BUTTON1UP:
      return button1Up();
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
      return fromLong(TRUE);
    case WM_CHAR:
      return character(mp1, mp2);
    case WM_MOUSEWHEEL: {
      // Positive steps move towards the start: 2 steps from top 10 go to 10 - 2 * 3 = 4. Shift
      // turns the wheel sideways if the list has a horizontal bar; otherwise it still scrolls
      // vertically.
      const LONG steps = static_cast<SHORT>(SHORT1FROMMP(mp2));
      const bool sideways = (SHORT2FROMMP(mp2) & KC_SHIFT) && view_.horzScroll;
      const bool moved = sideways ? setXOffset(view_.xOffset - steps * px(kHorzStep))
                                  : setTop(view_.top - steps * kWheelLines);
      if (moved) invalidate();
      return fromLong(TRUE);
    }
    case WM_VSCROLL:
      return scroll(true, SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)));
    case WM_HSCROLL:
      return scroll(false, SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)));
    case WM_PAINT:
      return paint(hwnd_, ControlKind::ListBox, mp1, mp2);
    case WM_SETFOCUS:
      view_.focused = SHORT1FROMMP(mp2) != 0;
      invalidate();
      return nullptr;
    case WM_SIZE:
    case WM_SYSVALUECHANGED:
      // A new size or system value can change how many lines and pixels fit, so both offsets are
      // clamped again even though no one scrolled.
      setTop(view_.top);
      setXOffset(view_.xOffset);
      invalidate();
      return nullptr;
    case WM_DESTROY:
      // Set first and kept, because a call that was in the middle of notifying the owner may still
      // return into this object. selectItem, setTop and invalidate test it.
      destroyed_ = true;
      items.clear();
      return nullptr;
    default:
      return WinDefWindowProc(hwnd_, msg, mp1, mp2);
  }
}

MRESULT ListBox::insertItem(SHORT where, PCSZ text) {
  // A short text at the end, where the items have room for it as it is: the case of a
  // list filled line by line, kept apart from the rest so that it costs little.
  if (where == LIT_END && text && !fault::armed()) [[likely]] {
    // If append refuses the text, nothing has changed yet and insertAnywhere measures it again
    // with the larger limit. An armed fault also takes that way, as the simulated failure is asked
    // for there.
    const std::string_view t(text, strnlen(text, ListItems::kMostSharedBytes + 1));
    if (count() < static_cast<LONG>(kMostItems) && view_.items.append(t)) {
      widest_ = std::max(widest_, t.size());
      // count() already includes the new item, so this is the same rule as in insertAnywhere: a
      // cursor at or behind the new index moves up by one.
      if (view_.cursor >= count() - 1) ++view_.cursor;
      if (!destroyed_ && window_) [[likely]]
        core::invalidate(window_);
      else
        invalidate();
      core::reportAccess(core::AccessChange::ItemsAdded, hwnd_);
      return fromLong(count() - 1);
    }
  }
  return insertAnywhere(where, text);
}

MRESULT ListBox::insertAnywhere(SHORT where, PCSZ text) {
  // Asked before anything is changed, so a simulated failure leaves the list as it was.
  if (auto error = fault::shouldFail("LM_INSERTITEM")) return fail(*error, fromLong(LIT_MEMERROR));
  if (!text) return fail(PMERR_INVALID_PARAMETERS, fromLong(LIT_ERROR));
  auto& items = view_.items;
  const std::string_view t(text, strnlen(text, ListItems::kMostTextBytes + 1));
  if (t.size() > ListItems::kMostTextBytes)
    return fail(PMERR_INVALID_PARAMETERS, fromLong(LIT_ERROR));
  // Case-blind order, as the sorted inserts keep it: the first item that sorts
  // after the new text, in the list's direction.
  auto sortedPlace = [&](bool ascending) {
    // Binary search, which relies on the list already being sorted in the same direction. Equal
    // texts go to the right half, so a new one lands behind its equals: "bob" into Ann, Bob, Carl
    // tests Bob (equal, lo = 2), then Carl (hi = 2), and is placed at 2.
    size_t lo = 0, hi = items.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const int c = caseCompare(t, items.text(mid));
      if (ascending ? c < 0 : c > 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    return static_cast<LONG>(lo);
  };
  LONG at = where;
  // The special values are tested before the range because they are negative and would fail it. An
  // index equal to count() passes and appends.
  if (where == LIT_END) {
    at = count();
  } else if (where == LIT_SORTASCENDING) {
    at = sortedPlace(true);
  } else if (where == LIT_SORTDESCENDING) {
    at = sortedPlace(false);
  } else if (where < 0 || where > count()) {
    return fail(PMERR_INVALID_PARAMETERS, fromLong(LIT_ERROR));
  }
  if (items.size() >= kMostItems) return fail(PMERR_INSUFFICIENT_MEMORY, fromLong(LIT_MEMERROR));
  // The insert comes before the changes to widest_ and the cursor, so running out of memory leaves
  // those two matching the items.
  try {
    items.insert(static_cast<size_t>(at), t);
  } catch (const std::bad_alloc&) {
    return fail(PMERR_INSUFFICIENT_MEMORY, fromLong(LIT_MEMERROR));
  }
  widest_ = std::max(widest_, t.size());
  // Keeps the cursor on the same item: with the cursor at 4, an insert at 2 moves it to 5.
  if (view_.cursor >= at) ++view_.cursor;
  invalidate();
  core::reportAccess(core::AccessChange::ItemsAdded, hwnd_);
  return fromLong(at);
}

MRESULT ListBox::selectItem(LONG index, bool on) {
  if (destroyed_) return fromLong(FALSE);  // a notification destroyed the list box
  auto& items = view_.items;
  // Clearing the whole selection leaves the cursor where it is and sends no LN_SELECT.
  if (index == LIT_NONE) {
    items.selectNone();
    invalidate();
    return fromLong(TRUE);
  }
  if (index < 0 || index >= count()) return fail(PMERR_INVALID_PARAMETERS, fromLong(FALSE));
  // In a single-selection list the old selection goes first, so at most one item stays selected.
  // Deselecting skips this and affects just the named item.
  if (on && !(style_ & (LS_MULTIPLESEL | LS_EXTENDEDSEL))) items.selectNone();
  items.select(static_cast<size_t>(index), on);
  if (on) view_.cursor = index;
  invalidate();
  // Sent after the state is complete, since the owner's handler runs before this returns and may
  // query or change the list. It is sent even if the item already had the requested state.
  notify(LN_SELECT);
  return fromLong(TRUE);
}

// ---- Geometry and scrolling ----------------------------------------------------------

void ListBox::layout() {
  // Derives the item area and the bars afresh from the window's present size. Code that reads
  // view_.list, view_.vert or view_.horz depends on a recent call.
  RECTL r{};
  WinQueryWindowRect(hwnd_, &r);
  // Window y grows upwards, so the horizontal bar lies between yBottom and this line. The min and
  // max below keep the item area from turning inside out in a window smaller than its bars.
  const LONG bottom = r.yBottom + (view_.horzScroll ? px(ScrollBar::kThickness) : 0);
  const LONG right = std::max(r.xLeft, r.xRight - px(ScrollBar::kThickness));
  view_.list = {r.xLeft, std::min(bottom, r.yTop), right, r.yTop};
  // Filled after view_.list, because maxTop() and visibleLines() compute from that rectangle.
  view_.vert = {
      {right, view_.list.yBottom, r.xRight, r.yTop}, true, view_.top, maxTop(), visibleLines()};
  if (view_.horzScroll)
    view_.horz = {{r.xLeft, r.yBottom, right, view_.list.yBottom},
                  false,
                  view_.xOffset,
                  maxXOffset(),
                  std::max<LONG>(1, right - r.xLeft)};
}

const ListBox::View& ListBox::view() {
  layout();
  return view_;
}

LONG ListBox::visibleLines() const {
  // Counts whole lines: an area 100 pixels high with 16-pixel items gives 6. The minimum of 1
  // keeps page moves going in a window lower than one item.
  return std::max<LONG>(1, (view_.list.yTop - view_.list.yBottom) / itemCy());
}

LONG ListBox::maxTop() const { return std::max<LONG>(0, count() - visibleLines()); }

LONG ListBox::maxXOffset() const {
  if (!view_.horzScroll) return 0;
  // The cap of 10000 characters bounds the product, so one huge line cannot overflow LONG or
  // stretch the scroll range without end.
  const LONG content =
      static_cast<LONG>(std::min<size_t>(widest_, 10000)) * charCx() + 2 * px(kTextInset);
  return std::max<LONG>(0, content - (view_.list.xRight - view_.list.xLeft));
}

// Lays out first so that the limit fits the present size, and again after a move so that the bar
// shows the new position. Answers whether the top moved; repainting is left to the caller.
bool ListBox::setTop(LONG top) {
  layout();
  const LONG clamped = std::clamp<LONG>(top, 0, maxTop());
  if (clamped == view_.top) return false;
  view_.top = clamped;
  layout();
  if (!destroyed_) notify(LN_SCROLL);
  return true;
}

// Works like setTop for the horizontal offset, but sends no notification.
bool ListBox::setXOffset(LONG x) {
  layout();
  const LONG clamped = std::clamp<LONG>(x, 0, maxXOffset());
  if (clamped == view_.xOffset) return false;
  view_.xOffset = clamped;
  layout();
  return true;
}

RECTL ListBox::itemRect(LONG index) {
  layout();
  // Rows go downwards while y goes upwards: with yTop 100, 16-pixel items and an index two below
  // the top item, the rectangle runs from 52 to 68.
  const LONG top = view_.list.yTop - (index - view_.top) * itemCy();
  return {view_.list.xLeft, top - itemCy(), view_.list.xRight, top};
}

LONG ListBox::itemAt(POINTL pt) {
  layout();
  if (!pointInRect(view_.list, pt)) return -1;
  // The -1 is there because yTop itself is outside the area: with yTop 100 and 16-pixel items, y
  // 99 to 84 is the first row and 83 starts the second, matching itemRect. Blank space below the
  // last item gives -1.
  const LONG i = view_.top + (view_.list.yTop - 1 - pt.y) / itemCy();
  return i < count() ? i : -1;
}

// Scrolls no further than needed: with 6 visible lines and top 0, item 9 gives top 4 and appears
// on the last line.
void ListBox::reveal(LONG index) {
  if (index < view_.top)
    setTop(index);
  else if (index >= view_.top + visibleLines())
    setTop(index - visibleLines() + 1);
}

// Clamps the index, so the key handling may pass values beyond either end. reveal can send
// LN_SCROLL, during which the owner may destroy the list box; selectItem checks for that.
void ListBox::moveTo(LONG index) {
  if (count() == 0) return;
  index = std::clamp<LONG>(index, 0, count() - 1);
  reveal(index);
  selectItem(index, true);
}

MRESULT ListBox::scroll(bool vertical, USHORT cmd, SHORT pos) {
  // pos matters for the slider commands alone. The arithmetic below may leave the range, as setTop
  // and setXOffset clamp it.
  layout();
  if (vertical) {
    LONG top = view_.top;
    switch (cmd) {
      case SB_LINEUP:
        --top;
        break;
      case SB_LINEDOWN:
        ++top;
        break;
      case SB_PAGEUP:
        top -= visibleLines();
        break;
      case SB_PAGEDOWN:
        top += visibleLines();
        break;
      case SB_SLIDERTRACK:
      case SB_SLIDERPOSITION:
        top = pos;
        break;
      default:
        return nullptr;
    }
    if (setTop(top)) invalidate();
  } else {
    LONG x = view_.xOffset;
    // A page is the visible width less one step, so a strip of the old text stays in view; in a
    // very narrow window it is still one step.
    const LONG page =
        std::max<LONG>(px(kHorzStep), view_.list.xRight - view_.list.xLeft - px(kHorzStep));
    switch (cmd) {
      case SB_LINELEFT:
        x -= px(kHorzStep);
        break;
      case SB_LINERIGHT:
        x += px(kHorzStep);
        break;
      case SB_PAGELEFT:
        x -= page;
        break;
      case SB_PAGERIGHT:
        x += page;
        break;
      case SB_SLIDERTRACK:
      case SB_SLIDERPOSITION:
        x = pos;
        break;
      default:
        return nullptr;
    }
    if (setXOffset(x)) invalidate();
  }
  return nullptr;
}

// ---- Input ----------------------------------------------------------------------------

MRESULT ListBox::button1Down(POINTL pt) {
  if (WinQueryFocus(HWND_DESKTOP) != hwnd_) WinSetFocus(HWND_DESKTOP, hwnd_);
  layout();
  // A nonzero command from the bar is carried out at once. Zero lets the press go on to the thumb
  // tests and then to the items.
  if (USHORT cmd = view_.vert.hit(pt)) return scroll(true, cmd, 0);
  if (view_.horzScroll)
    if (USHORT cmd = view_.horz.hit(pt)) return scroll(false, cmd, 0);
  if (pointInRect(view_.vert.thumb(), pt)) {
    thumb_ = Thumb::Vertical;
    // Remembers where the thumb was gripped so that it does not jump: with its top at 80 and a
    // press at 75 this is -5, and a move to 70 then asks for a top of 75.
    thumbGrab_ = pt.y - view_.vert.thumb().yTop;
  } else if (view_.horzScroll && pointInRect(view_.horz.thumb(), pt)) {
    thumb_ = Thumb::Horizontal;
    thumbGrab_ = pt.x - view_.horz.thumb().xLeft;
  }
  if (thumb_ != Thumb::None) {
    // The capture keeps the drag alive when the pointer leaves the window; button1Up gives it
    // back.
    WinSetCapture(HWND_DESKTOP, hwnd_);
    return fromLong(TRUE);
  }
  const LONG i = itemAt(pt);
  if (i < 0) return fromLong(TRUE);
  // With LS_MULTIPLESEL a click toggles the item; otherwise it selects it, also when it is already
  // selected.
  if (style_ & LS_MULTIPLESEL)
    selectItem(i, !view_.items.selected(static_cast<size_t>(i)));
  else
    selectItem(i, true);
  return fromLong(TRUE);
}

MRESULT ListBox::mouseMove(POINTL pt, MPARAM mp1, MPARAM mp2) {
  if (thumb_ == Thumb::None) return WinDefWindowProc(hwnd_, WM_MOUSEMOVE, mp1, mp2);
  layout();
  // Goes to setTop directly rather than through scroll(), whose 16-bit pos could not name
  // positions past 32767.
  const bool moved = thumb_ == Thumb::Vertical
                         ? setTop(view_.vert.positionForThumbAt(pt.y - thumbGrab_))
                         : setXOffset(view_.horz.positionForThumbAt(pt.x - thumbGrab_));
  if (moved) invalidate();
  return fromLong(TRUE);
}

MRESULT ListBox::button1Up() {
  if (thumb_ != Thumb::None) {
    thumb_ = Thumb::None;
    // Releases the capture only if this window still holds it, so as not to take it from another
    // window.
    if (WinQueryCapture(HWND_DESKTOP) == hwnd_) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  }
  return fromLong(TRUE);
}

// Ctrl+C: the selected items, one a line, become the desktop's clipboard.
void ListBox::copySelection() {
  std::string text;
  bool any = false;
  const ListItems& items = view_.items;
  for (size_t i = 0; i < items.size() && items.selectedCount() > 0; ++i) {
    if (!items.selected(i)) continue;
    // The flag, not an empty text, decides on the line break, so a selected empty item at the
    // start still gets its own line.
    if (any) text += '\n';
    text += items.text(i);
    any = true;
  }
  // Without a selection the clipboard keeps its content.
  if (any) pm::backend::current().setClipboard(text);
}

MRESULT ListBox::character(MPARAM mp1, MPARAM mp2) {
  const USHORT fs = SHORT1FROMMP(mp1);
  // The character is used only when KC_CHAR marks it as valid; 0 matches neither form of C. Ctrl+C
  // is handled ahead of the virtual-key test, which would pass it to the default procedure.
  const USHORT ch = (fs & KC_CHAR) ? SHORT1FROMMP(mp2) : 0;
  if (!(fs & KC_KEYUP) && (fs & KC_CTRL) && !(fs & KC_ALT) && (ch == 'c' || ch == 'C')) {
    copySelection();
    return MRFROMLONG(TRUE);
  }
  if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
  // With no cursor (-1), Up and Down both start at item 0. Page Down counts from 0 in that case,
  // so with 6 visible lines it goes to item 6.
  const LONG at = view_.cursor;
  switch (SHORT2FROMMP(mp2)) {
    case VK_UP:
      moveTo(at < 0 ? 0 : at - 1);
      break;
    case VK_DOWN:
      moveTo(at < 0 ? 0 : at + 1);
      break;
    case VK_PAGEUP:
      moveTo(at - visibleLines());
      break;
    case VK_PAGEDOWN:
      moveTo(std::max<LONG>(0, at) + visibleLines());
      break;
    case VK_HOME:
      moveTo(0);
      break;
    case VK_END:
      moveTo(count() - 1);
      break;
    case VK_LEFT:
      if (!view_.horzScroll) return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
      scroll(false, SB_LINELEFT, 0);
      break;
    case VK_RIGHT:
      if (!view_.horzScroll) return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
      scroll(false, SB_LINERIGHT, 0);
      break;
    case VK_ENTER:
    case VK_NEWLINE:
      if (at >= 0) notify(LN_ENTER);
      break;
    default:
      return WinDefWindowProc(hwnd_, WM_CHAR, mp1, mp2);
  }
  return fromLong(TRUE);
}

void ListBox::notify(USHORT code) {
  // Without an owner the notification is dropped. WinSendMsg returns after the owner has handled
  // it, so the list may have changed by then.
  HWND owner = WinQueryWindow(hwnd_, QW_OWNER);
  if (!owner) return;
  const USHORT id = static_cast<USHORT>(WinQueryWindowULong(hwnd_, QWS_ID));
  WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(hwnd_));
}

// As WinInvalidateRect of the whole list box, without the call through the interface
// and the look-up of the handle: the viewer fills a hidden list box with millions of
// lines, each invalidating it.
void ListBox::invalidate() {
  // Must come first: window_ may no longer be used once WM_DESTROY has been handled.
  if (destroyed_) return;
  if (!window_) window_ = core::find(hwnd_);  // made before its window was listed
  if (window_) core::invalidate(window_);
}

}  // namespace pm::controls
