// The window table: every window of the process, its class, and the tree they form.
//
// Invariants:
// - A handle is (generation << kIndexBits) | index. Freeing a slot bumps its
//   generation, so a handle kept after its window was destroyed is recognised as
//   stale (PMERR_INVALID_HWND) even when the slot is reused.
// - HWND_DESKTOP and HWND_OBJECT are real entries (the roots of the two trees);
//   top-level windows are the desktop's children.
// - `children` is in z-order, topmost first. A window's rectangle is in its
//   parent's coordinates, origin at the lower left.
// - A window being destroyed (`destroying`) still answers messages until its slot
//   is freed; nothing new can be created under it.
//
// This header is for the core and the frame window only; everything else uses the
// public interface.
//
// The core, the window manager, starts at WinInitialize (session.cpp), which opens
// the back end and makes the desktop. Start reading here, at the window table
// (window.cpp), then message delivery (message.h), the loop that feeds it (loop.h),
// the back end's input turned into messages (input.h), focus (focus.h) and painting
// (paint.h). The rooms above are reached only through hooks.h.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/core/error.h"
#include "pm/pmwin.h"

namespace pm::core {

struct Class {
  std::string name;  // registered name, or "#<atom>" for the WC_* atoms
  ULONG atom = 0;    // 0xFFFFxxxx for WC_* classes, 0 for named ones
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cbWindowData = 0;
  // How a top-level window of the class looks natively (frames fill it in).
  void (*nativeStyle)(HWND, pm::backend::NativeStyle&) = nullptr;
};

// Registers a class for the platform's own use, with its native-style hook.
bool registerClass(PCSZ name, PFNWP proc, ULONG style, ULONG cbWindowData,
                   void (*nativeStyle)(HWND, pm::backend::NativeStyle&) = nullptr);

// Data a class keeps per window beyond the window words (the frame's flags,
// icon and accelerator table). Released with the window.
struct ClassExtra {
  virtual ~ClassExtra() = default;
};

struct Window {
  HWND hwnd = 0;
  const Class* cls = nullptr;
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG id = 0;
  std::string text;
  Window* parent = nullptr;
  HWND owner = 0;
  std::vector<Window*> children;  // topmost first
  long x = 0, y = 0, cx = 0, cy = 0;
  std::vector<unsigned char> words;
  HAB hab = 0;
  bool destroying = false;
  bool destroyNotified = false;  // WM_DESTROY was sent
  bool nativeTopLevel = false;   // mirrored to the back end
  bool restoreValid = false;     // restore rect saved by minimize / maximize
  long rx = 0, ry = 0, rcx = 0, rcy = 0;
  HWND lastFocus = 0;  // for top-level windows: focus to give back on activation
  std::unique_ptr<ClassExtra> extra;

  bool visible() const { return (style & WS_VISIBLE) != 0; }
};

namespace detail {

constexpr unsigned kIndexBits = 20;
constexpr ULONG kIndexMask = (1UL << kIndexBits) - 1;

struct WindowSlot {
  ULONG generation = 1;
  std::unique_ptr<Window> window;
};

// The session's windows (window.cpp keeps them). It is here so that the look-ups every
// message makes are inlined at their callers. When the session ends, the windows still
// in it go without messages; the slots' generations stay with the process's
// numbering, so that no handle of this session comes back to life in the next one.
struct WindowTable : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Windows;
  std::vector<WindowSlot> slots;  // slot 0 unused, so that no handle is small
  std::vector<size_t> freeSlots;
  std::map<std::string, Class, std::less<>> classes;
  Window desktop;
  Window object;
  Class rootClass;
  HAB hab = 0;

  ~WindowTable() override;
};

// The open session's table; null without a session.
inline WindowTable* windowTable() { return base::sessionState<WindowTable>(); }

}  // namespace detail

// Looks a handle up; null for stale or unknown handles (no error is set).
inline Window* find(HWND hwnd) {
  detail::WindowTable* t = detail::windowTable();
  if (!t) return nullptr;
  if (hwnd == HWND_DESKTOP) return t->hab ? &t->desktop : nullptr;
  if (hwnd == HWND_OBJECT) return t->hab ? &t->object : nullptr;
  const size_t i = hwnd & detail::kIndexMask;
  const ULONG gen = hwnd >> detail::kIndexBits;
  if (i == 0 || i >= t->slots.size()) return nullptr;
  const detail::WindowSlot& s = t->slots[i];
  if (!s.window || s.generation != gen) return nullptr;
  return s.window.get();
}

// As find, but sets PMERR_INVALID_HWND when the handle is not a window.
inline Window* lookup(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) [[unlikely]]
    setLastError(PMERR_INVALID_HWND);
  return w;
}

// The roots; null without a session.
inline Window* desktop() {
  detail::WindowTable* t = detail::windowTable();
  return t ? &t->desktop : nullptr;
}
Window* objectWindow();

// The top-level ancestor (a child of the desktop), or null for the desktop, object
// windows and their descendants that are not under the desktop.
inline Window* topLevelOf(Window* w) {
  Window* d = desktop();
  if (!w || w == d) return nullptr;
  while (w->parent && w->parent != d) w = w->parent;
  return w->parent == d ? w : nullptr;
}
bool isAncestorOrSelf(const Window* ancestor, const Window* w);
bool isTopLevel(const Window* w);
// Visible and every ancestor up to the desktop visible.
bool reallyVisible(const Window* w);

// Origin of the window in screen coordinates.
POINTL screenOrigin(const Window* w);

const Class* findClass(PCSZ name);
// A short name for traces and reports: "frame", "container", or the class's name.
std::string className(const Class* c);
// A readable name: `frame#1 "'Drag' Container"`, `container(FID_CLIENT) of frame#1`.
std::string describe(HWND hwnd);

// Creates the desktop and object roots with the screen size (WinInitialize). The
// table and its classes are the session's and go with it.
void initWindows(HAB hab, long screenCx, long screenCy);
// The open session's anchor block; 0 without a session.
HAB anchorBlock();

// WinCreateWindow without fault injection or argument checks of the public call.
HWND createWindow(HWND parent, PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                  HWND owner, HWND insertBehind, ULONG id, PVOID ctlData);

}  // namespace pm::core
