// Input translation and activation: click-to-activate with its focus notifications,
// double-clicks, the drag gesture, merged motion, capture, filters, keys, the wheel,
// and what becomes active when the active window goes.
#include "pm/core/loop.h"
#include "tests/core/probe.h"
#include "tests/support/recorder.h"

namespace coretest {
namespace {

using pmtest::kInput;
using pmtest::kMp1;
using pmtest::kMp2;
using pmtest::kSent;
using pmtest::Recorder;

class Input : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Two windows side by side, each with a client; a is active with the focus.
    a = top(1, 0, 0, 100, 100);
    ac = child(a, FID_CLIENT, 0, 0, 100, 100);
    b = top(2, 200, 0, 100, 100);
    bc = child(b, FID_CLIENT, 10, 10, 80, 80);
    WinSetActiveWindow(HWND_DESKTOP, a);
  }
  void click(LONG x, LONG y, ULONG button = 1) {
    PmInputButton(button, TRUE, x, y, 0);
    PmInputButton(button, FALSE, x, y, 0);
  }
  HWND a, ac, b, bc;
};

TEST_F(Input, PressOnAnInactiveWindowActivatesItBeforeTheClick) {
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ac) << "activation gives the focus to the client";
  Recorder rec;
  rec.ignore({WM_MOUSEMOVE, WM_PAINT});
  int ra = rec.watch(a, "a"), rac = rec.watch(ac, "a.client");
  int rb = rec.watch(b, "b"), rbc = rec.watch(bc, "b.client");
  click(215, 20);  // b's client at (5, 10)
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rac, WM_SETFOCUS, kSent | kMp2, 0, FALSE},
      {ra, WM_ACTIVATE, kSent | kMp1, FALSE},
      {rb, WM_ACTIVATE, kSent | kMp1 | kMp2, TRUE, b},
      {rbc, WM_SETFOCUS, kSent | kMp2, 0, TRUE},
      {rbc, WM_BUTTON1DOWN, kInput | kMp1, MAKEULONG(5, 10)},
      {rbc, WM_BUTTON1UP, kInput | kMp1, MAKEULONG(5, 10)},
  }));
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), b) << "the active window is raised";
  // A press on the frame around the client hits the frame itself.
  rec.clear();
  click(202, 2);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rb, WM_BUTTON1DOWN, kInput | kMp1, MAKEULONG(2, 2)},
      {rb, WM_BUTTON1UP, kInput},
  }));
  // A disabled window and its children get no input and are not activated by it.
  WinSetActiveWindow(HWND_DESKTOP, a);
  WinEnableWindow(b, FALSE);
  rec.clear();
  click(215, 20);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.records().empty()) << rec.dump();
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
}

TEST_F(Input, DoubleClickNeedsTheSameSpotWithinTheTime) {
  struct Case {
    const char* what;
    ULONG pauseMs;
    LONG dx;
    bool dbl;
  } cases[] = {
      {"quick, same spot", 0, 0, true},
      {"quick, 4 px off", 0, 4, true},
      {"quick, 5 px off", 0, 5, false},
      {"too slow", 501, 0, false},
  };
  for (const Case& c : cases) {
    Recorder rec;
    rec.only({WM_BUTTON1DOWN, WM_BUTTON1DBLCLK});
    int r = rec.watch(ac, "client");
    click(50, 50);
    PmDispatchPending(hab);
    PmInputAdvanceClock(c.pauseMs);
    click(50 + c.dx, 50);
    click(50 + c.dx, 50);  // a third click starts over
    PmDispatchPending(hab);
    PmInputAdvanceClock(1000);
    ULONG second = c.dbl ? WM_BUTTON1DBLCLK : WM_BUTTON1DOWN;
    ULONG third = c.dbl ? WM_BUTTON1DOWN : WM_BUTTON1DBLCLK;
    EXPECT_TRUE(rec.matches({{r, WM_BUTTON1DOWN}, {r, second}, {r, third}})) << c.what;
  }
}

// Moving more than 4 px with button 1 or 2 held sends one WM_BEGINDRAG, with the
// press point, to the window pressed on, even when the pointer has left it.
TEST_F(Input, DragGestureStartsOnceWithThePressPoint) {
  Recorder rec;
  rec.only({WM_BEGINDRAG});
  int r = rec.watch(ac, "client");
  PmInputButton(2, TRUE, 20, 30, 0);
  PmInputMove(24, 34, 0);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.records().empty()) << "4 px is still a click";
  PmInputMove(150, 34, 0);  // over nothing
  PmInputMove(160, 34, 0);
  PmInputButton(2, FALSE, 160, 34, 0);
  PmInputButton(3, TRUE, 20, 30, 0);
  PmInputMove(60, 60, 0);
  PmInputButton(3, FALSE, 60, 60, 0);
  PmInputButton(1, TRUE, 20, 30, 0);
  PmInputButton(1, FALSE, 20, 30, 0);
  PmInputMove(60, 60, 0);  // released first: no drag
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({{r, WM_BEGINDRAG, kInput | kMp1 | kMp2, MAKEULONG(20, 30), 2}}));
}

