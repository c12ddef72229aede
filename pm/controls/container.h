// The container control (WC_CONTAINER) in icon view.
//
// One Container object per window, created on the window's first message and
// destroyed with it; it owns the window's records (RecordStore) and the icon view
// geometry (IconGrid). Messages from the program are handled in container.cpp,
// pointer, keyboard and drag-manager input in container_input.cpp, the gestures
// of an icon view (rubber band, select all, type-ahead) in container_gestures.cpp.
//
// Everything painting needs is readable through `view()` and `shownRecords()`, so
// that drawing lives in a file of its own. Notifications go to the owner as
// WM_CONTROL with mp1 MPFROM2SHORT(window id, code) and are sent, not posted.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "pm/controls/icon_grid.h"
#include "pm/controls/record_store.h"
#include "pm/pm.h"

namespace pm::controls {

// A record as it is shown: where its icon and label are in window coordinates.
struct ShownRecord {
  PMINIRECORDCORE record = nullptr;
  RECTL icon{};
  RECTL text{};
};

class Container {
 public:
  // What is shown, besides the records.
  struct View {
    PSZ title = nullptr;      // the program's pointer (CMA_CNRTITLE), not a copy
    ULONG windowAttr = 0;     // CNRINFO.flWindowAttr
    bool focused = false;     // the container has the keyboard focus
    bool dropTarget = false;  // the drag under way over it would be accepted
    bool bandShown = false;   // a rubber band is being dragged
    RECTL band{};             // its rectangle, window coordinates
    IconGrid grid;
    // The record whose shortened label shows whole in a tooltip (null: none), and
    // what type-ahead was given while it goes on (empty: nothing shown).
    const MINIRECORDCORE* tip = nullptr;
    std::string typed;
  };

  // How long the pointer rests on a shortened label before its tooltip shows, and
  // how often the tooltip then looks whether the pointer is still there.
  static constexpr ULONG kTooltipDelayMs = 500;
  static constexpr ULONG kTooltipCheckMs = 250;
  // The container's own timers (WM_TIMER's mp1).
  static constexpr ULONG kTipTimer = 1;
  static constexpr ULONG kTypedTimer = 2;

  Container(HWND hwnd, ULONG style);

  MRESULT message(ULONG msg, MPARAM mp1, MPARAM mp2);

  const View& view();
  // Records that intersect the visible grid area, in container order.
  std::vector<ShownRecord> shownRecords();
  const RecordStore& records() const { return store_; }

  // Rectangles of one inserted record's icon and label, window coordinates.
  RECTL iconRect(const MINIRECORDCORE* rec);
  RECTL textRect(const MINIRECORDCORE* rec);
  // The inserted record whose icon or label holds the window point, or null.
  PMINIRECORDCORE recordAt(POINTL pt);
  // Opens an inserted record as a double-click on it does (CN_ENTER to the owner).
  void open(PMINIRECORDCORE rec);

 private:
  // container.cpp: the program's messages.
  MRESULT allocRecord(MPARAM mp1, MPARAM mp2);
  MRESULT insertRecord(MPARAM mp1, MPARAM mp2);
  MRESULT removeRecord(MPARAM mp1, MPARAM mp2);
  MRESULT freeRecord(MPARAM mp1, MPARAM mp2);
  MRESULT invalidateRecord(MPARAM mp1, MPARAM mp2);
  MRESULT setCnrInfo(MPARAM mp1, MPARAM mp2);
  MRESULT queryCnrInfo(MPARAM mp1, MPARAM mp2);
  MRESULT queryRecord(MPARAM mp1, MPARAM mp2);
  MRESULT queryRecordEmphasis(MPARAM mp1, MPARAM mp2);
  MRESULT setRecordEmphasis(MPARAM mp1, MPARAM mp2);
  MRESULT queryRecordRect(MPARAM mp1, MPARAM mp2);
  MRESULT queryRecordFromRect(MPARAM mp1, MPARAM mp2);
  MRESULT arrange();

  // container_input.cpp: the user's input.
  MRESULT button1Down(POINTL pt, ULONG kc);
  MRESULT button1Up(POINTL pt);
  MRESULT mouseMove(POINTL pt, MPARAM mp1, MPARAM mp2);
  MRESULT button1DblClk(POINTL pt);
  MRESULT beginDrag(POINTL pt, USHORT button);
  void keyboardDrag();
  MRESULT character(MPARAM mp1, MPARAM mp2);
  MRESULT wheel(LONG steps);
  MRESULT vscroll(USHORT cmd, SHORT pos);
  MRESULT dragOver(MPARAM mp1, MPARAM mp2);
  MRESULT dragLeave(MPARAM mp1);
  MRESULT drop(MPARAM mp1);
  void moveCursor(PMINIRECORDCORE to, ULONG kc);

