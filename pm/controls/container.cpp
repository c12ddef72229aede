// The container's window procedure and the messages programs send it: records,
// order, emphasis, container information and geometry queries.
//
// Results follow the container's contract: a record or null (-1 on error) for
// queries, non-zero for success, 0 for failure. Every failure sets the window
// manager's last error. A record pointer from the program is looked up in the
// store before it is used, so a stale or foreign pointer fails cleanly.
#include "pm/controls/container.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "pm/base/state.h"
#include "pm/controls/control_table.h"
#include "pm/controls/paint_hook.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/hooks.h"
#include "pm/core/loop.h"
#include "pm/desktop/settings.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

// The session's containers.
struct Containers : base::SlotState, ControlTable<Container> {
  static constexpr base::Slot kSlot = base::Slot::Containers;
};

Containers* containers() { return base::sessionState<Containers>(); }

// Null is an ordinary answer of the queries (no such record), so their errors need a value of
// their own.
const MRESULT kMinusOne = reinterpret_cast<MRESULT>(static_cast<intptr_t>(-1));

PMINIRECORDCORE asRecord(MPARAM mp) { return static_cast<PMINIRECORDCORE>(PVOIDFROMMP(mp)); }

// The length is in bytes, and a record without a label counts as having an empty one, so geometry
// code need not test pszIcon.
size_t labelLength(const MINIRECORDCORE* rec) {
  return rec->pszIcon ? std::strlen(rec->pszIcon) : 0;
}

}  // namespace

Container* containerOf(HWND hwnd) {
  Containers* t = containers();
  return t ? t->find(hwnd) : nullptr;
}

MRESULT containerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The second lambda builds the Container and the third hands it the message. The window style is
  // read while building and kept in style_, which the methods here consult instead of asking the
  // window again.
  return containers()->dispatch(
      hwnd, msg,
      [&] { return std::make_unique<Container>(hwnd, WinQueryWindowULong(hwnd, QWL_STYLE)); },
      [&](Container& c) { return c.message(msg, mp1, mp2); });
}

Container::Container(HWND hwnd, ULONG style) : hwnd_(hwnd), style_(style) {}

