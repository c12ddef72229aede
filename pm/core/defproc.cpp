// The default window procedure: what a message means when the window's own
// procedure passes it on.
#include "pm/core/entry.h"
#include "pm/core/message.h"
#include "pm/core/paint.h"
#include "pm/core/window.h"

extern "C" MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) try {
  switch (msg) {
    case WM_CLOSE:
      // Closing a window that does not handle it ends the program's loop.
      if (pm::core::hasQueue()) pm::core::post(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinEndPaint(hps);
      return nullptr;
    }
    default:
      return nullptr;
  }
} catch (...) {
  return pm::core::failedEntry<MRESULT>({});
}
