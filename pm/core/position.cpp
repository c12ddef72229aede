// Positioning: WinSetWindowPos and its relatives, z-order, and hit-testing.
//
// WinSetWindowPos applies the whole change first and notifies afterwards, in this
// order: WM_SIZE (old and new size) when the size changed, WM_MOVE when the position
// changed and the class asked for it (CS_MOVENOTIFY), WM_SHOW when the visibility
// changed, then activation (SWP_ACTIVATE). A top-level window's change is mirrored to
// the back end unless the back end reported it itself.
#include "pm/core/position.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <cstdlib>

#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/focus.h"
#include "pm/core/hooks.h"
#include "pm/core/message.h"
#include "pm/core/paint.h"

namespace pm::core {
namespace {

// Edits the position, size, stacking and visibility held in the window records, and answers
// geometry questions from those same records. The Win calls check handles and flags, then pass
// changes to setWindowPos, which edits the record, tells the back end and only then delivers
// messages. A parent's children list is its z-order, front topmost, so hit-testing walks it from
// the front and the first match wins. A window's x and y are relative to its parent, so a descent
// subtracts them level by level. Message handlers may destroy the window, so setWindowPos looks it
// up again by handle after delivering.
bool contains(const Window* w, long x, long y) {
  return x >= w->x && y >= w->y && x < w->x + w->cx && y < w->y + w->cy;
}

// The deepest visible descendant of w at (x, y), given in w's coordinates.
Window* deepest(Window* w, long x, long y) {
  // A skipped child hides its whole subtree from the search. Once a child contains the point, the
  // siblings behind it are not tried.
  for (Window* c : w->children) {
    if (!c->visible() || c->destroying || (c->style & WS_MINIMIZED)) continue;
    if (contains(c, x, y)) return deepest(c, x - c->x, y - c->y);
  }
  return w;
}

// Moves w within its parent's list; with children A, B, C, placing C behind A gives A, C, B. An
// unknown handle, or w's own, is not found after the removal below, and w goes to the front.
void zorder(Window* w, HWND behind) {
  if (!w->parent) return;
  auto& sib = w->parent->children;
  // Taking w out first keeps it from being listed twice.
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  if (behind == HWND_BOTTOM) {
    sib.push_back(w);
    return;
  }
  if (behind != HWND_TOP) {
    auto it = std::find_if(sib.begin(), sib.end(), [&](Window* s) { return s->hwnd == behind; });
    if (it != sib.end()) {
      sib.insert(it + 1, w);
      return;
    }
  }
  sib.insert(sib.begin(), w);
}

}  // namespace

void raise(Window* w) {
  // A window already in front costs no back-end call and no repaint.
  if (!w->parent || (!w->parent->children.empty() && w->parent->children.front() == w)) return;
  zorder(w, HWND_TOP);
  if (w->nativeTopLevel) pm::backend::current().raise(w->hwnd);
  if (reallyVisible(w)) invalidate(w);
}

bool setWindowPos(Window* w, HWND behind, long x, long y, long cx, long cy, ULONG fl,
                  Origin origin) {
  HWND hwnd = w->hwnd;
  // The display is told only what the program did; what it reported, it knows.
  bool tell = origin == Origin::Program && w->nativeTopLevel;
  pm::backend::Backend& be = pm::backend::current();
  // The old geometry is kept to be compared after the edits, so that flags which change nothing
  // send no message.
  long ox = w->x, oy = w->y, ocx = w->cx, ocy = w->cy;
  bool wasVisible = w->visible();

  if (fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
    // Only the first minimize or maximize saves the rectangle. A 300 by 200 window that is
    // maximized, then minimized, still restores to 300 by 200.
    if (!w->restoreValid) {
      w->rx = w->x, w->ry = w->y, w->rcx = w->cx, w->rcy = w->cy;
      w->restoreValid = true;
    }
  }
  if (fl & SWP_MAXIMIZE) {
    w->style = (w->style | WS_MAXIMIZED) & ~WS_MINIMIZED;
    Window* p = w->parent ? w->parent : desktop();
    x = 0, y = 0, cx = p->cx, cy = p->cy;
    // Setting these flags makes the shared size and move steps below apply the computed rectangle,
    // whatever the caller passed.
    fl |= SWP_SIZE | SWP_MOVE;
    if (tell) be.maximize(hwnd, true);
  } else if (fl & SWP_MINIMIZE) {
    w->style = (w->style | WS_MINIMIZED) & ~WS_MAXIMIZED;
    if (tell) be.minimize(hwnd);
  } else if (fl & SWP_RESTORE) {
    bool wasMax = (w->style & WS_MAXIMIZED) != 0;
    w->style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
    if (w->restoreValid) {
      x = w->rx, y = w->ry, cx = w->rcx, cy = w->rcy;
      fl |= SWP_SIZE | SWP_MOVE;
      w->restoreValid = false;
    }
    // Leaving the minimized state needs no call here; the place call below runs for every
    // SWP_RESTORE that is to be told.
    if (tell && wasMax) be.maximize(hwnd, false);
  }
  if (fl & SWP_SIZE) {
    // A negative size becomes 0, so a cx of -5 is stored as 0.
    w->cx = std::max(cx, 0L);
    w->cy = std::max(cy, 0L);
  }
  if (fl & SWP_MOVE) {
    w->x = x;
    w->y = y;
  }
  if (fl & SWP_ZORDER) zorder(w, behind ? behind : HWND_TOP);
  if (fl & SWP_SHOW) w->style |= WS_VISIBLE;
  if (fl & SWP_HIDE) w->style &= ~WS_VISIBLE;

  bool sized = w->cx != ocx || w->cy != ocy;
  bool moved = w->x != ox || w->y != oy;
  bool shown = w->visible() != wasVisible;
  if (shown && w->parent == desktop())
    reportAccess(w->visible() ? AccessChange::Shown : AccessChange::Hidden, hwnd);
  if (tell) {
    // Maximize and restore are placed even when the rectangle came out the same.
    if (sized || moved || (fl & (SWP_MAXIMIZE | SWP_RESTORE)))
      be.place(hwnd, {w->x, w->y, w->cx, w->cy});
    // Of the z-order changes, only one that leaves w in front of its siblings is passed on.
    if ((fl & SWP_ZORDER) && w->parent && w->parent->children.front() == w) be.raise(hwnd);
    if (shown) be.show(hwnd, w->visible());
  }
  // The whole top-level window is repainted, because the change can uncover parts of the parent
  // and siblings as well.
  if (sized || moved || shown || (fl & SWP_ZORDER)) {
    if (Window* top = topLevelOf(w); top && reallyVisible(top)) invalidate(top);
  }

  // The new size is copied before any handler runs, so WM_SIZE reports it as this call left it.
  long ncx = w->cx, ncy = w->cy;
  if (sized) deliver(hwnd, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy), Via::Sent);
  if ((w = find(hwnd)) && moved && (w->cls->style & CS_MOVENOTIFY))
    deliver(hwnd, WM_MOVE, nullptr, nullptr, Via::Sent);
  if ((w = find(hwnd)) && shown)
    deliver(hwnd, WM_SHOW, MPFROMSHORT(w->visible() ? TRUE : FALSE), nullptr, Via::Sent);
  // The change was made, so the call succeeds even if a handler destroyed the window.
  if (!(w = find(hwnd))) return true;

