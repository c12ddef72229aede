// Windows for the drag manager's tests: top-level windows of one registered class
// whose procedure logs every drag-manager and private message as "NAME MESSAGE" and
// hands it to a per-window handler (the default procedure's answer when there is
// none). Sequences are compared as lists of such lines, which gtest prints whole on
// a difference.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pm/pm.h"

namespace dragtest {

using Handler = std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)>;

struct Logged {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

class TestWindows {
 public:
  explicit TestWindows(HAB hab);
  ~TestWindows();

  // A visible top-level window at (x, y) screen coordinates, or a child of `parent`
  // at parent coordinates.
  HWND create(const std::string& name, LONG x, LONG y, LONG cx, LONG cy,
              HWND parent = HWND_DESKTOP);
  void on(HWND hwnd, Handler handler) { handlers_[hwnd] = std::move(handler); }

  // "NAME MESSAGE" for every logged message, in order.
  std::vector<std::string> lines() const;
  const std::vector<Logged>& log() const { return log_; }
  void clear() { log_.clear(); }

 private:
  static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

  std::map<HWND, std::string> names_;
  std::map<HWND, Handler> handlers_;
  std::vector<Logged> log_;
  std::vector<HWND> created_;
};

std::string messageName(ULONG msg);

constexpr ULONG UM_RENDER_LATER = WM_USER + 1;
constexpr ULONG UM_PING = WM_USER + 2;

}  // namespace dragtest
