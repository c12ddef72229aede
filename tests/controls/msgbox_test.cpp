// WinMessageBox: reported when it opens, answered at once in automatic mode,
// otherwise modal until a key, a click on OK or the Close command dismisses it.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "pm/core/loop.h"

namespace ctltest {
namespace {

// Collects the event hook's lines in events and takes the live window count after the base setup,
// so a test can tell whether a box was reported and whether it left windows behind. Outside
// automatic mode show() does not return until the box is dismissed, so whatever dismisses it must
// be queued, or installed with whenOpen, before the call.
class MessageBoxTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    PmSetEventHook(
        [](PCSZ line, PVOID self) { static_cast<MessageBoxTest*>(self)->events.push_back(line); },
        this);
    windowsBefore = PmLiveCount("window");
  }
  void TearDown() override {
    // The idle handler and the hook both hold this fixture's address, so they go before the base
    // teardown. Automatic mode outlives the fixture and would answer the next test's box without
    // opening it.
    pm::core::setIdleHandler(nullptr);
    PmSetEventHook(nullptr, nullptr);
    PmSetMsgBoxAuto(FALSE);
    ControlTest::TearDown();
  }
  ULONG show() {
    return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "first line\nsecond line", "Caption", 1,
                         MB_OK | MB_MOVEABLE);
  }
  // Runs `act` once, from the loop's idle time, with the open box's frame.
  void whenOpen(std::function<void(HWND)> act) {
    // The loop may call this many times. No active window, or the owner still active, means the
    // box is not up yet. done is set before act runs, so act is not entered again if it makes the
    // loop idle.
    pm::core::setIdleHandler([this, act, done = false]() mutable {
      HWND box = WinQueryActiveWindow(HWND_DESKTOP);
      if (done || !box || box == owner) return;
      done = true;
      act(box);
    });
  }

  std::vector<std::string> events;
  ULONG windowsBefore = 0;
};

TEST_F(MessageBoxTest, AutomaticModeReportsAndAnswersOkWithoutAWindow) {
  PmSetMsgBoxAuto(TRUE);
  EXPECT_EQ(show(), static_cast<ULONG>(MBID_OK));
  ASSERT_EQ(events.size(), 1u);
  // The line break in the text is reported as a backslash and an n, which keeps the event on one
  // line.
  EXPECT_EQ(events[0], "msgbox \"Caption\" \"first line\\nsecond line\"");
  EXPECT_EQ(PmLiveCount("window"), windowsBefore);
}

TEST_F(MessageBoxTest, DismissKeysCloseIt) {
  for (USHORT vk : {VK_ENTER, VK_SPACE, VK_ESC}) {
    SCOPED_TRACE(vk);
    events.clear();
    PmInputKey(vk, 0, TRUE, 0);  // waits in the input queue until the box's loop runs
    PmInputKey(vk, 0, FALSE, 0);
    EXPECT_EQ(show(), static_cast<ULONG>(MBID_OK));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(PmLiveCount("window"), windowsBefore);
    // The owner must be active again, so the next key starts from the same state.
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), owner);
  }
}

TEST_F(MessageBoxTest, ClickOnOkClosesItAndTheBoxShowsCaptionAndText) {
  std::string title, text;
  SWP pos{};
  // The locals are captured by reference. The handler stays installed until TearDown, but its done
  // flag stops it from touching them after this test returns.
  whenOpen([&](HWND box) {
    char buf[128] = "";
    WinQueryWindowText(box, sizeof buf, buf);
    title = buf;
    WinQueryWindowPos(box, &pos);
    HWND client = WinWindowFromID(box, FID_CLIENT);
    HWND ok = WinWindowFromID(client, MBID_OK);
    // Any child other than the OK button is taken for the text; with several, the last in z-order
    // would win.
    for (HWND child = WinQueryWindow(client, QW_TOP); child; child = WinQueryWindow(child, QW_NEXT))
      if (child != ok) {
        WinQueryWindowText(child, sizeof buf, buf);
        text = buf;
      }
    // A press outside the box is kept from the other windows.
    PmInputButton(1, TRUE, kOwnerX + 5, kOwnerY + 5, 0);
    PmInputButton(1, FALSE, kOwnerX + 5, kOwnerY + 5, 0);
    RECTL r{};
    WinQueryWindowRect(ok, &r);
    // The button's centre is in its own coordinates, while injected input takes desktop
    // coordinates, hence the mapping.
    POINTL c{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
    WinMapWindowPoints(ok, HWND_DESKTOP, &c, 1);
    PmInputMove(c.x, c.y, 0);
    PmInputButton(1, TRUE, c.x, c.y, 0);
    PmInputButton(1, FALSE, c.x, c.y, 0);
  });
  EXPECT_EQ(show(), static_cast<ULONG>(MBID_OK));
  EXPECT_EQ(title, "Caption");
  EXPECT_EQ(text, "first line\nsecond line");
  const LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  const LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // Integer halving drops half a pixel of an odd size, such as 301 / 2 = 150, so the centres may
  // differ by one.
  EXPECT_LE(std::abs(pos.x + pos.cx / 2 - cxScreen / 2), 1);
  EXPECT_LE(std::abs(pos.y + pos.cy / 2 - cyScreen / 2), 1);
  EXPECT_EQ(PmLiveCount("window"), windowsBefore);
}

TEST_F(MessageBoxTest, CloseCommandClosesOnlyTheBox) {
  whenOpen([](HWND box) {
    WinPostMsg(box, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  });
  EXPECT_EQ(show(), static_cast<ULONG>(MBID_OK));
  // A frame's default close handling posts WM_QUIT; one left pending here would end the program's
  // own loop along with the box.
  EXPECT_FALSE(pm::core::quitPending());
  EXPECT_EQ(PmLiveCount("window"), windowsBefore);
}

TEST(MessageBoxWithoutSession, IsReportedAndAnswersWithoutCrashing) {
  std::vector<std::string> events;
  PmSetEventHook(
      [](PCSZ line, PVOID v) { static_cast<std::vector<std::string>*>(v)->push_back(line); },
      &events);
  // Neither a window manager session nor, then, a message queue.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "cap", 1, MB_OK),
            static_cast<ULONG>(MBID_ERROR));
  setenv("PM_DISPLAY", "headless", 1);
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "cap", 1, MB_OK),
            static_cast<ULONG>(MBID_ERROR));
  EXPECT_EQ(PmLiveCount("window"), 0u);
  WinTerminate(hab);
  // The hook points at the local vector and must be removed before that goes out of scope.
  PmSetEventHook(nullptr, nullptr);
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace ctltest
