// The container driven as a user drives it, through injected pointer and key
// input: selection, the cursor, opening, the drag gesture, the drag manager's
// messages and scrolling.
#include <string>
#include <vector>

#include "cnr_fixture.h"
#include "pm/controls/container.h"

namespace ctltest {
namespace {

constexpr int kEmpty = -1;

struct Click {
  int record;  // index into the records, or kEmpty
  ULONG kc;
  ULONG button;
};

struct SelectionCase {
  const char* name;
  std::vector<Click> clicks;
  const char* selected;
};

class ContainerInputTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    for (const char* l : {"a", "b", "c", "d", "e"}) add(l);
  }
  POINTL at(int record) {
    return record == kEmpty ? POINTL{kOwnerCx - 10, 20} : centre(recs[record]);
  }
  void press(POINTL pt) {
    PmInputAdvanceClock(1000);
    const POINTL s = toScreen(cnr, pt);
    PmInputMove(s.x, s.y, 0);
    PmInputButton(1, TRUE, s.x, s.y, 0);
    pump();
  }
  void release(POINTL pt) {
    const POINTL s = toScreen(cnr, pt);
    PmInputButton(1, FALSE, s.x, s.y, 0);
    pump();
  }
  void moveTo(POINTL pt) {
    const POINTL s = toScreen(cnr, pt);
    PmInputMove(s.x, s.y, 0);
    pump();
  }
  std::vector<Notification> notesOf(USHORT code) {
    std::vector<Notification> out;
    for (const Notification& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }
};

TEST_F(ContainerInputTest, ClicksSelectAsExtendedSelectionDoes) {
  const SelectionCase cases[] = {
      {"click", {{0, 0, 1}}, "a"},
      {"click replaces", {{0, 0, 1}, {2, 0, 1}}, "c"},
      {"ctrl adds", {{0, 0, 1}, {2, KC_CTRL, 1}, {4, KC_CTRL, 1}}, "a c e"},
      {"ctrl toggles off", {{0, 0, 1}, {2, KC_CTRL, 1}, {0, KC_CTRL, 1}}, "c"},
      {"shift extends forward", {{1, 0, 1}, {3, KC_SHIFT, 1}}, "b c d"},
      {"shift extends backward", {{3, 0, 1}, {1, KC_SHIFT, 1}}, "b c d"},
      {"shift from ctrl anchor", {{0, 0, 1}, {2, KC_CTRL, 1}, {4, KC_SHIFT, 1}}, "c d e"},
      {"button 2 keeps selection", {{0, 0, 1}, {2, KC_CTRL, 1}, {4, 0, 2}}, "a c"},
      {"click on empty clears", {{0, 0, 1}, {2, KC_CTRL, 1}, {kEmpty, 0, 1}}, ""},
      {"ctrl click on empty keeps", {{0, 0, 1}, {2, KC_CTRL, 1}, {kEmpty, KC_CTRL, 1}}, "a c"},
      {"click on a selected one selects it alone", {{0, 0, 1}, {2, KC_CTRL, 1}, {0, 0, 1}}, "a"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    click(cnr, at(kEmpty));  // start from no selection
    for (const Click& k : c.clicks) click(cnr, at(k.record), k.kc, k.button);
    EXPECT_EQ(selected(), c.selected);
  }
}

// A new selection clears the old one without walking every record, so it must know
// every selected record, however it came to be selected.
TEST_F(ContainerInputTest, AClickClearsASelectionMadeInAnyWay) {
  setEmphasis(recs[0], CRA_SELECTED, true);  // by the program
  click(cnr, at(1), KC_CTRL);                // by the user
  Rec* early = alloc("f");                   // selected before it was inserted
  early->mrc.flRecordAttr = CRA_SELECTED;
  RECORDINSERT ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_FIRST));
  ASSERT_NE(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(early), MPFROMP(&ri)), nullptr);
  // Removed while selected and inserted again, still selected.
  click(cnr, at(3), KC_CTRL);
  PMINIRECORDCORE moved[] = {&recs[3]->mrc};
  ASSERT_NE(WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(moved), MPFROM2SHORT(1, 0)), kMinusOne);
  ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_END));
  ASSERT_NE(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(moved[0]), MPFROMP(&ri)), nullptr);
  ASSERT_EQ(selected(), "f a b d");

  click(cnr, at(2));
  EXPECT_EQ(selected(), "c");
  key(VK_RIGHT, KC_SHIFT);  // from the anchor c over e to d, now last
  EXPECT_EQ(selected(), "c e");
  key(VK_UP);  // rows of three: f a b / c e d
  EXPECT_EQ(selected(), "a");
}

