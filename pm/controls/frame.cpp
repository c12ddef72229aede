// The frame window procedure and its per-window data.
//
// Where the frame draws its own decorations (no window manager), the pointer works
// them as a window manager's: the title bar's buttons close, minimize and maximize
// or restore the frame (as the system menu's commands, on the release over the
// button pressed), dragging the title moves it, and dragging the border of a
// sizeable frame resizes it from that edge or corner. The geometry is
// pm/draw/title_bar.h, the same the painting uses.
#include "pm/controls/frame.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <string>

#include "pm/controls/icon_grid.h"
#include "pm/controls/painting.h"
#include "pm/core/focus.h"
#include "pm/core/message.h"
#include "pm/core/position.h"
#include "pm/core/resources.h"
#include "pm/core/window.h"
#include "pm/desktop/settings.h"
#include "pm/draw/controls.h"
#include "pm/draw/theme.h"
#include "pm/pmwin.h"

namespace pm::controls {
namespace {

using pm::core::Window;

struct FrameData : pm::core::ClassExtra {
  ULONG flags = 0;
  HPOINTER icon = 0;
  HACCEL accel = 0;
  bool ownsAccel = false;
  // A press on the decorations: what it was on, where (screen) and the frame's
  // rectangle then; Outside when none is held.
  pm::draw::FrameHit pressed = pm::draw::FrameHit::Outside;
  POINTL grab{};
  RECTL start{};
  long leastCx = 0, leastCy = 0;  // the smallest outer size a resize goes to
  ~FrameData() override {
    if (icon) pm::core::destroyPointer(icon);
    if (accel && ownsAccel) pm::core::destroyAccelTable(accel);
  }
};

// Returns null for an unknown window, one of another class, or a frame whose WM_CREATE has not
// stored its data yet. Callers rely on this instead of checking the class themselves.
FrameData* data(HWND hwnd) {
  Window* w = pm::core::find(hwnd);
  if (!w || !w->cls || w->cls->atom != reinterpret_cast<ULONG>(WC_FRAME)) return nullptr;
  return dynamic_cast<FrameData*>(w->extra.get());
}

// A frame inside another window gets zero insets, so view() treats it as undecorated and lets it
// draw its own border and title bar.
pm::backend::Insets insets(Window* w) {
  if (pm::core::isTopLevel(w)) return pm::backend::current().frameInsets(w->hwnd);
  return {};
}

// Where the display's window manager adds no decorations (no insets), the frame
// draws its own border and title bar.
pm::draw::FrameView view(Window* w, const FrameData& d) {
  pm::draw::FrameView v;
  v.cx = w->cx;
  v.cy = w->cy;
  v.title = w->text;
  v.active = pm::core::activeWindow() == w->hwnd;
  pm::backend::Insets in = insets(w);
  bool decorated = in.left || in.right || in.top || in.bottom;
  v.decorations =
      !decorated && (d.flags & (FCF_TITLEBAR | FCF_SIZEBORDER | FCF_BORDER | FCF_DLGBORDER));
  v.sizeBorder = d.flags & FCF_SIZEBORDER;
  v.closeButton = d.flags & FCF_SYSMENU;
  v.minButton = d.flags & FCF_MINBUTTON;
  v.maxButton = d.flags & FCF_MAXBUTTON;
  v.maximized = w->style & WS_MAXIMIZED;
  v.icon = iconOf(d.icon, pm::desktop::px(pm::draw::theme::kTitleBar));
  return v;
}

// Does nothing while the frame has no client, so size messages may arrive before the client
// exists.
void layoutClient(HWND hwnd) {
  Window* w = pm::core::find(hwnd);
  FrameData* d = data(hwnd);
  if (!w || !d) return;
  Window* c = pm::core::find(WinWindowFromID(hwnd, FID_CLIENT));
  if (!c) return;
  pm::backend::Insets in = insets(w);
  // The origin is the bottom left corner, so the bottom inset is the lower y. A frame 400 wide
  // with insets of 4 left and right gives the client x from 4 to 396.
  RECTL r{in.left, in.bottom, w->cx - in.right, w->cy - in.top};
  if (pm::draw::FrameView v = view(w, *d); v.decorations) r = pm::draw::frameClientRect(v);
  // A frame smaller than its decorations would give a negative size: width 6 less insets of 4 and
  // 4 is -2, which becomes 0.
  pm::core::setWindowPos(c, 0, r.xLeft, r.yBottom, std::max(0L, r.xRight - r.xLeft),
                         std::max(0L, r.yTop - r.yBottom), SWP_MOVE | SWP_SIZE);
}

// The painter belongs to the if statement and is gone before WinEndPaint, which runs even if the
// window or its data is not found.
void paint(HWND hwnd) {
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  Window* w = pm::core::find(hwnd);
  FrameData* d = data(hwnd);
  if (std::unique_ptr<pm::draw::Painter> p = painterFor(hps); p && w && d) {
    pm::draw::FrameView v = view(w, *d);
    // A visible client's rectangle is passed on as covered; with a hidden client or none,
    // v.covered keeps its default.
    if (Window* c = pm::core::find(WinWindowFromID(hwnd, FID_CLIENT)); c && c->visible())
      v.covered = {c->x, c->y, c->x + c->cx, c->y + c->cy};
    pm::draw::paintFrame(*p, v);
  }
  WinEndPaint(hps);
}

// Registered with the class in registerFrameClass. Without frame data it leaves ns as the caller
// filled it.
void nativeStyle(HWND hwnd, pm::backend::NativeStyle& ns) {
  FrameData* d = data(hwnd);
  if (!d) return;
  ns.titleBar = d->flags & FCF_TITLEBAR;
  ns.sysMenu = d->flags & FCF_SYSMENU;
  ns.sizeBorder = d->flags & FCF_SIZEBORDER;
  ns.minButton = d->flags & FCF_MINBUTTON;
  ns.maxButton = d->flags & FCF_MAXBUTTON;
  ns.taskList = d->flags & FCF_TASKLIST;
  ns.dialog = d->flags & FCF_DLGBORDER;
  ns.icons = pm::core::pointerImages(d->icon);
  // A dialog belongs to the top-level window that owns it.
  for (HWND h = WinQueryWindow(hwnd, QW_OWNER); h && ns.dialog; h = WinQueryWindow(h, QW_PARENT)) {
    if (WinQueryWindow(h, QW_PARENT) == HWND_DESKTOP) {
      ns.transientFor = h;
      break;
    }
  }
  const Window* w = pm::core::find(hwnd);
  const std::string id = std::to_string(w ? w->id : 0);
  // The dialog test comes first, so a dialog with FCF_TASKLIST is still a message-box. Window id 5
  // gives main-5 with a task list entry and window-5 without one.
  ns.role = ns.dialog ? "message-box" : ns.taskList ? "main-" + id : "window-" + id;
  // A frame that can be resized keeps room for one icon cell of a container, with
  // the container's title above it and its scroll bar beside it.
  if (ns.sizeBorder) {
    using pm::desktop::px;
    // The width scales fixed measures, while the height below goes through titleCy() and cellCy(),
    // which also follow the height of a text row.
    ns.minCx = px(IconGrid::kCellCx + 2 * IconGrid::kMargin + IconGrid::kScrollCx);
    ns.minCy = IconGrid::titleCy() + px(IconGrid::kSeparatorCy) + IconGrid::cellCy() +
               2 * px(IconGrid::kMargin);
  }
}

// The zero coordinates place nothing, as the callers pass a state flag without SWP_MOVE or
// SWP_SIZE.
void position(HWND hwnd, ULONG swp) {
  if (Window* w = pm::core::find(hwnd)) pm::core::setWindowPos(w, 0, 0, 0, 0, 0, swp);
}

using pm::draw::FrameHit;

POINTL pointOf(MPARAM mp1) {
  return {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
}

bool isButton(FrameHit h) {
  return h == FrameHit::Close || h == FrameHit::Minimize || h == FrameHit::Maximize;
}

// The smallest outer size a sizeable frame is dragged to: its client's least size
// (nativeStyle) inside the decorations, and room for the title bar's buttons.
void leastOuter(HWND hwnd, const pm::draw::FrameView& v, long& cx, long& cy) {
  pm::backend::NativeStyle ns;
  nativeStyle(hwnd, ns);
  const pm::draw::TitleBarLayout l = pm::draw::titleBarLayout(pm::draw::frameShape(v));
  const long decoX = v.cx - (l.client.xRight - l.client.xLeft);
  const long decoY = v.cy - (l.client.yTop - l.client.yBottom);
  cx = std::max(ns.minCx + decoX, 4 * pm::draw::titleBarCy());
  cy = std::max(ns.minCy + decoY, 2 * pm::draw::titleBarCy());
}

// The press on the frame's own decorations; false where it draws none, or the point
// is on no part of them.
bool pressDecorations(HWND hwnd, POINTL pt) {
  Window* w = pm::core::find(hwnd);
  FrameData* d = data(hwnd);
  if (!w || !d) return false;
  const pm::draw::FrameView v = view(w, *d);
  if (!v.decorations) return false;
  const FrameHit hit = pm::draw::hitFrame(pm::draw::frameShape(v), pt);
  if (hit == FrameHit::Outside || hit == FrameHit::Client) return false;
  if (hit == FrameHit::Title && (w->style & WS_MAXIMIZED)) return true;  // stays in place
  d->pressed = hit;
  d->grab = {w->x + pt.x, w->y + pt.y};
  d->start = {w->x, w->y, w->x + w->cx, w->y + w->cy};
  if (hit != FrameHit::Title && !isButton(hit)) leastOuter(hwnd, v, d->leastCx, d->leastCy);
  WinSetCapture(HWND_DESKTOP, hwnd);
  return true;
}

void dragDecorations(HWND hwnd, POINTL pt) {
  Window* w = pm::core::find(hwnd);
  FrameData* d = data(hwnd);
  if (!w || !d || d->pressed == FrameHit::Outside || isButton(d->pressed)) return;
  const long dx = w->x + pt.x - d->grab.x, dy = w->y + pt.y - d->grab.y;
  RECTL r = d->start;
  if (d->pressed == FrameHit::Title) {
    r = {r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
  } else {
    const pm::draw::Edges e = pm::draw::edgesOf(d->pressed);
    if (e.x < 0) r.xLeft = std::min(r.xLeft + dx, r.xRight - d->leastCx);
    if (e.x > 0) r.xRight = std::max(r.xRight + dx, r.xLeft + d->leastCx);
    if (e.y < 0) r.yBottom = std::min(r.yBottom + dy, r.yTop - d->leastCy);
    if (e.y > 0) r.yTop = std::max(r.yTop + dy, r.yBottom + d->leastCy);
  }
  if (r.xLeft == w->x && r.yBottom == w->y && r.xRight - r.xLeft == w->cx &&
      r.yTop - r.yBottom == w->cy)
    return;
  WinSetWindowPos(hwnd, 0, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom,
                  SWP_MOVE | SWP_SIZE);
}

void releaseDecorations(HWND hwnd, POINTL pt) {
  Window* w = pm::core::find(hwnd);
  FrameData* d = data(hwnd);
  if (!w || !d || d->pressed == FrameHit::Outside) return;
  const FrameHit pressed = d->pressed;
  d->pressed = FrameHit::Outside;
  if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  if (!isButton(pressed) || pm::draw::hitFrame(pm::draw::frameShape(view(w, *d)), pt) != pressed)
    return;
  const USHORT cmd = pressed == FrameHit::Close      ? SC_CLOSE
                     : pressed == FrameHit::Minimize ? SC_MINIMIZE
                     : (w->style & WS_MAXIMIZED)     ? SC_RESTORE
                                                     : SC_MAXIMIZE;
  WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      Window* w = pm::core::find(hwnd);
      auto d = std::make_unique<FrameData>();
      if (auto* fcd = static_cast<const FRAMECDATA*>(mp1)) {
        d->flags = fcd->flCreateFlags;
        // Resources come from the program itself; other modules have none.
        if (fcd->hmodResources == NULLHANDLE) {
          if (d->flags & FCF_ICON) d->icon = pm::core::loadPointer(fcd->idResources);
          if (d->flags & FCF_ACCELTABLE) {
            d->accel = pm::core::loadAccelTable(fcd->idResources);
            d->ownsAccel = true;
          }
        }
      }
      w->extra = std::move(d);
      return nullptr;
    }
    case WM_SYSCOMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE:
          WinSendMsg(hwnd, WM_CLOSE, nullptr, nullptr);
          break;
        case SC_MINIMIZE:
          position(hwnd, SWP_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          position(hwnd, SWP_MAXIMIZE);
          break;
        case SC_RESTORE:
          position(hwnd, SWP_RESTORE);
          break;
        default:
          break;
      }
      return nullptr;
    case WM_SIZE:
      layoutClient(hwnd);
      return nullptr;
    case WM_SHOW:
      // A display learns its decorations when the window first appears.
      if (SHORT1FROMMP(mp1)) layoutClient(hwnd);
      return nullptr;
    case WM_UPDATEFRAME:
      layoutClient(hwnd);
      return MRFROMSHORT(TRUE);
    case WM_SYSVALUECHANGED:
      layoutClient(hwnd);
      return nullptr;
    case WM_PAINT:
      paint(hwnd);
      return nullptr;
    case WM_BUTTON1DOWN:
      if (pressDecorations(hwnd, pointOf(mp1))) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_MOUSEMOVE:
      if (FrameData* d = data(hwnd); d && d->pressed != FrameHit::Outside) {
        dragDecorations(hwnd, pointOf(mp1));
        return MRFROMLONG(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (FrameData* d = data(hwnd); d && d->pressed != FrameHit::Outside) {
        releaseDecorations(hwnd, pointOf(mp1));
        return MRFROMLONG(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND: {
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      return client ? WinSendMsg(client, msg, mp1, mp2) : nullptr;
    }
    case WM_CONTROL: {
      if (SHORT1FROMMP(mp1) == FID_CLIENT) return nullptr;
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      return client ? WinSendMsg(client, msg, mp1, mp2) : nullptr;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void registerFrameClass(HAB) {
  pm::core::registerClass(WC_FRAME, frameProc, 0, sizeof(PVOID), nativeStyle);
}

HACCEL frameAccelTable(HWND hwnd) {
  FrameData* d = data(hwnd);
  return d ? d->accel : 0;
}

}  // namespace pm::controls

extern "C" {

// The C interface lets no exception out: the catch block turns it into a FALSE result.
BOOL WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame) try {
  auto* d = pm::controls::data(hwndFrame);
  if (!d) {
    pm::core::lookup(hwndFrame);
    return FALSE;
  }
  // The old table goes only if the frame loaded it and another one replaces it; setting the same
  // handle again must not destroy the table it names. After this call the frame no longer destroys
  // its table.
  if (d->accel && d->ownsAccel && d->accel != haccel) pm::core::destroyAccelTable(d->accel);
  d->accel = haccel;
  d->ownsAccel = false;
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HACCEL WinQueryAccelTable(HAB, HWND hwndFrame) try {
  return pm::controls::frameAccelTable(hwndFrame);
} catch (...) {
  return pm::core::failedEntry<HACCEL>({});
}

}  // extern "C"
