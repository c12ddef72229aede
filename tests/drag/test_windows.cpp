/*
 * Gives all test windows one window procedure, which finds the live TestWindows through a
 * file-wide pointer and looks up the window's handler in its map. With a single pointer, only one
 * TestWindows can be in use at a time. Messages that arrive while a window is being created, or
 * after teardown has cleared the handlers, get the default procedure's answer.
 */
#include "tests/drag/test_windows.h"

namespace dragtest {
namespace {
TestWindows* current = nullptr;
constexpr const char* kClass = "DragTestWindow";
}  // namespace

TestWindows::TestWindows(HAB hab) {
  current = this;
  WinRegisterClass(hab, kClass, &TestWindows::proc, 0, 0);
  recorder_.only({DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP, DM_RENDERPREPARE, DM_RENDER,
                  DM_RENDERCOMPLETE, DM_ENDCONVERSATION, UM_RENDER_LATER, UM_PING});
}

TestWindows::~TestWindows() {
  handlers_.clear();  // they may refer to a test's locals, gone by now
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) WinDestroyWindow(*it);
  current = nullptr;
}

HWND TestWindows::create(const std::string& name, LONG x, LONG y, LONG cx, LONG cy, HWND parent) {
  HWND hwnd = WinCreateWindow(parent, kClass, name.c_str(), WS_VISIBLE, x, y, cx, cy, 0, HWND_TOP,
                              0, nullptr, nullptr);
  recorder_.watch(hwnd, name);
  // Children are left out because destroying their parent destroys them too.
  if (parent == HWND_DESKTOP) created_.push_back(hwnd);
  return hwnd;
}

MRESULT TestWindows::proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (current) {
    auto h = current->handlers_.find(hwnd);
    if (h != current->handlers_.end()) {
      Handler handler = h->second;  // the handler may replace itself
      return handler(hwnd, msg, mp1, mp2);
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void moveTo(LONG x, LONG y, ULONG fsKC) {
  PmInputMove(x, y, fsKC);
  PmInputWheel(x, y, 0);
}

}  // namespace dragtest
