// The installed control painter.
#include "pm/controls/paint_hook.h"

namespace pm::controls {
namespace {

Painter& installed() {
  static Painter p = nullptr;
  return p;
}

}  // namespace

void setPainter(Painter painter) { installed() = painter; }

MRESULT paint(HWND hwnd, ControlKind kind, MPARAM mp1, MPARAM mp2) {
  if (!installed()) return WinDefWindowProc(hwnd, WM_PAINT, mp1, mp2);
  installed()(hwnd, kind);
  return nullptr;
}

}  // namespace pm::controls
