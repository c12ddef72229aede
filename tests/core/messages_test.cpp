// Sending, posting and the loop: order of delivery, nesting, WM_QUIT, purging.
#include "pm/core/loop.h"
#include "tests/core/probe.h"
#include "tests/support/recorder.h"

namespace coretest {
namespace {

using pmtest::Expected;
using pmtest::kMp1;
using pmtest::kMp2;
using pmtest::kPosted;
using pmtest::kSent;
using pmtest::Recorder;

constexpr ULONG UM_A = WM_USER + 1;
constexpr ULONG UM_B = WM_USER + 2;
constexpr ULONG UM_C = WM_USER + 3;

class Messages : public CoreTest {};

// A sent message runs inside the sender; a posted one only when the loop gets to it,
// in the order posted, after whatever the current handler still does.
TEST_F(Messages, SentNestsAndPostedWaitsForTheLoop) {
  HWND a = top(1), b = top(2);
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT& r) {
    if (hwnd == a && msg == UM_A) {
      WinPostMsg(b, UM_C, MPFROMLONG(1), 0);
      r = WinSendMsg(b, UM_B, MPFROMLONG(7), 0);
      return true;
    }
    if (hwnd == b && msg == UM_B) {
      r = MRFROMLONG(LONGFROMMP(WinSendMsg(a, UM_C, 0, 0)) + 42);
      return true;
    }
    return false;
  });
  Recorder rec;
  int ra = rec.watch(a, "a"), rb = rec.watch(b, "b");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(a, UM_A, 0, 0)), 42UL);
  EXPECT_TRUE(rec.matches({
      {ra, UM_A, kSent, 0, 0, 1},
      {rb, UM_B, kSent | kMp1, 7, 0, 2},
      {ra, UM_C, kSent, 0, 0, 3},
  }));
  rec.clear();
  EXPECT_EQ(PmDispatchPending(hab), 1UL);
  EXPECT_TRUE(rec.matches({{rb, UM_C, kPosted | kMp1, 1, 0, 1}}));
}

TEST_F(Messages, PostedMessagesComeOutInOrderThroughWinGetMsg) {
  HWND a = top(1);
  for (ULONG i = 0; i < 3; ++i) ASSERT_TRUE(WinPostMsg(a, UM_A + i, MPFROMLONG(i), 0));
  ASSERT_TRUE(WinPostMsg(a, WM_QUIT, 0, 0));
  ASSERT_TRUE(WinPostMsg(a, UM_A, 0, 0));  // behind the WM_QUIT
  Recorder rec;
  int ra = rec.watch(a, "a");
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_TRUE(rec.matches({
      {ra, UM_A, kPosted | kMp1, 0},
      {ra, UM_B, kPosted | kMp1, 1},
      {ra, UM_C, kPosted | kMp1, 2},
  }));
}

// A filtered WinGetMsg takes the first message it wants and leaves the others, but a
// WM_QUIT always ends it.
TEST_F(Messages, FilteredGetMsgSkipsOtherMessages) {
  HWND a = top(1), b = top(2);
  WinPostMsg(a, UM_A, 0, 0);
  WinPostMsg(b, UM_B, 0, 0);
  WinPostMsg(a, UM_C, 0, 0);
  QMSG qmsg;
  ASSERT_TRUE(WinGetMsg(hab, &qmsg, b, 0, 0));
  EXPECT_EQ(qmsg.msg, UM_B);
  ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, UM_C, UM_C));
  EXPECT_EQ(qmsg.msg, UM_C);
  pm::core::postQuit();
  EXPECT_FALSE(WinGetMsg(hab, &qmsg, b, 0, 0));
  ASSERT_TRUE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(qmsg.msg, UM_A);
  EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE));
}

// Modal loops run on pumpOnce: it must stop at a WM_QUIT and leave it for the main
// loop, and PmDispatchPending too.
TEST_F(Messages, PumpOnceLeavesWmQuitQueued) {
  HWND a = top(1);
  WinPostMsg(a, UM_A, 0, 0);
  pm::core::postQuit();
  EXPECT_TRUE(pm::core::quitPending());
  EXPECT_TRUE(pm::core::pumpOnce(false));
  EXPECT_FALSE(pm::core::pumpOnce(false));
  EXPECT_EQ(PmDispatchPending(hab), 0UL);
  EXPECT_TRUE(pm::core::quitPending());
  QMSG qmsg;
  EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
  EXPECT_FALSE(pm::core::quitPending());
  // A quit request outlives the window that posted it (a frame's default WM_CLOSE).
  WinPostMsg(a, WM_QUIT, 0, 0);
  WinDestroyWindow(a);
  EXPECT_TRUE(pm::core::quitPending());
}

TEST_F(Messages, WaitingLoopWakesForInputAndRunsTheIdleHandlerOnce) {
  HWND a = top(1, 0, 0, 100, 100);
  int idleCalls = 0;
  pm::core::setIdleHandler([&] {
    if (++idleCalls == 1) PmInputMove(10, 10, 0);
  });
  Recorder rec;
  int ra = rec.watch(a, "a");
  EXPECT_TRUE(pm::core::pumpOnce(true));
  pm::core::setIdleHandler(nullptr);
  EXPECT_EQ(idleCalls, 1);
  EXPECT_TRUE(rec.matches({{ra, WM_MOUSEMOVE, pmtest::kInput | kMp1, MAKEULONG(10, 10)}}));
}

TEST_F(Messages, SendingToAStaleHandleFailsWithInvalidHwnd) {
  HWND a = top(1);
  ASSERT_TRUE(WinDestroyWindow(a));
  WinGetLastError(hab);
  EXPECT_EQ(WinSendMsg(a, UM_A, 0, 0), nullptr);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), static_cast<USHORT>(PMERR_INVALID_HWND));
  EXPECT_EQ(WinGetLastError(hab), 0UL) << "reading the error resets it";
  EXPECT_FALSE(WinPostMsg(a, UM_A, 0, 0));
  // The slot is reused, but the old handle stays dead.
  HWND b = top(2);
  EXPECT_NE(a, b);
  EXPECT_FALSE(WinIsWindow(hab, a));
  EXPECT_TRUE(WinIsWindow(hab, b));
}

}  // namespace
}  // namespace coretest
