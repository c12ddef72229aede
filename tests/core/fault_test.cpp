// Fault injection of the window manager calls whose failure programs handle: each
// fails on the armed call only, with the armed error code for WinGetLastError, and
// leaves nothing behind.
#include "pm/core/fault.h"

#include <functional>

#include "tests/core/probe.h"

namespace coretest {
namespace {

MRESULT plainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Faults : public CoreTest {};

TEST_F(Faults, EachArmedCallFailsWithItsCode) {
  HWND w = top(1);
  int instance = 0;
  WinSetWindowPtr(w, QWL_USER, &instance);
  struct Case {
    const char* op;
    std::function<bool()> call;  // true when the call succeeded
  } cases[] = {
      {"WinCreateWindow", [&] { return top(2) != NULLHANDLE; }},
      {"WinSubclassWindow", [&] { return WinSubclassWindow(w, plainProc) != nullptr; }},
      {"WinSetWindowPos",
       [&] { return WinSetWindowPos(w, HWND_TOP, 0, 0, 10, 10, SWP_SIZE | SWP_SHOW) != FALSE; }},
      {"WinQueryWindowPtr", [&] { return WinQueryWindowPtr(w, QWL_USER) == &instance; }},
      {"WinSetWindowPtr", [&] { return WinSetWindowPtr(w, QWL_USER, &instance) != FALSE; }},
      {"WinLoadPointer", [&] { return WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 1) != NULLHANDLE; }},
      {"WinSetFocus", [&] { return WinSetFocus(HWND_DESKTOP, w) != FALSE; }},
      {"WinSetActiveWindow", [&] { return WinSetActiveWindow(HWND_DESKTOP, w) != FALSE; }},
      {"WinPostMsg", [&] { return WinPostMsg(w, WM_USER, 0, 0) != FALSE; }},
      {"WinRegisterClass",
       [&] { return WinRegisterClass(hab, "Other", plainProc, 0, 0) != FALSE; }},
  };
  static const ULONG kPointer[1] = {0};
  PmDeclarePointer(1, 1, 1, kPointer);
  for (const Case& c : cases) {
    PmFaultClear();
    ULONG windows = PmLiveCount("window");
    PmFaultSet(c.op, 2, 0x1234);
    WinGetLastError(hab);
    EXPECT_TRUE(c.call()) << c.op << ": the first call is not armed";
    EXPECT_FALSE(c.call()) << c.op << ": the second call fails";
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), 0x1234) << c.op;
    EXPECT_TRUE(c.call()) << c.op << ": only the armed call fails";
    EXPECT_EQ(PmFaultCalls(c.op), 3UL) << c.op;
    PmFaultClear();
    if (std::string(c.op) == "WinCreateWindow") {
      EXPECT_EQ(PmLiveCount("window"), windows + 2) << "the failed call made no window";
    }
  }
  PmDispatchPending(hab);
}

// The platform's own windows (a message box reporting the failure) neither fail nor
// count while it builds them.
TEST_F(Faults, ArmingWithZeroFailsEveryCallOfTheProgramOnly) {
  PmFaultSet("WinCreateWindow", 0, PMERR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(top(1), NULLHANDLE);
  EXPECT_EQ(top(2), NULLHANDLE);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INSUFFICIENT_MEMORY);
  {
    pm::fault::PlatformScope platform;
    EXPECT_NE(top(3), NULLHANDLE);
  }
  EXPECT_EQ(PmFaultCalls("WinCreateWindow"), 2UL);
  EXPECT_EQ(top(4), NULLHANDLE);
  PmFaultClear();
  EXPECT_NE(top(5), NULLHANDLE);
}

// The start of a session: WinInitialize and WinCreateMsgQueue can be made to fail
// and leave nothing open.
TEST(FaultsAtStart, InitializeAndQueueFailCleanly) {
  pmtest::useHeadless();
  PmFaultClear();
  PmFaultSet("WinInitialize", 1, PMERR_NOT_IN_A_PM_SESSION);
  EXPECT_EQ(WinInitialize(0), NULLHANDLE);
  PmFaultSet("WinCreateMsgQueue", 1, PMERR_INSUFFICIENT_MEMORY);
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);
  EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(PmLiveCount("queue"), 0UL);
  EXPECT_TRUE(WinTerminate(hab));
  PmFaultClear();
}

}  // namespace
}  // namespace coretest
