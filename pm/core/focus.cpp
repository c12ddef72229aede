// Focus, activation and capture, with their notifications:
//   WM_ACTIVATE (mp1 TRUE/FALSE, mp2 the top-level window) to the window that loses
//   and then to the one that gains activation; WM_SETFOCUS (mp1 the other window,
//   mp2 TRUE/FALSE) to the window that loses and then to the one that gains the focus.
#include "pm/core/focus.h"
#include "pm/core/entry.h"

#include "pm/base/state.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/hooks.h"
#include "pm/core/message.h"
#include "pm/core/paint.h"
#include "pm/core/position.h"

namespace pm::core {
namespace {

// Focus, activation and capture are kept as handles in one session record, and each change is
// stored before its messages are sent. A message can run program code that destroys windows or
// moves the focus again, so later steps look the handles up anew and stop when a nested call has
// won. setFocus and activate call each other: setFocus activates without giving focus, and
// activate sets the focus once the window is already active. Losing the active window only marks
// activationDue, which runDeferredActivation settles later.
struct FocusState : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Focus;
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  bool activationDue = false;
};

// Null when there is no session, which the queries and resetFocus must tolerate.
FocusState* focusState() { return base::sessionState<FocusState>(); }
// For the code that runs on windows of the session only.
FocusState& focusOfSession() { return *focusState(); }

// A stale handle reads as 0 here, but the field itself keeps its old value.
HWND valid(HWND FocusState::*which) {
  FocusState* s = focusState();
  return s && find(s->*which) ? s->*which : 0;
}

// The remembered window may have been destroyed or moved under another parent, hence the ancestor
// test. The result is never null.
Window* focusTarget(Window* top) {
  if (Window* last = find(top->lastFocus); last && !last->destroying && isAncestorOrSelf(top, last))
    return last;
  for (Window* c : top->children)
    if (c->id == FID_CLIENT && !c->destroying) return c;
  return top;
}

}  // namespace

HWND focusWindow() { return valid(&FocusState::focus); }
HWND activeWindow() { return valid(&FocusState::active); }
HWND captureWindow() { return valid(&FocusState::capture); }

bool setFocus(HWND hwnd) {
  if (hwnd == HWND_DESKTOP) hwnd = 0;
  Window* w = nullptr;
  if (hwnd) {
    w = lookup(hwnd);
    if (!w || w->destroying) return false;
  }
  // Without a session a request for 0 ends here, before focusOfSession would dereference a null
  // state.
  if (hwnd == focusWindow()) return true;
  FocusState& s = focusOfSession();
  if (w) {
    Window* top = topLevelOf(w);
    // Passing false keeps activate from choosing a focus of its own and sending an extra pair of
    // messages.
    if (top && top->hwnd != activeWindow()) activate(top, false);
    if (!find(hwnd)) return false;
    if (top) top->lastFocus = hwnd;
  }
  // Read after the activation, which may already have taken the focus away. Moving from a child of
  // A to a child of B, activate sends the FALSE message to A's child, so old is 0 here and that
  // child is not told twice.
  HWND old = focusWindow();
  s.focus = hwnd;
  if (old) deliver(old, WM_SETFOCUS, MPFROMHWND(hwnd), MPFROMSHORT(FALSE), Via::Sent);
  // The losing window's procedure may have set another focus; that nested call has sent its own
  // messages.
  if (hwnd && s.focus == hwnd && find(hwnd)) {
    deliver(hwnd, WM_SETFOCUS, MPFROMHWND(old), MPFROMSHORT(TRUE), Via::Sent);
    if (s.focus == hwnd) reportAccess(AccessChange::Focus, hwnd);
  }
  return true;
}

void activate(Window* top, bool giveFocus) {
  FocusState& s = focusOfSession();
  if (!top || top->destroying) return;
  HWND hwnd = top->hwnd;
  // An explicit activation replaces a deferred one that is still waiting.
  s.activationDue = false;
  if (hwnd != activeWindow()) {
    HWND old = activeWindow();
    s.active = hwnd;
    if (old) {
      HWND oldFocus = focusWindow();
      if (Window* of = find(oldFocus); of && isAncestorOrSelf(find(old), of)) {
        s.focus = 0;
        deliver(oldFocus, WM_SETFOCUS, MPFROMHWND(0), MPFROMSHORT(FALSE), Via::Sent);
      }
      deliver(old, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(old), Via::Sent);
      if (Window* o = find(old)) invalidate(o);
      reportAccess(AccessChange::Deactivated, old);
    }
    // The messages above may have destroyed the window, so the pointer is fetched again from the
    // handle.
    top = find(hwnd);
    if (!top || s.active != hwnd) return;
    raise(top);
    if (top->nativeTopLevel) pm::backend::current().activate(hwnd);
    deliver(hwnd, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(hwnd), Via::Sent);
    if (Window* t = find(hwnd)) invalidate(t);
    if (s.active == hwnd) reportAccess(AccessChange::Activated, hwnd);
  }
  top = find(hwnd);
  if (!giveFocus || !top || s.active != hwnd) return;
  Window* f = find(focusWindow());
  // A focus already inside the window stays where it is.
  if (!f || !isAncestorOrSelf(top, f)) setFocus(focusTarget(top)->hwnd);
}

