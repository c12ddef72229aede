// The icon view's gestures driven through injected input: the rubber band, Ctrl+A
// and type-ahead. Like clicks, they change the selection and the cursor without
// notifying the owner (the band's drag reports CN_INITDRAG naming no record, as
// any drag from empty space does).
#include <cstdio>
#include <string>
#include <vector>

#include "cnr_fixture.h"
#include "pm/controls/container.h"

namespace ctltest {
namespace {

class ContainerGesturesTest : public ContainerTest {
 protected:
  void fill(std::initializer_list<const char*> labels) {
    for (const char* l : labels) add(l);
  }
  void press(POINTL pt, ULONG kc) {
    PmInputAdvanceClock(1000);
    const POINTL s = toScreen(cnr, pt);
    PmInputMove(s.x, s.y, kc);
    PmInputButton(1, TRUE, s.x, s.y, kc);
    pump();
  }
  void moveTo(POINTL pt, ULONG kc) {
    const POINTL s = toScreen(cnr, pt);
    PmInputMove(s.x, s.y, kc);
    pump();
  }
  void release(POINTL pt, ULONG kc) {
    const POINTL s = toScreen(cnr, pt);
    PmInputButton(1, FALSE, s.x, s.y, kc);
    pump();
  }
  void type(char ch, ULONG kc = 0) { key(ch == ' ' ? VK_SPACE : 0, kc, static_cast<USHORT>(ch)); }
  std::vector<USHORT> codes() {
    std::vector<USHORT> out;
    for (const Notification& n : notes) out.push_back(n.code);
    return out;
  }
  const pm::controls::Container::View& view() { return pm::controls::containerOf(cnr)->view(); }
  // Empty space just above and left of a record's icon, and just below and right.
  POINTL before(int i) {
    const RECTL r = rectOf(recs[i], CMA_ICON);
    return {r.xLeft - 10, r.yTop + 3};
  }
  POINTL after(int i) {
    const RECTL r = rectOf(recs[i], CMA_ICON);
    return {r.xRight + 10, r.yBottom - 2};
  }
};

struct BandCase {
  const char* name;
  std::vector<int> selectedBefore;  // clicked (the first) and Ctrl+clicked (the rest)
  ULONG kc;                         // held from the press on
  bool pressAfter;                  // the press: just after the record pressAt, or just before it
  int pressAt;
  // The pointer's way: after(i) for each i, the last one where the button goes up.
  std::vector<int> way;
  const char* selected;
};

// a b c
// d e f
// g h i
TEST_F(ContainerGesturesTest, RubberBandSelectsWhatItTouches) {
  fill({"a", "b", "c", "d", "e", "f", "g", "h", "i"});
  const BandCase cases[] = {
      {"one record", {}, 0, false, 0, {0}, "a"},
      {"a block", {}, 0, false, 0, {4}, "a b d e"},
      {"a block dragged up and left", {}, 0, true, 4, {}, "a b d e"},
      {"replaces the selection", {8}, 0, false, 0, {1}, "a b"},
      {"ctrl adds to it", {8}, KC_CTRL, false, 0, {1}, "a b i"},
      {"ctrl over a selected record keeps it", {0}, KC_CTRL, false, 0, {1}, "a b"},
      {"shrinking gives back what it left", {}, 0, false, 0, {8, 4, 0}, "a"},
      {"ctrl: what it left is as before", {4, 8}, KC_CTRL, false, 0, {8, 0}, "a e i"},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.name);
    click(cnr, {kOwnerCx - 10, 10});  // empty space: nothing selected
    for (size_t i = 0; i < c.selectedBefore.size(); ++i)
      click(cnr, centre(recs[c.selectedBefore[i]]), i ? KC_CTRL : 0);
    notes.clear();

    const POINTL from = c.pressAfter ? after(c.pressAt) : before(c.pressAt);
    // Dragging up and left: the way ends before the first record.
    std::vector<POINTL> way;
    for (int i : c.way) way.push_back(after(i));
    if (way.empty()) way.push_back(before(0));

    press(from, c.kc);
    for (const POINTL& p : way) moveTo(p, c.kc);
    EXPECT_EQ(selected(), c.selected) << "while the band is dragged";
    ASSERT_TRUE(view().bandShown);
    const POINTL to = way.back();
    EXPECT_EQ(view().band.xLeft, std::min(from.x, to.x));
    EXPECT_EQ(view().band.yTop, std::max(from.y, to.y) + 1);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), cnr);

    release(to, c.kc);
    EXPECT_EQ(selected(), c.selected);
    EXPECT_FALSE(view().bandShown);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
    EXPECT_EQ(codes(), std::vector<USHORT>{CN_INITDRAG});
    EXPECT_EQ(notes.at(0).record, nullptr);
  }
}

TEST_F(ContainerGesturesTest, BandOutsideTheWindowStillSelectsAndEnds) {
  fill({"a", "b", "c", "d"});
  const POINTL lowerRight{kOwnerCx - 10, after(3).y};
  press(lowerRight, 0);
  moveTo({-40, kOwnerCy + 40}, 0);  // beyond the upper left corner, captured
  EXPECT_EQ(selected(), "a b c d");
  release({-40, kOwnerCy + 40}, 0);
  EXPECT_FALSE(view().bandShown);

  // Records removed while a band covers them are forgotten by it.
  const POINTL from = before(0), over = after(1), back = after(0);
  press(from, 0);
  moveTo(over, 0);
  WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
  recs.clear();
  moveTo(back, 0);
  release(back, 0);
  EXPECT_EQ(selected(), "");
}

