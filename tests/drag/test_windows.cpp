#include "tests/drag/test_windows.h"

namespace dragtest {
namespace {
TestWindows* current = nullptr;
constexpr const char* kClass = "DragTestWindow";
}  // namespace

std::string messageName(ULONG msg) {
  switch (msg) {
    case DM_DRAGOVER:
      return "DM_DRAGOVER";
    case DM_DRAGLEAVE:
      return "DM_DRAGLEAVE";
    case DM_DROP:
      return "DM_DROP";
    case DM_RENDERPREPARE:
      return "DM_RENDERPREPARE";
    case DM_RENDER:
      return "DM_RENDER";
    case DM_RENDERCOMPLETE:
      return "DM_RENDERCOMPLETE";
    case DM_ENDCONVERSATION:
      return "DM_ENDCONVERSATION";
    case UM_RENDER_LATER:
      return "UM_RENDER_LATER";
    case UM_PING:
      return "UM_PING";
    default:
      return "0x" + std::to_string(msg);
  }
}

TestWindows::TestWindows(HAB hab) {
  current = this;
  WinRegisterClass(hab, kClass, &TestWindows::proc, 0, 0);
}

TestWindows::~TestWindows() {
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) WinDestroyWindow(*it);
  current = nullptr;
}

HWND TestWindows::create(const std::string& name, LONG x, LONG y, LONG cx, LONG cy, HWND parent) {
  HWND hwnd = WinCreateWindow(parent, kClass, name.c_str(), WS_VISIBLE, x, y, cx, cy, 0, HWND_TOP,
                              0, nullptr, nullptr);
  names_[hwnd] = name;
  if (parent == HWND_DESKTOP) created_.push_back(hwnd);
  return hwnd;
}

std::vector<std::string> TestWindows::lines() const {
  std::vector<std::string> out;
  for (const Logged& l : log_) {
    auto n = names_.find(l.hwnd);
    out.push_back((n != names_.end() ? n->second : "?") + " " + messageName(l.msg));
  }
  return out;
}

MRESULT TestWindows::proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (current && ((msg >= WM_DRAGFIRST && msg <= WM_DRAGLAST) || msg >= WM_USER)) {
    current->log_.push_back({hwnd, msg, mp1, mp2});
    auto h = current->handlers_.find(hwnd);
    if (h != current->handlers_.end()) {
      Handler handler = h->second;  // the handler may replace itself
      return handler(hwnd, msg, mp1, mp2);
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace dragtest