  Window* top = topLevelOf(w);
  // An active window that is now hidden or minimized gives up activation.
  if (top && top->hwnd == activeWindow() && (!top->visible() || (top->style & WS_MINIMIZED)))
    deactivate(top);
  if ((fl & SWP_ACTIVATE) && top && top->visible() && !(top->style & WS_MINIMIZED))
    activate(top, true);
  return true;
}

Window* windowAt(long x, long y) {
  Window* d = desktop();
  Window* top = nullptr;
  HWND h = pm::backend::current().topLevelAt({x, y});
  if (h == HWND_DESKTOP) return nullptr;  // another program's window, or none
  // A null handle, or one that is no usable top-level window here, falls through to the search of
  // the desktop's children.
  if (h) {
    Window* t = find(h);
    if (t && t->parent == d && t->visible() && !t->destroying) top = t;
  }
  if (!top) {
    for (Window* c : d->children) {
      if (!c->visible() || c->destroying || (c->style & WS_MINIMIZED)) continue;
      if (contains(c, x, y)) {
        top = c;
        break;
      }
    }
  }
  // The back end's choice must also contain the point by the recorded rectangle.
  if (!top || !contains(top, x, y)) return nullptr;
  return deepest(top, x - top->x, y - top->y);
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                     ULONG fl) try {
  if (pm::fault::injected("WinSetWindowPos")) return FALSE;
  Window* w = lookup(hwnd);
  if (!w) return FALSE;
  if (w == desktop() || w == objectWindow() || w->destroying) {
    setLastError(PMERR_INVALID_HWND);
    return FALSE;
  }
  if ((fl & SWP_SHOW) && (fl & SWP_HIDE)) {
    setLastError(PMERR_INVALID_FLAG);
    return FALSE;
  }
  if ((fl & SWP_ZORDER) && hwndInsertBehind != HWND_TOP && hwndInsertBehind != HWND_BOTTOM) {
    Window* b = lookup(hwndInsertBehind);
    if (!b) return FALSE;
    // The reference window must be a sibling; zorder would not find any other and would put w on
    // top.
    if (b->parent != w->parent) {
      setLastError(PMERR_INVALID_HWND);
      return FALSE;
    }
  }
  return setWindowPos(w, hwndInsertBehind, x, y, cx, cy, fl) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) try {
  Window* w = lookup(hwnd);
  if (!w || !pswp) return FALSE;
  *pswp = SWP{};
  pswp->fl = (w->visible() ? SWP_SHOW : SWP_HIDE) | (w->style & WS_MINIMIZED ? SWP_MINIMIZE : 0) |
             (w->style & WS_MAXIMIZED ? SWP_MAXIMIZE : 0);
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  pswp->hwnd = hwnd;
  pswp->hwndInsertBehind = HWND_TOP;
  if (w->parent) {
    auto& sib = w->parent->children;
    auto it = std::find(sib.begin(), sib.end(), w);
    // The sibling just before w in the list lies directly above it; the topmost window reports
    // HWND_TOP.
    if (it != sib.begin() && it != sib.end()) pswp->hwndInsertBehind = (*(it - 1))->hwnd;
  }
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) try {
  Window* w = lookup(hwnd);
  if (!w || !prcl) return FALSE;
  *prcl = RECTL{0, 0, w->cx, w->cy};
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) try {
  Window* w = lookup(hwnd);
  if (!w || w == desktop()) return FALSE;
  // The zeros are ignored, since no size, move or z-order flag is set.
  return setWindowPos(w, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinIsWindowVisible(HWND hwnd) try {
  Window* w = find(hwnd);
  // Every ancestor up to the desktop must be visible too.
  return w && reallyVisible(w) ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) try {
  Window* w = lookup(hwnd);
  if (!w || !pptl) return NULLHANDLE;
  if (w == desktop()) {
    Window* top = nullptr;
    // windowAt finds the deepest window; without fChildren the answer is its top-level window.
    if (Window* hit = windowAt(pptl->x, pptl->y)) top = fChildren ? hit : topLevelOf(hit);
    return top ? top->hwnd : HWND_DESKTOP;
  }
  // The far edges are outside: with cx 100, x runs from 0 to 99.
  if (pptl->x < 0 || pptl->y < 0 || pptl->x >= w->cx || pptl->y >= w->cy) return NULLHANDLE;
  if (fChildren) return deepest(w, pptl->x, pptl->y)->hwnd;
  for (Window* c : w->children) {
    if (!c->visible() || c->destroying) continue;
    if (contains(c, pptl->x, pptl->y)) return c->hwnd;
  }
  return hwnd;
} catch (...) {
  return pm::core::failedEntry<HWND>({});
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) try {
  Window* from = lookup(hwndFrom ? hwndFrom : HWND_DESKTOP);
  Window* to = lookup(hwndTo ? hwndTo : HWND_DESKTOP);
  if (!from || !to || (!prgptl && cwpt > 0)) return FALSE;
  // Both origins are in screen coordinates. From a window at (100, 50) to one at (30, 20), the
  // point (5, 5) becomes (75, 35).
  POINTL a = screenOrigin(from), b = screenOrigin(to);
  for (LONG i = 0; i < cwpt; ++i) {
    prgptl[i].x += a.x - b.x;
    prgptl[i].y += a.y - b.y;
  }
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
