// A small world for control tests: the headless window manager with a queue, a
// visible top-level "owner" window at a known place that records the WM_CONTROL
// notifications it gets (copying the notification record, which lives only
// during the message), and helpers to click and type through the real input path.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pm/pm.h"

namespace ctltest {

struct Notification {
  USHORT id = 0;
  USHORT code = 0;
  HWND hwndCnr = 0;
  PVOID record = nullptr;
  ULONG fKey = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  PVOID dragInfo = nullptr;
};

class ControlTest : public ::testing::Test {
 protected:
  static constexpr LONG kOwnerX = 100;
  static constexpr LONG kOwnerY = 80;
  static constexpr LONG kOwnerCx = 420;
  static constexpr LONG kOwnerCy = 300;

  void SetUp() override;
  void TearDown() override;

  // A child of the owner window covering it, owned by it.
  HWND createControl(PCSZ cls, ULONG style, ULONG id = FID_CLIENT);

  // Screen point of a window point of `hwnd`.
  POINTL toScreen(HWND hwnd, POINTL pt);
  void click(HWND hwnd, POINTL pt, ULONG kc = 0, ULONG button = 1);
  void doubleClick(HWND hwnd, POINTL pt);
  void key(USHORT vk, ULONG kc = 0, USHORT ch = 0);
  void pump();

  std::vector<Notification> notes;                  // what the owner received
  std::function<void(const Notification&)> onNote;  // runs inside the notification
  MRESULT dragOverAnswer = MRFROM2SHORT(DOR_DROP, DO_COPY);
  HAB hab = 0;
  HMQ hmq = 0;
  HWND owner = 0;

 private:
  static MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  static ControlTest* current;
};

}  // namespace ctltest
