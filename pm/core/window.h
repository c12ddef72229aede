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
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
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

// Looks a handle up; null for stale or unknown handles (no error is set).
Window* find(HWND hwnd);
// As find, but sets PMERR_INVALID_HWND when the handle is not a window.
Window* lookup(HWND hwnd);
// The roots; null without a session.
Window* desktop();
Window* objectWindow();

// The top-level ancestor (a child of the desktop), or null for the desktop, object
// windows and their descendants that are not under the desktop.
Window* topLevelOf(Window* w);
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