TEST_F(Input, QueuedMotionIsMergedAndCaptureTakesThePointer) {
  Recorder rec;
  rec.only({WM_MOUSEMOVE, WM_BUTTON1DOWN});
  int rac = rec.watch(ac, "a.client"), rbc = rec.watch(bc, "b.client");
  for (LONG x = 10; x <= 50; x += 10) PmInputMove(x, 10, 0);
  PmInputButton(1, TRUE, 50, 10, 0);
  PmInputMove(60, 10, 0);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rac, WM_MOUSEMOVE, kInput | kMp1, MAKEULONG(50, 10)},
      {rac, WM_BUTTON1DOWN, kInput},
      {rac, WM_MOUSEMOVE, kInput | kMp1, MAKEULONG(60, 10)},
  }));
  POINTL pt;
  EXPECT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &pt));
  EXPECT_EQ(pt.x, 60);
  rec.clear();
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, ac));
  PmInputMove(250, 50, 0);
  PmDispatchPending(hab);
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  PmInputMove(250, 50, KC_SHIFT);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rac, WM_MOUSEMOVE, kInput | kMp1, MAKEULONG(250, 50)},
      {rbc, WM_MOUSEMOVE, kInput | kMp1 | kMp2, MAKEULONG(40, 40), MAKEULONG(0, KC_SHIFT)},
  }));
}

TEST_F(Input, FilterSeesRawInputFirstAndKeysGoToTheFocus) {
  Recorder rec;
  rec.only({WM_CHAR, WM_MOUSEWHEEL, WM_BUTTON1DOWN});
  int rac = rec.watch(ac, "a.client"), rbc = rec.watch(bc, "b.client");
  int filtered = 0;
  pm::core::pushInputFilter([&](const pm::backend::Event& e) {
    ++filtered;
    return e.kind == pm::backend::EventKind::ButtonDown;
  });
  PmInputButton(1, TRUE, 50, 50, 0);
  PmInputKey(0, 'x', TRUE, 0);
  PmDispatchPending(hab);
  pm::core::popInputFilter();
  PmInputWheel(250, 50, -2);
  PmDispatchPending(hab);
  EXPECT_EQ(filtered, 2);
  EXPECT_TRUE(rec.matches({
      {rac, WM_CHAR, kInput | kMp1 | kMp2, MAKEULONG(KC_CHAR, 1), 'x'},
      {rbc, WM_MOUSEWHEEL, kInput | kMp1 | kMp2, MAKEULONG(40, 40), MAKEULONG(-2, 0)},
  }));
}

// When the active window goes, the program may activate another itself; if it does
// not, the topmost visible window becomes active once the queue is empty.
TEST_F(Input, ActivationAfterTheActiveWindowGoes) {
  HWND c = top(3, 400, 0, 50, 50);
  WinSetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  WinSetActiveWindow(HWND_DESKTOP, a);
  Recorder rec;
  rec.only({WM_ACTIVATE});
  int rb = rec.watch(b, "b"), rc = rec.watch(c, "c");
  WinDestroyWindow(a);
  WinSetActiveWindow(HWND_DESKTOP, c);  // the program's own choice
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({{rc, WM_ACTIVATE, kSent | kMp1, TRUE}}));
  rec.clear();
  WinDestroyWindow(c);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), NULLHANDLE);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({{rb, WM_ACTIVATE, kSent | kMp1, TRUE}}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), bc);
}

TEST_F(Input, FocusLeavesADestroyedChildForItsTopLevelWindow) {
  HWND other = child(a, 5, 0, 0, 10, 10);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, other));
  WinDestroyWindow(other);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), a);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
  // Focusing a window of another top-level window activates that one.
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, bc));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
}

TEST_F(Input, WindowFromPointAndMappingFollowTheTree) {
  POINTL pt{215, 20};
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE), bc);
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, FALSE), b);
  POINTL outside{150, 20};
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &outside, TRUE), HWND_DESKTOP);
  POINTL local{5, 5};
  EXPECT_EQ(WinWindowFromPoint(b, &local, TRUE), b) << "the frame around the client";
  WinShowWindow(bc, FALSE);
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE), b) << "hidden windows are not hit";
  POINTL pts[2] = {{0, 0}, {5, 10}};
  ASSERT_TRUE(WinMapWindowPoints(bc, HWND_DESKTOP, pts, 2));
  EXPECT_EQ(pts[0].x, 210);
  EXPECT_EQ(pts[1].y, 20);
  ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, ac, pts, 1));
  EXPECT_EQ(pts[0].x, 210);
  EXPECT_EQ(pts[0].y, 10);
}

}  // namespace
}  // namespace coretest
