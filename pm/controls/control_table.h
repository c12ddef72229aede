// The per-window objects of one control class, looked up by window handle.
//
// A control's object is made on the window's first message and lives until its
// WM_DESTROY. Window procedures are re-entered by nested sends (a notification to
// the owner may destroy the control), so an object destroyed while one of its own
// messages is still being handled is only marked; it is deleted when the outermost
// of its calls returns. Code after a send checks `alive()` before it touches state
// that WM_DESTROY released.
#pragma once

#include <memory>
#include <unordered_map>

#include "pm/pm.h"

namespace pm::controls {

template <class T>
class ControlTable {
 public:
  struct Entry {
    std::unique_ptr<T> object;
    int depth = 0;
    bool dead = false;
  };

  T* find(HWND hwnd) {
    Entry* e = entry(hwnd);
    return !e || e->dead ? nullptr : e->object.get();
  }

  // Runs `handle(object)` for one message, creating the object with `make()` on
  // the window's first message. WM_DESTROY ends the object after `handle`.
  template <class Make, class Handle>
  MRESULT dispatch(HWND hwnd, ULONG msg, Make make, Handle handle) {
    // The entry stays where it is while the map grows (an unordered map moves no
    // element), and nothing erases it while its depth is above 0.
    Entry* e = entry(hwnd);
    if (!e) {
      if (msg == WM_DESTROY) return nullptr;
      e = &map_.emplace(hwnd, Entry{make(), 0, false}).first->second;
    }
    ++e->depth;
    MRESULT result = handle(*e->object);
    --e->depth;
    if (msg == WM_DESTROY) e->dead = true;
    if (e->dead && e->depth == 0) {
      map_.erase(hwnd);
      if (lastHwnd_ == hwnd) last_ = nullptr;
    }
    return result;
  }

  bool alive(HWND hwnd) { return find(hwnd) != nullptr; }

 private:
  // The entry of the window, or null; the last one found is kept, since a control's
  // messages mostly come in runs.
  Entry* entry(HWND hwnd) {
    if (last_ && lastHwnd_ == hwnd) return last_;
    auto it = map_.find(hwnd);
    if (it == map_.end()) return nullptr;
    lastHwnd_ = hwnd;
    last_ = &it->second;
    return last_;
  }

  std::unordered_map<HWND, Entry> map_;
  HWND lastHwnd_ = 0;
  Entry* last_ = nullptr;
};

}  // namespace pm::controls