TEST_F(ContainerInputTest, PressOnSelectedRecordKeepsSelectionForADrag) {
  click(cnr, at(0));
  click(cnr, at(2), KC_CTRL);
  press(at(2));
  EXPECT_EQ(selected(), "a c");  // still both while the button is down
  const POINTL start = at(2);
  moveTo({start.x + 12, start.y - 9});
  release({start.x + 12, start.y - 9});

  auto drags = notesOf(CN_INITDRAG);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].id, FID_CLIENT);
  EXPECT_EQ(drags[0].hwndCnr, cnr);
  EXPECT_EQ(drags[0].record, recs[2]);
  EXPECT_EQ(drags[0].x, start.x);
  EXPECT_EQ(drags[0].y, start.y);
  const RECTL icon = rectOf(recs[2], CMA_ICON);
  EXPECT_EQ(drags[0].cx, start.x - icon.xLeft);
  EXPECT_EQ(drags[0].cy, start.y - icon.yBottom);
  EXPECT_EQ(selected(), "a c");  // a drag never narrows the selection
}

TEST_F(ContainerInputTest, DragFromEmptySpaceNamesNoRecord) {
  press(at(kEmpty));
  const POINTL p = at(kEmpty);
  moveTo({p.x - 20, p.y + 20});
  release({p.x - 20, p.y + 20});
  auto drags = notesOf(CN_INITDRAG);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].record, nullptr);
}

TEST_F(ContainerInputTest, DoubleClickOpensTheRecordUnderThePointer) {
  doubleClick(cnr, at(1));
  doubleClick(cnr, at(kEmpty));
  auto enters = notesOf(CN_ENTER);
  ASSERT_EQ(enters.size(), 2u);
  EXPECT_EQ(enters[0].record, recs[1]);
  EXPECT_EQ(enters[0].fKey, FALSE);
  EXPECT_EQ(enters[0].hwndCnr, cnr);
  EXPECT_EQ(enters[1].record, nullptr);
}

TEST_F(ContainerInputTest, KeyboardMovesTheCursorAndSelects) {
  // Three cells per row here: a b c / d e. The cursor starts on the first record.
  EXPECT_EQ(walk(CRA_CURSORED), "a");
  EXPECT_EQ(selected(), "");
  click(cnr, at(1));
  key(VK_RIGHT);
  EXPECT_EQ(walk(CRA_CURSORED), "c");
  EXPECT_EQ(selected(), "c");
  key(VK_RIGHT, KC_CTRL);  // only the cursor moves
  EXPECT_EQ(walk(CRA_CURSORED), "d");
  EXPECT_EQ(selected(), "c");
  key(VK_SPACE, 0, ' ');
  EXPECT_EQ(selected(), "c d");
  key(VK_SPACE, 0, ' ');
  EXPECT_EQ(selected(), "c");
  key(VK_UP);
  EXPECT_EQ(walk(CRA_CURSORED), "a");
  EXPECT_EQ(selected(), "a");
  key(VK_LEFT);  // nothing before the first
  EXPECT_EQ(walk(CRA_CURSORED), "a");
  key(VK_DOWN);
  EXPECT_EQ(selected(), "d");
  key(VK_LEFT, KC_CTRL);
  key(VK_LEFT, KC_CTRL);
  key(VK_RIGHT, KC_SHIFT);  // the run from the anchor d to the cursor c
  EXPECT_EQ(selected(), "c d");
  key(VK_END);
  key(VK_ENTER, 0, '\r');
  auto enters = notesOf(CN_ENTER);
  ASSERT_EQ(enters.size(), 1u);
  EXPECT_EQ(enters[0].record, recs[4]);
  EXPECT_EQ(enters[0].fKey, TRUE);
}

TEST_F(ContainerInputTest, DragManagerMessagesBecomeNotificationsWithTheRecordUnderThePointer) {
  DRAGINFO di{};
  di.cbDraginfo = sizeof di;
  auto dragAt = [&](ULONG msg, POINTL pt) {
    const POINTL s = toScreen(cnr, pt);
    di.xDrop = static_cast<SHORT>(s.x);
    di.yDrop = static_cast<SHORT>(s.y);
    return WinSendMsg(cnr, msg, MPFROMP(&di), MPFROM2SHORT(s.x, s.y));
  };
  EXPECT_EQ(dragAt(DM_DRAGOVER, at(3)), MRFROM2SHORT(DOR_DROP, DO_COPY));
  dragOverAnswer = MRFROM2SHORT(DOR_NEVERDROP, 0);
  EXPECT_EQ(dragAt(DM_DRAGOVER, at(kEmpty)), MRFROM2SHORT(DOR_NEVERDROP, 0));
  EXPECT_EQ(WinSendMsg(cnr, DM_DRAGLEAVE, MPFROMP(&di), nullptr), nullptr);
  EXPECT_EQ(dragAt(DM_DROP, at(2)), nullptr);

  ASSERT_EQ(notes.size(), 4u);
  const USHORT codes[] = {CN_DRAGOVER, CN_DRAGOVER, CN_DRAGLEAVE, CN_DROP};
  const PVOID records[] = {recs[3], nullptr, nullptr, recs[2]};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i].code, codes[i]);
    EXPECT_EQ(notes[i].id, FID_CLIENT);
    EXPECT_EQ(notes[i].dragInfo, &di);
    EXPECT_EQ(notes[i].record, records[i]);
  }
}