MRESULT Container::message(ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case CM_ALLOCRECORD:
      return allocRecord(mp1, mp2);
    case CM_INSERTRECORD:
      return insertRecord(mp1, mp2);
    case CM_REMOVERECORD:
      return removeRecord(mp1, mp2);
    case CM_FREERECORD:
      return freeRecord(mp1, mp2);
    case CM_INVALIDATERECORD:
      return invalidateRecord(mp1, mp2);
    case CM_SETCNRINFO:
      return setCnrInfo(mp1, mp2);
    case CM_QUERYCNRINFO:
      return queryCnrInfo(mp1, mp2);
    case CM_QUERYRECORD:
      return queryRecord(mp1, mp2);
    case CM_QUERYRECORDEMPHASIS:
      return queryRecordEmphasis(mp1, mp2);
    case CM_SETRECORDEMPHASIS:
      return setRecordEmphasis(mp1, mp2);
    case CM_QUERYRECORDRECT:
      return queryRecordRect(mp1, mp2);
    case CM_QUERYRECORDFROMRECT:
      return queryRecordFromRect(mp1, mp2);
    case CM_ARRANGE:
      return arrange();
    case CM_QUERYVIEWPORTRECT: {
      // The visible grid area, in window or in workspace coordinates.
      auto* out = static_cast<PRECTL>(PVOIDFROMMP(mp1));
      if (!out) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
      const IconGrid& grid = view().grid;
      // The scroll bar's strip does not count as visible grid, so the area ends at its left edge
      // when there is one.
      const LONG cx = grid.hasScrollBar() ? grid.scrollBarRect().xLeft : grid.width();
      // Workspace y is window y less gridTop and scrollY. With gridTop 300 and scrollY 50, the
      // window range 0 to 300 becomes -350 to -50.
      if (SHORT1FROMMP(mp2) == CMA_WORKSPACE)
        *out = {0, -grid.scrollY() - grid.gridTop(), cx, -grid.scrollY()};
      else
        *out = {0, 0, cx, grid.gridTop()};
      return MRFROMLONG(TRUE);
    }
    case CM_SCROLLWINDOW:
      // mp2 is a signed distance added to the present offset. Calling view() for that offset also
      // brings the grid up to date before scrollTo() works on it, and the window is repainted only
      // if scrollTo() reports true.
      if (SHORT1FROMMP(mp1) == CMA_VERTICAL &&
          view_.grid.scrollTo(view().grid.scrollY() + static_cast<LONG>(LONGFROMMP(mp2))))
        invalidateAll();
      return MRFROMLONG(TRUE);

    case WM_BUTTON1DOWN:
      // The halves of mp1 come out unsigned. The cast to SHORT brings the sign back: 0xFFFF is -1,
      // a point just outside the left or bottom edge, not 65535.
      return button1Down(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))},
          SHORT2FROMMP(mp2));
    case WM_BUTTON1UP:
      return button1Up(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))});
    case WM_TIMER:
      timer(LONGFROMMP(mp1));
      return nullptr;
    case WM_MOUSEMOVE:
      return mouseMove(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))}, mp1, mp2);
    case WM_BUTTON1DBLCLK:
      return button1DblClk(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))});
    case WM_BUTTON2DOWN:
      // Button 2 takes the focus but leaves selection and cursor alone; the button messages below
      // are answered here too and do not reach WinDefWindowProc.
      if (WinQueryFocus(HWND_DESKTOP) != hwnd_) WinSetFocus(HWND_DESKTOP, hwnd_);
      return MRFROMLONG(TRUE);
    case WM_BUTTON2UP:
    case WM_BUTTON2DBLCLK:
    case WM_BUTTON3DOWN:
    case WM_BUTTON3UP:
    case WM_BUTTON3DBLCLK:
      return MRFROMLONG(TRUE);
    case WM_BEGINDRAG:
      return beginDrag(
          {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))},
          SHORT1FROMMP(mp2));
    case WM_CHAR:
      return character(mp1, mp2);
    case WM_MOUSEWHEEL:
      return wheel(static_cast<SHORT>(SHORT1FROMMP(mp2)));
    case WM_VSCROLL:
      return vscroll(SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)));
    case DM_DRAGOVER:
      return dragOver(mp1, mp2);
    case DM_DRAGLEAVE:
      return dragLeave(mp1);
    case DM_DROP:
      return drop(mp1);

    case WM_PAINT:
      return paint(hwnd_, ControlKind::Container, mp1, mp2);
    case WM_SETFOCUS:
      view_.focused = SHORT1FROMMP(mp2) != 0;
      invalidateAll();
      return nullptr;
    case WM_SYSVALUECHANGED:
      // Cells of another size: the records placed in them move.
      layoutDirty_ = true;
      [[fallthrough]];
    case WM_SIZE:
      relayout();
      invalidateAll();
      return nullptr;
    case WM_DESTROY:
      // The pointers into the store are dropped before store_.clear(), so that none outlives its
      // record. The flag tells a method further up the call stack, which may be waiting for a sent
      // message to return, that the window went away meanwhile.
      destroyed_ = true;
      core::stopTimer(hwnd_, kTipTimer);
      core::stopTimer(hwnd_, kTypedTimer);
      view_.tip = hovered_ = nullptr;
      cursor_ = anchor_ = pendingSelect_ = nullptr;
      band_ = {};
      store_.clear();
      return nullptr;
    default:
      return WinDefWindowProc(hwnd_, msg, mp1, mp2);
  }
}

// Sets the last error and hands `result` back, so that a handler can fail in a single return
// statement with whatever value its message uses for failure.
MRESULT Container::fail(ULONG error, MRESULT result) {
  core::setLastError(error);
  return result;
}

// ---- Records -------------------------------------------------------------------

MRESULT Container::allocRecord(MPARAM mp1, MPARAM mp2) {
  // An error forced by the fault module is returned before the store is touched, so it leaves the
  // container as it was. The other handlers with this check follow the same order.
  if (auto error = fault::shouldFail("CM_ALLOCRECORD")) return fail(*error, nullptr);
  const ULONG cbExtra = LONGFROMMP(mp1);
  const ULONG count = SHORT1FROMMP(mp2);
  // The record count comes from a 16-bit half, so one message can ask for at most 65535 records;
  // the extra bytes per record are held to the same limit.
  if (count == 0 || cbExtra > 0xFFFF) return fail(PMERR_INVALID_PARAMETERS, nullptr);
  PMINIRECORDCORE rec = store_.allocate(cbExtra, count);
  if (!rec) return fail(PMERR_INSUFFICIENT_MEMORY, nullptr);
  return MRFROMP(rec);
}

