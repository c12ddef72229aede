// Reading windows, containers and list boxes for the script. Everything goes through
// messages and Win* calls, so the script sees exactly what a program would see; only
// the items of a list box that no 16-bit index can name are read from the control.
#include "pm/automation/observe.h"

#include "pm/core/hooks.h"
#include "pm/pmwin.h"

namespace pm::automation {

// Turns window handles into plain values that can be printed or pointed at: texts, record lists,
// screen points. Container reads share one walk, forEachRecord, which asks for one record per
// message; geometry reads get a rectangle in the container's own coordinates and map it to the
// desktop. Nothing is remembered between calls, so an answer holds only for the moment it was
// taken, and record pointers stay the container's property. When a record may be scrolled out of
// sight, revealRecord has to run before recordPoint, because scrolling moves the icon.
std::string windowText(HWND hwnd) {
  LONG length = WinQueryWindowTextLength(hwnd);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LONG got = WinQueryWindowText(hwnd, length + 1, text.data());
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

std::vector<HWND> visibleTopLevels() {
  std::vector<HWND> out;
  for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
    if (WinIsWindowVisible(h)) out.push_back(h);
  return out;
}

// Compares the whole text, case included. Unlike visibleTopLevels, it considers hidden windows
// too.
HWND findFrame(const std::string& text) {
  for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
    if (windowText(h) == text) return h;
  return 0;
}

HWND clientOf(HWND frame) { return WinWindowFromID(frame, FID_CLIENT); }

namespace {

// Calls `each` for every record in container order until it returns false.
template <typename Each>
void forEachRecord(HWND container, Each each) {
  MPARAM from = MPVOID;
  USHORT cmd = CMA_FIRST;
  for (;;) {
    MRESULT r = WinSendMsg(container, CM_QUERYRECORD, from, MPFROM2SHORT(cmd, CMA_ITEMORDER));
    // Null ends the walk. The error answer -1 must be caught before the cast, or the callback
    // would receive it as a record pointer.
    if (r == nullptr || r == reinterpret_cast<MRESULT>(-1L)) break;
    auto* rec = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(r));
    if (!each(rec)) break;
    // The record just visited is the starting point of the next query, so a callback must not
    // remove it.
    from = MPFROMP(rec);
    cmd = CMA_NEXT;
  }
}

// Returns a view into the record, not a copy. A record without a label counts as labelled with the
// empty string.
std::string_view labelOf(const MINIRECORDCORE* rec) {
  return rec->pszIcon ? std::string_view(rec->pszIcon) : std::string_view();
}

}  // namespace

std::vector<RecordView> containerRecords(HWND container) {
  std::vector<RecordView> out;
  forEachRecord(container, [&](PMINIRECORDCORE rec) {
    out.push_back({rec, std::string(labelOf(rec)), rec->flRecordAttr});
    return true;
  });
  return out;
}

// Needs one message instead of a walk. A refused query also gives 0, so callers cannot tell it
// from an empty container.
size_t recordCount(HWND container) {
  CNRINFO info{};
  info.cb = sizeof info;
  if (!WinSendMsg(container, CM_QUERYCNRINFO, MPFROMP(&info), MPFROMLONG(sizeof info))) return 0;
  return info.cRecords;
}

PMINIRECORDCORE findRecord(HWND container, const std::string& label) {
  PMINIRECORDCORE found = nullptr;
  forEachRecord(container, [&](PMINIRECORDCORE rec) {
    if (labelOf(rec) == label) found = rec;
    return found == nullptr;
  });
  return found;
}

std::unordered_map<std::string_view, PMINIRECORDCORE> recordsByLabel(HWND container) {
  std::unordered_map<std::string_view, PMINIRECORDCORE> out;
  forEachRecord(container, [&](PMINIRECORDCORE rec) {
    out.emplace(labelOf(rec), rec);  // the first of a label stays
    return true;
  });
  return out;
}

std::optional<POINTL> recordPoint(HWND container, PMINIRECORDCORE record) {
  RECTL rect{};
  QUERYRECORDRECT query{};
  query.cb = sizeof query;
  query.pRecord = reinterpret_cast<PRECORDCORE>(record);
  query.fRightSplitWindow = FALSE;
  query.fsExtent = CMA_ICON;
  if (!WinSendMsg(container, CM_QUERYRECORDRECT, MPFROMP(&rect), MPFROMP(&query)))
    return std::nullopt;
  // The origin is at the lower left, so these are the lower-left and upper-right corners. An icon
  // spanning x 10 to 42 and y 20 to 52, in a container whose origin is at (100, 200) on the
  // desktop, maps to (110, 220) and (142, 252), and the centre is (126, 236).
  POINTL corners[2] = {{rect.xLeft, rect.yBottom}, {rect.xRight, rect.yTop}};
  WinMapWindowPoints(container, HWND_DESKTOP, corners, 2);
  return POINTL{(corners[0].x + corners[1].x) / 2, (corners[0].y + corners[1].y) / 2};
}

void revealRecord(HWND container, PMINIRECORDCORE record) {
  RECTL rect{};
  QUERYRECORDRECT query{};
  query.cb = sizeof query;
  query.pRecord = reinterpret_cast<PRECORDCORE>(record);
  query.fsExtent = CMA_ICON | CMA_TEXT;
  RECTL view{};
  if (!WinSendMsg(container, CM_QUERYRECORDRECT, MPFROMP(&rect), MPFROMP(&query)) ||
      !WinSendMsg(container, CM_QUERYVIEWPORTRECT, MPFROMP(&view), MPFROM2SHORT(CMA_WINDOW, FALSE)))
    return;
  // Scrolling by d moves the records d pixels up in the window.
  LONG d = 0;
  // y grows upwards. A record top at 350 in a view ending at 300 gives d = -50, which moves the
  // records down by 50. The top is tested first, so a record taller than the view gets its top
  // edge aligned.
  if (rect.yTop > view.yTop)
    d = view.yTop - rect.yTop;
  else if (rect.yBottom < view.yBottom)
    d = view.yBottom - rect.yBottom;
  if (d) WinSendMsg(container, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL), MPFROMLONG(d));
}

