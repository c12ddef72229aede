// The control painter of the session (registerClasses installs it).
#include "pm/controls/paint_hook.h"

#include "pm/base/state.h"

namespace pm::controls {
namespace {

// The painter lives in session state, so setPainter and paint share it only within one session.
struct Installed : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::ControlPainter;
  Painter painter = nullptr;
};

Painter installed() {
  Installed* i = base::sessionState<Installed>();
  // Missing session state reads as no painter, so paint falls back to the default window procedure
  // instead of dereferencing null.
  return i ? i->painter : nullptr;
}

}  // namespace

void setPainter(Painter painter) {
  if (Installed* i = base::sessionState<Installed>()) i->painter = painter;
}

MRESULT paint(HWND hwnd, ControlKind kind, MPARAM mp1, MPARAM mp2) {
  Painter painter = installed();
  if (!painter) return WinDefWindowProc(hwnd, WM_PAINT, mp1, mp2);
  painter(hwnd, kind);
  return nullptr;
}

}  // namespace pm::controls