MRESULT Container::insertRecord(MPARAM mp1, MPARAM mp2) {
  if (auto error = fault::shouldFail("CM_INSERTRECORD")) return fail(*error, nullptr);
  auto* ri = static_cast<PRECORDINSERT>(PVOIDFROMMP(mp2));
  // mp1 is the first of a chain linked through preccNextRecord, and cRecordsInsert says how many
  // of it to insert. A parent record is refused.
  PMINIRECORDCORE first = asRecord(mp1);
  if (!ri || ri->cRecordsInsert == 0 || ri->pRecordParent)
    return fail(PMERR_INVALID_PARAMETERS, nullptr);

  // pRecordOrder holds either one of the constants CMA_END and CMA_FIRST or the address of the
  // record to insert behind, so it is compared as a number before it is used as a pointer.
  const auto order = reinterpret_cast<ULONG>(ri->pRecordOrder);
  RecordStore::Place place = RecordStore::Place::After;
  PMINIRECORDCORE after = nullptr;
  if (order == CMA_END)
    place = RecordStore::Place::End;
  else if (order == CMA_FIRST)
    place = RecordStore::Place::First;
  else
    after = reinterpret_cast<PMINIRECORDCORE>(ri->pRecordOrder);

  const size_t before = store_.size();
  // This has to be worked out before the insert, which changes what last() returns. Inserting
  // behind the last record counts as appending just as CMA_END does.
  const bool appending = place == RecordStore::Place::End || (after && after == store_.last());
  if (ULONG error = store_.insert(first, ri->cRecordsInsert, place, after))
    return fail(error, nullptr);

  // New records at the end take the next cells when the next layout pass places
  // them; anything else moves the records behind them, which that pass rewrites.
  if ((style_ & CCS_AUTOPOSITION) && !appending) layoutDirty_ = true;
  // The keyboard cursor starts on the first record of an empty container; like
  // the record itself, it is drawn when the program asks for it.
  if (before == 0 && !cursor_) {
    // The attribute is set directly rather than through setCursor(), which would invalidate the
    // record and report a cursor change.
    cursor_ = store_.first();
    cursor_->flRecordAttr |= CRA_CURSORED;
  }
  if (ri->fInvalidateRecord) invalidateAll();
  if (core::accessListening()) {
    std::vector<const void*> added;
    // The walk ends after cRecordsInsert records or at the end of the chain, whichever comes
    // first.
    for (PMINIRECORDCORE r = first; r && added.size() < ri->cRecordsInsert; r = r->preccNextRecord)
      added.push_back(r);
    core::reportAccess({core::AccessChange::ItemsAdded, hwnd_, added.data(), added.size()});
  }
  // The result is the number of records now in the container, not the number just inserted.
  return MRFROMLONG(store_.size());
}

MRESULT Container::removeRecord(MPARAM mp1, MPARAM mp2) {
  const ULONG count = SHORT1FROMMP(mp2);
  const bool free = (SHORT2FROMMP(mp2) & CMA_FREE) != 0;
  // Clears whatever this object still holds of a record about to go. A new member that points to a
  // record needs a line here, in the branch for count 0 and in WM_DESTROY, or it will dangle once
  // the record is released.
  auto forget = [&](const MINIRECORDCORE* rec) {
    if (view_.tip == rec) view_.tip = nullptr;
    if (hovered_ == rec) hovered_ = nullptr;
    if (cursor_ == rec) cursor_ = nullptr;
    if (anchor_ == rec) anchor_ = nullptr;
    if (pendingSelect_ == rec) pendingSelect_ = nullptr;
    forgetGestures(rec);
  };
  // The report goes out before anything is unlinked, since with CMA_FREE the pointers in the list
  // no longer name records afterwards. A null list with count 0 stands for all records.
  if (core::accessListening()) {
    auto* list = static_cast<const void* const*>(PVOIDFROMMP(mp1));
    if (count == 0 || list)
      core::reportAccess({core::AccessChange::ItemsRemoved, hwnd_, count ? list : nullptr, count});
  }
  // A count of 0 removes everything and ignores mp1. The pointers are cleared first because
  // unlinkAll() may free the records they name.
  if (count == 0) {
    view_.tip = hovered_ = nullptr;
    cursor_ = anchor_ = pendingSelect_ = nullptr;
    forgetGestures(nullptr);
    store_.unlinkAll(free);
  } else {
    auto* list = static_cast<PMINIRECORDCORE*>(PVOIDFROMMP(mp1));
    if (!list) return fail(PMERR_INVALID_PARAMETERS, kMinusOne);
    const std::span<const PMINIRECORDCORE> recs(list, count);
    // The whole list goes to the store in one call, and an error returns before any record is
    // forgotten or released here.
    if (ULONG error = store_.unlink(recs)) return fail(error, kMinusOne);
    for (PMINIRECORDCORE rec : recs) {
      forget(rec);
      if (free) store_.release(rec);  // fails harmlessly for a record listed twice
    }
  }
  // Records behind a removed one move up into its cell, so the auto positions written so far no
  // longer hold.
  layoutDirty_ = true;
  invalidateAll();
  return MRFROMLONG(store_.size());
}

