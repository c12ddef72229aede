// Windows for the drag manager's tests: visible windows of one registered class whose
// procedure hands each message to a per-window handler (the default procedure's
// answer when there is none), watched by a message recorder that keeps the
// drag-manager messages and the tests' private ones. Windows are numbered in the
// recorder in the order they were created, from 0.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pm/pm.h"
#include "tests/support/recorder.h"

namespace dragtest {

using Handler = std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)>;

constexpr ULONG UM_RENDER_LATER = WM_USER + 1;
constexpr ULONG UM_PING = WM_USER + 2;

class TestWindows {
 public:
  explicit TestWindows(HAB hab);
  ~TestWindows();

  // A top-level window at (x, y) screen coordinates, or a child of `parent` at parent
  // coordinates.
  HWND create(const std::string& name, LONG x, LONG y, LONG cx, LONG cy,
              HWND parent = HWND_DESKTOP);
  void on(HWND hwnd, Handler handler) { handlers_[hwnd] = std::move(handler); }

  pmtest::Recorder& recorder() { return recorder_; }

 private:
  static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

  pmtest::Recorder recorder_;
  std::map<HWND, Handler> handlers_;
  std::vector<HWND> created_;
};

// A pointer motion that the platform will not merge with the next one: motions
// still queued together are merged into the last, so a no-op wheel event follows.
void moveTo(LONG x, LONG y, ULONG fsKC = 0);

}  // namespace dragtest
