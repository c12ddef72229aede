// The fixture of the drag manager's tests: a headless session with a message queue,
// the last error at hand, and a check after every test that no drag record,
// transfer or string handle was left alive.
#pragma once

#include <gtest/gtest.h>

#include "pm/pm.h"
#include "tests/support/session.h"

class DragTest : public pmtest::PlatformTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(PmLiveCount("draginfo"), 0u);
    EXPECT_EQ(PmLiveCount("dragtransfer"), 0u);
    EXPECT_EQ(PmLiveCount("strhandle"), 0u);
    pmtest::PlatformTest::TearDown();
  }

  // The low 16 bits of the last error, which reading resets.
  ULONG lastError() { return ERRORIDERROR(WinGetLastError(hab)); }
};