MRESULT Container::freeRecord(MPARAM mp1, MPARAM mp2) {
  auto* list = static_cast<PMINIRECORDCORE*>(PVOIDFROMMP(mp1));
  const ULONG count = SHORT1FROMMP(mp2);
  if (!list || count == 0) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  // The whole list is checked before the first release. If the third of three records is still
  // inserted, the call fails and the first two stay allocated too. Inserted records must be
  // removed before they can be freed.
  for (ULONG i = 0; i < count; ++i)
    if (!store_.isLive(list[i]) || store_.isInserted(list[i]))
      return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  for (ULONG i = 0; i < count; ++i) store_.release(list[i]);
  return MRFROMLONG(TRUE);
}

MRESULT Container::invalidateRecord(MPARAM mp1, MPARAM mp2) {
  if (auto error = fault::shouldFail("CM_INVALIDATERECORD")) return fail(*error, MRFROMLONG(FALSE));
  const ULONG count = SHORT1FROMMP(mp2);
  const ULONG flags = SHORT2FROMMP(mp2);
  // A count of 0 means all records and needs no list. With a list, each entry must be inserted or
  // nothing happens. Either way the whole window is repainted, so the list serves only as a check.
  if (count != 0) {
    auto* list = static_cast<PMINIRECORDCORE*>(PVOIDFROMMP(mp1));
    if (!list) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
    for (ULONG i = 0; i < count; ++i)
      if (!store_.isInserted(list[i])) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  }
  // Either flag makes the next relayout() discard the auto positions; without them the records are
  // only drawn again where they are.
  if (flags & (CMA_REPOSITION | CMA_TEXTCHANGED)) layoutDirty_ = true;
  invalidateAll();
  return MRFROMLONG(TRUE);
}

MRESULT Container::arrange() {
  relayout();
  // Writes a cell position into every record, whether or not the style asks for auto positions,
  // which is why it does not go through placeThrough(). Setting placed_ to the full count then
  // tells placeThrough() that nothing is left to write.
  view_.grid.forCells(0, store_.size(), [&](size_t i, POINTL at) { store_.at(i)->ptlIcon = at; });
  placed_ = store_.size();
  invalidateAll();
  return MRFROMLONG(TRUE);
}

// ---- Container information -------------------------------------------------------

MRESULT Container::setCnrInfo(MPARAM mp1, MPARAM mp2) {
  if (auto error = fault::shouldFail("CM_SETCNRINFO")) return fail(*error, MRFROMLONG(FALSE));
  auto* info = static_cast<PCNRINFO>(PVOIDFROMMP(mp1));
  const ULONG mask = LONGFROMMP(mp2);
  if (!info) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  // Only the fields named in the mask are taken. The window attributes decide whether title and
  // separator take room above the grid, so changing them makes the layout stale, while a new title
  // only needs a repaint.
  if (mask & CMA_CNRTITLE) view_.title = info->pszCnrTitle;
  if (mask & CMA_FLWINDOWATTR) {
    view_.windowAttr = info->flWindowAttr;
    layoutDirty_ = true;
  }
  invalidateAll();
  return MRFROMLONG(TRUE);
}

MRESULT Container::queryCnrInfo(MPARAM mp1, MPARAM mp2) {
  auto* out = static_cast<PCNRINFO>(PVOIDFROMMP(mp1));
  // The caller's size limits the copy, so a program with a shorter CNRINFO gets just the leading
  // bytes that fit; a size of 8 yields the first 8 bytes and the result 8. A larger size is cut to
  // the structure's own.
  const size_t cb = std::min<size_t>(SHORT1FROMMP(mp2), sizeof(CNRINFO));
  if (!out || cb == 0) return fail(PMERR_INVALID_PARAMETERS, nullptr);
  CNRINFO info{};
  info.cb = sizeof(CNRINFO);
  info.pszCnrTitle = view_.title;
  info.flWindowAttr = view_.windowAttr;
  info.cRecords = store_.size();
  info.slBitmapOrIcon = {px(IconGrid::kIconCx), px(IconGrid::kIconCy)};
  // Workspace y runs downwards into negative values, so a view scrolled by 40 has its origin at
  // {0, -40}.
  info.ptlOrigin = {0, -view().grid.scrollY()};
  std::memcpy(out, &info, cb);
  return MRFROMLONG(cb);
}

