/*
 * Gives each control test its own headless window manager session, with a queue and a visible
 * owner window. Input helpers turn window points into screen points, queue mouse and key events
 * and then pump, so their effects are complete when they return. What a control reports on the way
 * arrives in the owner's window procedure, which stores it in the running test's notes and then
 * calls the test's hook.
 */
#include "fixture.h"

#include <cstdlib>

#include "pm/core/loop.h"

namespace ctltest {

// The window procedure gets no object, so it finds the running test here. SetUp sets this before
// creating the owner, and TearDown clears it after the owner is gone.
ControlTest* ControlTest::current = nullptr;

MRESULT ControlTest::ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_CONTROL || !current) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  Notification n;
  n.id = SHORT1FROMMP(mp1);
  n.code = SHORT2FROMMP(mp1);
  switch (n.code) {
    // The code decides what mp2 points to, so each cast must stay under its own codes.
    case CN_ENTER: {
      auto* p = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2));
      n.hwndCnr = p->hwndCnr;
      n.fKey = p->fKey;
      n.record = p->pRecord;
      break;
    }
    case CN_INITDRAG: {
      auto* p = static_cast<PCNRDRAGINIT>(PVOIDFROMMP(mp2));
      n.hwndCnr = p->hwndCnr;
      n.record = p->pRecord;
      n.x = p->x;
      n.y = p->y;
      n.cx = p->cx;
      n.cy = p->cy;
      break;
    }
    case CN_DRAGOVER:
    case CN_DRAGLEAVE:
    case CN_DROP: {
      auto* p = static_cast<PCNRDRAGINFO>(PVOIDFROMMP(mp2));
      n.dragInfo = p->pDragInfo;
      n.record = p->pRecord;
      break;
    }
    default:
      break;
  }
  // The note is stored before the hook runs, so the hook already finds it in notes.
  current->notes.push_back(n);
  if (current->onNote) current->onNote(n);
  return n.code == CN_DRAGOVER ? current->dragOverAnswer : nullptr;
}

void ControlTest::SetUp() {
  // The display is chosen before WinInitialize starts the session.
  setenv("PM_DISPLAY", "headless", 1);
  PmSetMsgBoxAuto(FALSE);
  hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(hmq, 0u);
  current = this;
  WinRegisterClass(hab, "CtlTestOwner", ownerProc, 0, 0);
  owner = WinCreateWindow(HWND_DESKTOP, "CtlTestOwner", "owner", WS_VISIBLE, kOwnerX, kOwnerY,
                          kOwnerCx, kOwnerCy, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  ASSERT_NE(owner, 0u);
  WinSetActiveWindow(HWND_DESKTOP, owner);
  pump();
}

// Each handle is tested because TearDown also runs after a failed assertion in SetUp.
void ControlTest::TearDown() {
  if (owner) WinDestroyWindow(owner);
  pump();
  current = nullptr;
  PmFaultClear();
  if (hmq) WinDestroyMsgQueue(hmq);
  if (hab) WinTerminate(hab);
}

HWND ControlTest::createControl(PCSZ cls, ULONG style, ULONG id) {
  HWND hwnd = WinCreateWindow(owner, cls, "", WS_VISIBLE | style, 0, 0, kOwnerCx, kOwnerCy, owner,
                              HWND_TOP, id, nullptr, nullptr);
  EXPECT_NE(hwnd, 0u);
  return hwnd;
}

POINTL ControlTest::toScreen(HWND hwnd, POINTL pt) {
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &pt, 1);
  return pt;
}

void ControlTest::pump() { PmDispatchPending(hab); }

void ControlTest::click(HWND hwnd, POINTL pt, ULONG kc, ULONG button) {
  PmInputAdvanceClock(1000);  // never the second click of a double-click
  const POINTL s = toScreen(hwnd, pt);
  PmInputMove(s.x, s.y, kc);
  PmInputButton(button, TRUE, s.x, s.y, kc);
  PmInputButton(button, FALSE, s.x, s.y, kc);
  pump();
}

void ControlTest::doubleClick(HWND hwnd, POINTL pt) {
  click(hwnd, pt);
  const POINTL s = toScreen(hwnd, pt);
  // The clock is not advanced here, so this press counts as the second of a double-click.
  PmInputButton(1, TRUE, s.x, s.y, 0);
  PmInputButton(1, FALSE, s.x, s.y, 0);
  pump();
}

void ControlTest::key(USHORT vk, ULONG kc, USHORT ch) {
  PmInputKey(vk, ch, TRUE, kc);
  PmInputKey(vk, ch, FALSE, kc);
  pump();
}

}  // namespace ctltest