void deactivate(Window* top) {
  FocusState& s = focusOfSession();
  if (!top || top->hwnd != activeWindow()) return;
  HWND hwnd = top->hwnd;
  HWND oldFocus = focusWindow();
  s.active = 0;
  s.focus = 0;
  if (oldFocus) deliver(oldFocus, WM_SETFOCUS, MPFROMHWND(0), MPFROMSHORT(FALSE), Via::Sent);
  if (find(hwnd)) deliver(hwnd, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(hwnd), Via::Sent);
  reportAccess(AccessChange::Deactivated, hwnd);
  // If a procedure activated another window meanwhile, runDeferredActivation finds it and drops
  // the request.
  s.activationDue = true;
}

// Losing the active window clears the fields without sending messages.
void releaseFor(Window* going) {
  FocusState& s = focusOfSession();
  if (Window* c = find(s.capture); c && isAncestorOrSelf(going, c)) {
    s.capture = 0;
    pm::backend::current().ungrabPointer();
  }
  Window* a = find(s.active);
  if (a && isAncestorOrSelf(going, a)) {
    s.active = 0;
    s.focus = 0;
    s.activationDue = true;
    return;
  }
  Window* f = find(s.focus);
  if (f && isAncestorOrSelf(going, f)) {
    // The focus leaves a child that goes away for the top-level window around it.
    Window* top = topLevelOf(going);
    // Cleared first, so that setFocus sees no old focus and sends nothing to the window going
    // away.
    s.focus = 0;
    if (top && top != going && top->hwnd == activeWindow()) setFocus(top->hwnd);
  }
}

bool runDeferredActivation() {
  FocusState& s = focusOfSession();
  if (!s.activationDue) return false;
  // One request gives one attempt: if no window qualifies, nothing is retried until the next loss.
  s.activationDue = false;
  if (activeWindow()) return false;
  for (Window* top : desktop()->children) {
    if (top->destroying || !top->visible() || (top->style & (WS_MINIMIZED | WS_DISABLED))) continue;
    activate(top, true);
    // The loop must end here, since activate runs program code that may change the list of
    // children.
    return true;
  }
  return false;
}

void resetFocus() {
  if (FocusState* s = focusState()) {
    s->focus = s->active = s->capture = 0;
    s->activationDue = false;
  }
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinSetFocus(HWND, HWND hwndSetFocus) try {
  if (pm::fault::injected("WinSetFocus")) return FALSE;
  return setFocus(hwndSetFocus) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HWND WinQueryFocus(HWND) try { return focusWindow(); } catch (...) {
  return pm::core::failedEntry<HWND>({});
}

BOOL WinSetActiveWindow(HWND, HWND hwnd) try {
  if (pm::fault::injected("WinSetActiveWindow")) return FALSE;
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  Window* top = w->parent == desktop() ? w : topLevelOf(w);
  if (!top || top->destroying) {
    setLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  activate(top, true);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

HWND WinQueryActiveWindow(HWND) try { return activeWindow(); } catch (...) {
  return pm::core::failedEntry<HWND>({});
}

BOOL WinSetCapture(HWND, HWND hwnd) try {
  FocusState* s = focusState();
  pm::backend::Backend& be = pm::backend::current();
  if (!hwnd || hwnd == HWND_DESKTOP) {
    if (s && s->capture) be.ungrabPointer();
    if (s) s->capture = 0;
    return TRUE;
  }
  Window* w = lookup(hwnd);
  if (!w || w->destroying) return FALSE;
  // A successful lookup implies a session, so s needs no test here, unlike in the release branch.
  s->capture = hwnd;
  // The back end grabs for the top-level window, while input is still delivered to the exact
  // window stored in capture.
  if (Window* top = topLevelOf(w)) be.grabPointer(top->hwnd);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

HWND WinQueryCapture(HWND) try { return captureWindow(); } catch (...) {
  return pm::core::failedEntry<HWND>({});
}

}  // extern "C"