bool inView(HWND container, POINTL pt) {
  RECTL view{};
  if (!WinSendMsg(container, CM_QUERYVIEWPORTRECT, MPFROMP(&view), MPFROM2SHORT(CMA_WINDOW, FALSE)))
    return false;
  POINTL corners[2] = {{view.xLeft, view.yBottom}, {view.xRight, view.yTop}};
  WinMapWindowPoints(container, HWND_DESKTOP, corners, 2);
  // Left and bottom edges belong to the view, right and top edges do not: a view from 0 to 200
  // holds 199 but not 200.
  return pt.x >= corners[0].x && pt.x < corners[1].x && pt.y >= corners[0].y && pt.y < corners[1].y;
}

POINTL windowCentre(HWND hwnd) {
  RECTL rect{};
  WinQueryWindowRect(hwnd, &rect);
  POINTL corners[2] = {{rect.xLeft, rect.yBottom}, {rect.xRight, rect.yTop}};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, corners, 2);
  return POINTL{(corners[0].x + corners[1].x) / 2, (corners[0].y + corners[1].y) / 2};
}

std::string containerTitle(HWND container) {
  CNRINFO info{};
  info.cb = sizeof info;
  if (!WinSendMsg(container, CM_QUERYCNRINFO, MPFROMP(&info), MPFROMLONG(sizeof info))) return {};
  return info.pszCnrTitle ? info.pszCnrTitle : "";
}

std::vector<std::string> listItems(HWND listbox) {
  std::vector<std::string> out;
  LONG count = LONGFROMMR(WinSendMsg(listbox, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  for (LONG i = 0; i < count; ++i) {
    // A message names an item by a 16-bit index: the items after those are read from
    // the list box itself.
    if (i > 0x7FFF) {
      std::string text;
      // Index 32767 is the last one asked for by message, 32768 the first read here. A failed read
      // ends the list early.
      if (!pm::core::listItemText(listbox, static_cast<size_t>(i), text)) break;
      out.push_back(std::move(text));
      continue;
    }
    LONG length = LONGFROMMR(WinSendMsg(listbox, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(i), MPVOID));
    // A negative answer is an error; treating it as length 0 still adds an entry, so later items
    // keep their positions.
    if (length < 0) length = 0;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LONG got = LONGFROMMR(WinSendMsg(listbox, LM_QUERYITEMTEXT,
                                     MPFROM2SHORT(i, static_cast<USHORT>(length + 1)),
                                     MPFROMP(text.data())));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace pm::automation