// ---- Order and emphasis --------------------------------------------------------

MRESULT Container::queryRecord(MPARAM mp1, MPARAM mp2) {
  PMINIRECORDCORE rec = asRecord(mp1);
  // First and last ignore mp1 and give null for an empty container. Next and previous need an
  // inserted record to start from, and give null at the end of the order.
  switch (SHORT1FROMMP(mp2)) {
    case CMA_FIRST:
      return MRFROMP(store_.first());
    case CMA_LAST:
      return MRFROMP(store_.last());
    case CMA_NEXT:
      if (!store_.isInserted(rec)) return fail(PMERR_INVALID_PARAMETERS, kMinusOne);
      return MRFROMP(store_.next(rec));
    case CMA_PREV:
      if (!store_.isInserted(rec)) return fail(PMERR_INVALID_PARAMETERS, kMinusOne);
      return MRFROMP(store_.prev(rec));
    default:
      return fail(PMERR_INVALID_FLAG, kMinusOne);
  }
}

MRESULT Container::queryRecordEmphasis(MPARAM mp1, MPARAM mp2) {
  if (auto error = fault::shouldFail("CM_QUERYRECORDEMPHASIS")) return fail(*error, kMinusOne);
  const ULONG bits = SHORT1FROMMP(mp2);
  if (bits == 0) return fail(PMERR_INVALID_FLAG, kMinusOne);
  PMINIRECORDCORE from = nullptr;
  // mp1 is either the constant CMA_FIRST or a record to search behind. A program walks all matches
  // by passing each result back in until it gets null.
  if (LONGFROMMP(mp1) != CMA_FIRST) {
    from = asRecord(mp1);
    if (!store_.isInserted(from)) return fail(PMERR_INVALID_PARAMETERS, kMinusOne);
  }
  return MRFROMP(store_.nextWith(from, bits));
}

MRESULT Container::setRecordEmphasis(MPARAM mp1, MPARAM mp2) {
  if (auto error = fault::shouldFail("CM_SETRECORDEMPHASIS"))
    return fail(*error, MRFROMLONG(FALSE));
  PMINIRECORDCORE rec = asRecord(mp1);
  const bool on = SHORT1FROMMP(mp2) != 0;
  const ULONG bits = SHORT2FROMMP(mp2);
  if (!store_.isInserted(rec)) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  changeEmphasis(rec, bits, on);
  return MRFROMLONG(TRUE);
}

void Container::changeEmphasis(PMINIRECORDCORE rec, ULONG bits, bool on) {
  // Only one record may carry the cursor, so this bit goes through setCursor(), which takes it
  // from the old holder. Switching it off on a record that is not the cursor changes nothing. The
  // bit is then masked out so the code below leaves it alone.
  if (bits & CRA_CURSORED) {
    if (on)
      setCursor(rec);
    else if (cursor_ == rec)
      setCursor(nullptr);
    bits &= ~CRA_CURSORED;
  }
  if (on && (bits & CRA_SELECTED) && (style_ & CCS_SINGLESEL)) selectOnly(rec);
  // Read after selectOnly(), which may already have selected and reported `rec`. The comparison
  // below then sees only the remaining bits, and the selection is not reported twice.
  const ULONG before = rec->flRecordAttr;
  rec->flRecordAttr = on ? (before | bits) : (before & ~bits);
  if (bits & CRA_SELECTED) store_.noteSelected(rec);
  if (rec->flRecordAttr != before) {
    invalidate(rec);
    reportState(rec, before);
  }
}

void Container::reportState(PMINIRECORDCORE rec, ULONG before) {
  if (!core::accessListening()) return;
  const void* item = rec;
  // The exclusive or leaves just the bits that differ: from 1 to 3 it gives 2.
  core::reportAccess({core::AccessChange::ItemState, hwnd_, &item, 1, before ^ rec->flRecordAttr});
}