// Thirty records in rows of three, three rows in sight: dragged below the window,
// the band scrolls on and keeps its start on the first row, now out of sight.
TEST_F(ContainerGesturesTest, BandBelowTheWindowScrollsAndKeepsItsStart) {
  static char labels[30][4];
  for (int i = 0; i < 30; ++i) {
    std::snprintf(labels[i], sizeof labels[i], "%02d", i);
    add(labels[i]);
  }
  const POINTL from = before(0);
  const POINTL below{after(0).x, -30};
  press(from, 0);
  for (int i = 0; i < 12; ++i) moveTo({below.x, below.y - i % 2}, 0);
  release({below.x, below.y}, 0);
  const std::string got = selected();
  // The first column only, from its first row down past the rows first in sight.
  EXPECT_EQ(got.rfind("00 03 06 09 12 15", 0), 0u) << got;
  EXPECT_EQ(got.find("01"), std::string::npos) << got;
  RECTL view{};
  WinSendMsg(cnr, CM_QUERYVIEWPORTRECT, MPFROMP(&view), MPFROM2SHORT(CMA_WORKSPACE, FALSE));
  EXPECT_LT(view.yTop, 0) << "the view did not scroll";
}

TEST_F(ContainerGesturesTest, CtrlASelectsEveryRecordAndKeepsTheCursor) {
  fill({"a", "b", "c"});
  click(cnr, centre(recs[1]));
  notes.clear();
  type('a', KC_CTRL);
  EXPECT_EQ(selected(), "a b c");
  EXPECT_EQ(walk(CRA_CURSORED), "b");
  click(cnr, centre(recs[0]));
  EXPECT_EQ(selected(), "a") << "a click after Ctrl+A selects one record alone";
  type('A', KC_CTRL | KC_SHIFT);
  EXPECT_EQ(selected(), "a b c");
  EXPECT_TRUE(codes().empty());
}

struct TypeCase {
  const char* name;
  const char* keys;  // '|': a pause longer than the type-ahead time
  const char* cursored;
  const char* selected;
};

TEST_F(ContainerGesturesTest, TypingMovesTheCursorToTheNextRecordBeginningWithIt) {
  fill({"apple", "Apricot", "banana", "bigger", "big fig", "blueberry", "avocado"});
  const TypeCase cases[] = {
      {"next one, case ignored", "a", "Apricot", "Apricot"},
      {"the same letter steps on", "aa", "avocado", "avocado"},
      {"and round to the first", "aaa", "apple", "apple"},
      {"longer stays on a match", "ap", "Apricot", "Apricot"},
      {"longer moves on", "av", "avocado", "avocado"},
      {"Space belongs to what is typed", "big f", "big fig", "big fig"},
      {"a pause starts again", "b|l", "banana", "banana"},
      {"without the pause", "bl", "blueberry", "blueberry"},
      {"after a pause Space toggles", "b| ", "banana", ""},
      {"no match keeps the cursor", "z", "apple", "apple"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    click(cnr, centre(recs[0]));
    PmInputAdvanceClock(5000);
    notes.clear();
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '|')
        PmInputAdvanceClock(1500);
      else
        type(*k);
    }
    EXPECT_EQ(walk(CRA_CURSORED), c.cursored);
    EXPECT_EQ(selected(), c.selected);
    EXPECT_TRUE(codes().empty());
  }
}

TEST_F(ContainerGesturesTest, KeysThatMoveTheCursorEndTheTyping) {
  fill({"ab", "abc", "b"});
  type('a');                // from the cursor on "ab" to the next one beginning with "a"
  key(VK_SHIFT, KC_SHIFT);  // a modifier alone changes nothing
  type('b');                // "ab": "abc" still begins with it
  EXPECT_EQ(walk(CRA_CURSORED), "abc");
  key(VK_LEFT);
  EXPECT_EQ(walk(CRA_CURSORED), "ab");
  type('b');  // a new search for "b", not "abb"
  EXPECT_EQ(walk(CRA_CURSORED), "b");
}

// The whole label of a record whose label is shortened shows in a tooltip once the
// pointer rested on it; what is typed shows until the typing ends.
TEST_F(ContainerGesturesTest, TooltipAndTypedTextShowForTheirTime) {
  using pm::controls::Container;
  fill({"ab", "dbase_1:AVeryLongTableNameThatCannotFit", "b"});
  const RECTL icon = rectOf(recs[1], CMA_ICON);
  moveTo({(icon.xLeft + icon.xRight) / 2, (icon.yBottom + icon.yTop) / 2}, 0);
  EXPECT_EQ(view().tip, nullptr) << "before the delay";
  PmInputAdvanceClock(Container::kTooltipDelayMs);
  pump();
  EXPECT_EQ(view().tip, reinterpret_cast<const MINIRECORDCORE*>(recs[1]));
  PmInputAdvanceClock(Container::kTooltipCheckMs);
  pump();
  EXPECT_EQ(view().tip, reinterpret_cast<const MINIRECORDCORE*>(recs[1]))
      << "the pointer is still there";
  key(VK_RIGHT);
  PmInputAdvanceClock(2 * Container::kTooltipDelayMs);
  pump();
  EXPECT_EQ(view().tip, nullptr) << "a key ends it, and it does not come back by itself";
  const RECTL short_ = rectOf(recs[2], CMA_ICON);
  moveTo({(short_.xLeft + short_.xRight) / 2, (short_.yBottom + short_.yTop) / 2}, 0);
  EXPECT_EQ(view().tip, nullptr) << "the pointer left the record";
  PmInputAdvanceClock(2 * Container::kTooltipDelayMs);
  pump();
  EXPECT_EQ(view().tip, nullptr) << "a label that fits has no tooltip";

  type('d');
  type('b');
  EXPECT_EQ(view().typed, "db");
  PmInputAdvanceClock(1000);
  pump();
  EXPECT_EQ(view().typed, "");
}

}  // namespace
}  // namespace ctltest