TEST_F(ContainerInputTest, ScrollingMovesRecordsAndHitTestingFollows) {
  for (int i = 0; i < 40; ++i) add(("r" + std::to_string(i)).c_str());
  Rec* first = recs[0];
  const RECTL before = rectOf(first, CMA_ICON);
  const POINTL mid = toScreen(cnr, {kOwnerCx / 2, kOwnerCy / 2});
  PmInputWheel(mid.x, mid.y, -2);  // towards the user: scroll down
  pump();
  const RECTL after = rectOf(first, CMA_ICON);
  EXPECT_GT(after.yBottom, before.yBottom);
  EXPECT_EQ(after.yBottom - before.yBottom, after.yTop - before.yTop);

  // The record now under a point is the one that was scrolled there.
  Rec* target = recs[10];
  const POINTL c = centre(target);
  click(cnr, c);
  EXPECT_EQ(selected(), target->label);
  QUERYRECFROMRECT q{};
  q.cb = sizeof q;
  q.rect = {c.x, c.y, c.x + 1, c.y + 1};
  q.fsSearch = CMA_PARTIAL | CMA_ITEMORDER;
  EXPECT_EQ(
      PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDFROMRECT, MPFROMLONG(CMA_FIRST), MPFROMP(&q))),
      target);

  // The cursor is kept in view.
  key(VK_END);
  RECTL viewport{};
  WinSendMsg(cnr, CM_QUERYVIEWPORTRECT, MPFROMP(&viewport), MPFROM2SHORT(CMA_WINDOW, FALSE));
  const RECTL last = rectOf(recs.back(), CMA_ICON);
  EXPECT_GE(last.yBottom, viewport.yBottom);
  EXPECT_LE(last.yTop, viewport.yTop);
  EXPECT_LT(viewport.yTop, kOwnerCy);  // below the title
  EXPECT_EQ(selected(), recs.back()->label);
  PmInputWheel(mid.x, mid.y, 100);  // all the way back up
  pump();
  EXPECT_EQ(rectOf(first, CMA_ICON).yTop, before.yTop);
}

TEST_F(ContainerInputTest, DraggingTheScrollBarThumbScrollsAndStartsNoDrag) {
  for (int i = 0; i < 40; ++i) add(("r" + std::to_string(i)).c_str());
  const pm::controls::IconGrid& grid = pm::controls::containerOf(cnr)->view().grid;
  ASSERT_TRUE(grid.hasScrollBar());
  const RECTL thumb = grid.scrollBar().thumb();
  const POINTL grab{(thumb.xLeft + thumb.xRight) / 2, thumb.yTop - 2};
  press(grab);
  moveTo({grab.x, grab.y - 40});
  moveTo({grab.x, 0});
  release({grab.x, 0});
  EXPECT_EQ(grid.scrollY(), grid.maxScrollY());
  EXPECT_GT(grid.scrollY(), 0);
  EXPECT_TRUE(notesOf(CN_INITDRAG).empty());
  EXPECT_EQ(selected(), "");
}

TEST_F(ContainerInputTest, ANotificationMayDestroyTheContainer) {
  // The owner destroys the container while it is still inside its own handling.
  onNote = [&](const Notification&) {
    if (cnr) WinDestroyWindow(cnr);
    cnr = 0;
  };
  HWND victim = cnr;
  DRAGINFO di{};
  const POINTL s = toScreen(victim, at(1));
  di.xDrop = static_cast<SHORT>(s.x);
  di.yDrop = static_cast<SHORT>(s.y);
  EXPECT_EQ(WinSendMsg(victim, DM_DRAGOVER, MPFROMP(&di), MPFROM2SHORT(s.x, s.y)), dragOverAnswer);
  EXPECT_FALSE(WinIsWindow(hab, victim));
  EXPECT_EQ(PmLiveCount("record"), 0u);

  cnr = victim = createControl(WC_CONTAINER, kStyle);
  recs.clear();
  add("x");
  WinSetFocus(HWND_DESKTOP, victim);
  key(VK_ENTER, 0, '\r');
  EXPECT_FALSE(WinIsWindow(hab, victim));
  EXPECT_EQ(PmLiveCount("record"), 0u);
}

TEST_F(ContainerInputTest, LongLabelsTakeTwoLinesAndBothAreHit) {
  Rec* longer = add("dbase_1:CustomersOrders");
  const RECTL shortText = rectOf(recs[0], CMA_TEXT);
  const RECTL longText = rectOf(longer, CMA_TEXT);
  EXPECT_EQ(longText.yTop - longText.yBottom, 2 * (shortText.yTop - shortText.yBottom));
  click(cnr, {(longText.xLeft + longText.xRight) / 2, longText.yBottom + 2});
  EXPECT_EQ(selected(), longer->label);
  // The label stays inside its cell, whose top is kIconTop above the icon.
  const LONG cellTop = rectOf(longer, CMA_ICON).yTop + pm::controls::IconGrid::kIconTop;
  EXPECT_GE(longText.yBottom, cellTop - pm::controls::IconGrid::kCellCy);
}

}  // namespace
}  // namespace ctltest
