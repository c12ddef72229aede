// Headless session fixture.
#include "tests/support/session.h"

#include <cstdlib>

namespace pmtest {

// Sets the display variables before WinInitialize runs, then creates the queue on the anchor
// block; teardown goes in reverse order.
void useHeadless(const char* screen) {
  setenv("PM_DISPLAY", "headless", 1);
  setenv("PM_SCREEN", screen, 1);
}

void PlatformTest::SetUp() {
  useHeadless();
  PmFaultClear();
  hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);
  hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(hmq, NULLHANDLE);
}

void PlatformTest::TearDown() {
  PmFaultClear();
  // SetUp may have stopped at a failed assertion, leaving a handle null.
  if (hmq) WinDestroyMsgQueue(hmq);
  if (hab) WinTerminate(hab);
}

}  // namespace pmtest
