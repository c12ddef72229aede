/*
 * Puts one shared, replaceable handler in front of the default procedure of the probe class, which
 * SetUp registers and both SetUp and TearDown leave without a handler.
 */
#include "tests/core/probe.h"

namespace coretest {
namespace {

Handler& handler() {
  static Handler h;
  return h;
}

MRESULT probeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT r = nullptr;
  // Works on a copy, so a handler that calls setProbe does not destroy itself while running.
  if (Handler h = handler(); h && h(hwnd, msg, mp1, mp2, r)) return r;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void setProbe(Handler h) { handler() = std::move(h); }

void CoreTest::SetUp() {
  pmtest::PlatformTest::SetUp();
  setProbe(nullptr);
  ASSERT_TRUE(WinRegisterClass(hab, kProbe, probeProc, 0, 2 * sizeof(PVOID)));
}

void CoreTest::TearDown() {
  // The handler may refer to locals of the finished test body, so it goes before the base
  // TearDown.
  setProbe(nullptr);
  pmtest::PlatformTest::TearDown();
}

HWND CoreTest::top(ULONG id, LONG x, LONG y, LONG cx, LONG cy, ULONG style) {
  return WinCreateWindow(HWND_DESKTOP, kProbe, "", style, x, y, cx, cy, NULLHANDLE, HWND_TOP, id,
                         nullptr, nullptr);
}

HWND CoreTest::child(HWND parent, ULONG id, LONG x, LONG y, LONG cx, LONG cy, ULONG style) {
  return WinCreateWindow(parent, kProbe, "", style, x, y, cx, cy, parent, HWND_TOP, id, nullptr,
                         nullptr);
}

}  // namespace coretest
