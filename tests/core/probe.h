// A window class for the core's tests whose behaviour each test sets: `probe` runs
// for every message its windows get, before the default window procedure.
#pragma once

#include <functional>

#include "pm/pm.h"
#include "tests/support/session.h"

namespace coretest {

inline constexpr const char* kProbe = "Probe";

// Return true from the handler to answer `result` instead of passing the message on.
using Handler = std::function<bool(HWND, ULONG, MPARAM, MPARAM, MRESULT& result)>;
void setProbe(Handler h);

class CoreTest : public pmtest::PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  HWND top(ULONG id, LONG x = 0, LONG y = 0, LONG cx = 100, LONG cy = 100,
           ULONG style = WS_VISIBLE);
  HWND child(HWND parent, ULONG id, LONG x = 0, LONG y = 0, LONG cx = 50, LONG cy = 50,
             ULONG style = WS_VISIBLE);
};

}  // namespace coretest
