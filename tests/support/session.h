// A headless platform session for one test: PM_DISPLAY=headless, WinInitialize and
// a message queue in SetUp; the queue, the anchor block and any armed faults go in
// TearDown.
#pragma once

#include <gtest/gtest.h>

#include "pm/pm.h"

namespace pmtest {

// Sets the environment for a headless session (also for tests that call
// WinInitialize themselves).
void useHeadless(const char* screen = "1024x768");

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;
};

}  // namespace pmtest
