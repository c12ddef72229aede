// The fixture of the drag manager's tests: a headless session with a message queue,
// the last error at hand, and a check after every test that no drag record,
// transfer or string handle was left alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "pm/pm.h"

class DragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PM_DISPLAY", "headless", 1);
    PmFaultClear();
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, 0u);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
  }

  void TearDown() override {
    PmFaultClear();
    EXPECT_EQ(PmLiveCount("draginfo"), 0u);
    EXPECT_EQ(PmLiveCount("dragtransfer"), 0u);
    EXPECT_EQ(PmLiveCount("strhandle"), 0u);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
  }

  // The low 16 bits of the last error, which reading resets.
  ULONG lastError() { return ERRORIDERROR(WinGetLastError(hab_)); }

  HAB hab_ = 0;
  HMQ hmq_ = 0;
};