void Container::setCursor(PMINIRECORDCORE rec) {
  // Moving the cursor to where it already is neither repaints nor reports anything.
  if (cursor_ == rec) return;
  if (cursor_) {
    cursor_->flRecordAttr &= ~CRA_CURSORED;
    invalidate(cursor_);
  }
  cursor_ = rec;
  if (cursor_) {
    cursor_->flRecordAttr |= CRA_CURSORED;
    invalidate(cursor_);
  }
  if (core::accessListening()) {
    const void* item = rec;
    // With no cursor the count is 0, so the null in `item` is not offered as a record.
    core::reportAccess({core::AccessChange::Cursor, hwnd_, &item, rec ? 1u : 0u});
  }
}

void Container::setSelected(PMINIRECORDCORE rec, bool on) {
  const ULONG before = rec->flRecordAttr;
  rec->flRecordAttr = on ? (before | CRA_SELECTED) : (before & ~CRA_SELECTED);
  // noteSelected() gets the record alone, so it is called once flRecordAttr has its new value.
  // Each change of CRA_SELECTED has to be followed by it, or selected() and the attributes drift
  // apart.
  store_.noteSelected(rec);
  if (rec->flRecordAttr != before) {
    invalidate(rec);
    reportState(rec, before);
  }
}

void Container::selectOnly(PMINIRECORDCORE keep) {
  for (PMINIRECORDCORE rec : store_.selected())
    if (rec != keep) setSelected(rec, false);
  if (keep) setSelected(keep, true);
}

void Container::selectRange(PMINIRECORDCORE from, PMINIRECORDCORE to) {
  // Both records must be inserted, and may come in either order. From index 7 to index 3 the swap
  // gives a = 3 and b = 7: selected records outside 3 to 7 are deselected, then those five are
  // selected. A record selected before and after is never switched off between, so it causes no
  // repaint or report.
  size_t a = store_.indexOf(from);
  size_t b = store_.indexOf(to);
  if (a > b) std::swap(a, b);
  for (PMINIRECORDCORE rec : store_.selected()) {
    const size_t i = store_.indexOf(rec);
    if (i < a || i > b) setSelected(rec, false);
  }
  for (size_t i = a; i <= b; ++i) setSelected(store_.at(i), true);
}

// ---- Geometry --------------------------------------------------------------------

void Container::relayout() {
  // Brings the grid in line with the window size, attributes and record count, but writes no
  // ptlIcon. Stale positions are marked by setting placed_ to 0, and placeThrough() rewrites them
  // on demand. This keeps the call cheap enough for every geometry method to start with it.
  RECTL r{};
  WinQueryWindowRect(hwnd_, &r);
  const bool title = (view_.windowAttr & CA_CONTAINERTITLE) != 0;
  const bool separator = (view_.windowAttr & CA_TITLESEPARATOR) != 0;
  const bool autoPosition = (style_ & CCS_AUTOPOSITION) != 0;
  // Records placed by the program do not fill cells, so the grid is told of none.
  if (view_.grid.update(r.xRight - r.xLeft, r.yTop - r.yBottom, title, separator,
                        autoPosition ? store_.size() : 0))
    layoutDirty_ = true;
  if (layoutDirty_) placed_ = 0;
  // Keeps placed_ from exceeding the number of records.
  placed_ = std::min(placed_, store_.size());
  gridCount_ = store_.size();
  layoutDirty_ = false;
}

// Keeps the rule that exactly the first placed_ records have current positions. With placed_ at 20
// and a count of 25 it writes cells 20 to 24; a smaller count writes nothing. Counts beyond the
// last record are cut, so callers may pass a cell number unchecked.
void Container::placeThrough(size_t count) {
  count = std::min(count, store_.size());
  if (!(style_ & CCS_AUTOPOSITION) || placed_ >= count) return;
  view_.grid.forCells(placed_, count, [&](size_t i, POINTL at) { store_.at(i)->ptlIcon = at; });
  placed_ = count;
}

void Container::placeRecord(const MINIRECORDCORE* rec) {
  // Unlike a plain relayout(), this skips the window query while the grid still fits, which
  // matters when many records are invalidated in a row.
  if (layoutDirty_ || gridCount_ != store_.size()) relayout();
  // The cheap tests come first, and isInserted() guards indexOf(). For the record at index 9 with
  // placed_ at 4, the call below writes positions 4 to 9.
  if (!(style_ & CCS_AUTOPOSITION) || placed_ == store_.size() || !store_.isInserted(rec)) return;
  placeThrough(store_.indexOf(rec) + 1);
}