  // container_gestures.cpp.
  void armBand(POINTL pt, ULONG kc);
  bool startBand();
  void bandTo(POINTL pt);
  bool endBand();
  void selectAll();
  bool typeAhead(USHORT ch);
  void forgetGestures(const MINIRECORDCORE* rec);
  // The tooltip: the pointer moved to `pt` (resting timers start), a timer ran out,
  // or something else happened that ends it.
  void hover(POINTL pt);
  void timer(ULONG id);
  void hideTip();
  bool labelShortened(const MINIRECORDCORE* rec);
  void showTyped(bool on);

  // Shared by both.
  void relayout();
  // Writes the auto positions of the first `count` records (after relayout()).
  void placeThrough(size_t count);
  // relayout() when the grid is stale, and the auto position of an inserted record.
  void placeRecord(const MINIRECORDCORE* rec);
  void changeEmphasis(PMINIRECORDCORE rec, ULONG bits, bool on);
  void setSelected(PMINIRECORDCORE rec, bool on);
  // Tells assistive technology of a record's emphasis that changed from `before`.
  void reportState(PMINIRECORDCORE rec, ULONG before);
  // Selects `rec` alone (none when null); touches only the records that change.
  void selectOnly(PMINIRECORDCORE rec);
  void selectRange(PMINIRECORDCORE from, PMINIRECORDCORE to);
  // The first inserted record after `after` (null: from the start), in container
  // order, whose icon or label intersects `r` (window coordinates), or with
  // `complete` lies wholly inside it; null when there is none.
  PMINIRECORDCORE nextInRect(const RECTL& r, bool complete, PMINIRECORDCORE after);
  void setCursor(PMINIRECORDCORE rec);
  void invalidate(const MINIRECORDCORE* rec);
  void invalidateAll();
  MRESULT notify(USHORT code, void* data);
  MRESULT fail(ULONG error, MRESULT result);

  HWND hwnd_;
  ULONG style_;
  View view_;
  RecordStore store_;
  PMINIRECORDCORE cursor_ = nullptr;
  PMINIRECORDCORE anchor_ = nullptr;
  // A plain press on a record that was already selected keeps the selection, so
  // that all selected records can be dragged; the release without a drag then
  // selects that record alone.
  PMINIRECORDCORE pendingSelect_ = nullptr;
  bool layoutDirty_ = true;  // auto positions (ptlIcon) need rewriting
  // Auto positions are written when something needs them: the first placed_
  // records have theirs for the current layout, the others get them when a paint, a
  // query or a change of theirs reaches them (and all before them with them, in one
  // pass). An insert of many records that draws nothing thus places only what is
  // later shown or asked for.
  size_t placed_ = 0;
  size_t gridCount_ = 0;    // the number of records the grid was laid out for
  bool destroyed_ = false;  // WM_DESTROY arrived while a call was under way
  // Button 1 holds the scroll bar's thumb; the pointer's distance from its top.
  bool thumbTracking_ = false;
  LONG thumbGrab_ = 0;
  // The rubber band: button 1 went down on empty space (armed) and was dragged
  // (active). The records it covers are selected, on top of the selection from
  // before when Ctrl or Shift was held.
  struct Band {
    bool armed = false;
    bool active = false;
    POINTL from{};  // the press, workspace coordinates (see IconGrid)
    bool adding = false;
    std::unordered_set<const MINIRECORDCORE*> kept;  // selected before, when adding
    std::vector<PMINIRECORDCORE> covered;            // what the band covers now
  } band_;
  // Type-ahead: what was typed so far, and when its last character came.
  std::string typed_;
  ULONG typedAt_ = 0;
  // The record the pointer rests on, waiting for its tooltip.
  const MINIRECORDCORE* hovered_ = nullptr;
};

// A drag started from the keyboard (Shift+F10 in a container): while the container's
// CN_INITDRAG for it is being sent, the window it came from and the screen point the
// drag starts at (the centre of the dragged record's icon); null at any other time.
// The drag manager reads it when the program calls DrgDrag from that notification,
// and then runs the drag on the keyboard.
struct KeyboardDragStart {
  HWND from = 0;
  POINTL at{};
};
const KeyboardDragStart* keyboardDragStart();

// The Container of a container window, or null.
Container* containerOf(HWND hwnd);

MRESULT containerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm::controls