const Container::View& Container::view() {
  // The reference stays good as long as the Container, but the grid in it is current only until
  // the next change of size, attributes or records.
  relayout();
  return view_;
}

RECTL Container::iconRect(const MINIRECORDCORE* rec) {
  relayout();
  // ptlIcon has to be written before the rectangle is derived from it; otherwise an
  // auto-positioned record would answer with an old position.
  placeRecord(rec);
  return view_.grid.iconRect(rec->ptlIcon);
}

RECTL Container::textRect(const MINIRECORDCORE* rec) {
  relayout();
  placeRecord(rec);
  return view_.grid.textRect(rec->ptlIcon, labelLength(rec));
}

PMINIRECORDCORE Container::recordAt(POINTL pt) {
  relayout();
  const IconGrid& grid = view_.grid;
  auto hit = [&](PMINIRECORDCORE rec) {
    return rec && (pointInRect(grid.iconRect(rec->ptlIcon), pt) ||
                   pointInRect(grid.textRect(rec->ptlIcon, labelLength(rec)), pt));
  };
  // The left and bottom edges belong to the area, the right and top edges do not. A point in the
  // title above the grid never finds a record.
  if (pt.y >= grid.gridTop() || pt.y < 0 || pt.x < 0 || pt.x >= grid.width()) return nullptr;
  if (style_ & CCS_AUTOPOSITION) {
    // The cell alone gives the only candidate, so no search is needed. A cell behind the last
    // record has none, which hit() turns into null, and a point in the cell but beside icon and
    // label misses as well.
    auto cell = grid.cellAt(pt);
    if (!cell) return nullptr;
    placeThrough(*cell + 1);
    PMINIRECORDCORE rec = store_.at(*cell);
    return hit(rec) ? rec : nullptr;
  }
  // Records placed by the program: the last one drawn is on top.
  for (PMINIRECORDCORE rec = store_.last(); rec; rec = store_.prev(rec))
    if (hit(rec)) return rec;
  return nullptr;
}

std::vector<ShownRecord> Container::shownRecords() {
  relayout();
  const IconGrid& grid = view_.grid;
  const RECTL area{0, 0, grid.width(), grid.gridTop()};
  std::vector<ShownRecord> out;
  auto consider = [&](PMINIRECORDCORE rec) {
    ShownRecord s{rec, grid.iconRect(rec->ptlIcon), grid.textRect(rec->ptlIcon, labelLength(rec))};
    if (rectsIntersect(s.icon, area) || rectsIntersect(s.text, area)) out.push_back(s);
  };
  if (style_ & CCS_AUTOPOSITION) {
    auto [begin, end] = grid.visibleCells();
    // Only positions up to the last visible cell are written. The range may reach past the last
    // record, where the loop stops at the first null.
    placeThrough(end);
    for (size_t i = begin; i < end; ++i) {
      PMINIRECORDCORE rec = store_.at(i);
      if (!rec) break;
      consider(rec);
    }
  } else {
    for (PMINIRECORDCORE rec = store_.first(); rec; rec = store_.next(rec)) consider(rec);
  }
  return out;
}

MRESULT Container::queryRecordRect(MPARAM mp1, MPARAM mp2) {
  auto* out = static_cast<PRECTL>(PVOIDFROMMP(mp1));
  auto* q = static_cast<PQUERYRECORDRECT>(PVOIDFROMMP(mp2));
  if (!out || !q) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  auto* rec = reinterpret_cast<PMINIRECORDCORE>(q->pRecord);
  if (!store_.isInserted(rec)) return fail(PMERR_INVALID_PARAMETERS, MRFROMLONG(FALSE));
  const RECTL icon = iconRect(rec);
  const RECTL text = textRect(rec);
  // Asking for both parts, or for neither, yields the smallest rectangle around icon and label.
  switch (q->fsExtent & (CMA_ICON | CMA_TEXT)) {
    case CMA_ICON:
      *out = icon;
      break;
    case CMA_TEXT:
      *out = text;
      break;
    default:
      *out = {std::min(icon.xLeft, text.xLeft), std::min(icon.yBottom, text.yBottom),
              std::max(icon.xRight, text.xRight), std::max(icon.yTop, text.yTop)};
  }
  return MRFROMLONG(TRUE);
}

MRESULT Container::queryRecordFromRect(MPARAM mp1, MPARAM mp2) {
  auto* q = static_cast<PQUERYRECFROMRECT>(PVOIDFROMMP(mp2));
  if (!q) return fail(PMERR_INVALID_PARAMETERS, kMinusOne);
  PMINIRECORDCORE after = nullptr;
  if (LONGFROMMP(mp1) != CMA_FIRST) {
    after = asRecord(mp1);
    if (!store_.isInserted(after)) return fail(PMERR_INVALID_PARAMETERS, kMinusOne);
  }
  // Passing the last result back as mp1 continues the search behind it, so a program can collect
  // all records in a rectangle one by one.
  return MRFROMP(nextInRect(q->rect, (q->fsSearch & CMA_COMPLETE) != 0, after));
}

PMINIRECORDCORE Container::nextInRect(const RECTL& want, bool complete, PMINIRECORDCORE after) {
  relayout();
  // One part is enough: with `complete` a record matches when its icon lies wholly inside, even if
  // its label sticks out.
  auto matches = [&](PMINIRECORDCORE rec) {
    const RECTL parts[] = {iconRect(rec), textRect(rec)};
    for (const RECTL& r : parts) {
      if (complete ? (r.xLeft >= want.xLeft && r.xRight <= want.xRight &&
                      r.yBottom >= want.yBottom && r.yTop <= want.yTop)
                   : rectsIntersect(r, want))
        return true;
    }
    return false;
  };
  if (style_ & CCS_AUTOPOSITION) {
    // Only the rows the rectangle reaches can hold a match.
    const IconGrid& grid = view_.grid;
    // Window y grows upwards and rows run downwards from `base`, so the rectangle's top gives the
    // first row. With base 400, margin 10 and cells 80 high, a rectangle from y 100 to 200 gives
    // rows (400-200-10)/80 = 2 to (400-100-10)/80 = 3; in five columns those are cells 10 to 19.
    const LONG base = grid.gridTop() + grid.scrollY();
    const LONG firstRow =
        std::max<LONG>(0, (base - want.yTop - px(IconGrid::kMargin)) / IconGrid::cellCy());
    const LONG lastRow = (base - want.yBottom - px(IconGrid::kMargin)) / IconGrid::cellCy();
    // Division rounds towards zero, so a rectangle just above the grid still yields row 0 here.
    // That only costs a look at one row, whose records matches() then rejects.
    if (lastRow < 0) return nullptr;
    size_t begin = static_cast<size_t>(firstRow) * grid.columns();
    // Continues behind `after` when that lies further on than the first row; if it lies beyond the
    // last row, the loop does not run.
    if (after) begin = std::max(begin, store_.indexOf(after) + 1);
    const size_t end = std::min(store_.size(), static_cast<size_t>(lastRow + 1) * grid.columns());
    placeThrough(end);
    for (size_t i = begin; i < end; ++i)
      if (matches(store_.at(i))) return store_.at(i);
    return nullptr;
  }
  for (PMINIRECORDCORE rec = after ? store_.next(after) : store_.first(); rec;
       rec = store_.next(rec))
    if (matches(rec)) return rec;
  return nullptr;
}

// ---- Painting and notifications ------------------------------------------------------

void Container::invalidate(const MINIRECORDCORE* rec) {
  // The record is placed first, so the area repainted is where it belongs now. Its former place is
  // not covered, which is why changes that move records call invalidateAll() instead.
  placeRecord(rec);
  RECTL icon = view_.grid.iconRect(rec->ptlIcon);
  RECTL text = view_.grid.textRect(rec->ptlIcon, labelLength(rec));
  // The area around icon and label is widened by 2 on each side, so that drawing which reaches
  // slightly over their edges is renewed too.
  RECTL r{std::min(icon.xLeft, text.xLeft) - 2, std::min(icon.yBottom, text.yBottom) - 2,
          std::max(icon.xRight, text.xRight) + 2, std::max(icon.yTop, text.yTop) + 2};
  WinInvalidateRect(hwnd_, &r, FALSE);
}

void Container::invalidateAll() { WinInvalidateRect(hwnd_, nullptr, FALSE); }

MRESULT Container::notify(USHORT code, void* data) {
  HWND owner = WinQueryWindow(hwnd_, QW_OWNER);
  // Without an owner the result is null, the same as an owner that answers 0.
  if (!owner) return nullptr;
  const USHORT id = static_cast<USHORT>(WinQueryWindowULong(hwnd_, QWS_ID));
  // The call returns only after the owner has handled the message. By then it may have removed
  // records or destroyed the window, so a caller must not rely on record pointers it held before.
  return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMP(data));
}

}  // namespace pm::controls
