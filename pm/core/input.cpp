// Input translation.
//
// Pointer events go to the capture window, else to the deepest visible window under
// the pointer, as WM_BUTTONnDOWN / UP / WM_MOUSEMOVE with window coordinates
// (mp1 MPFROM2SHORT(x, y), mp2 MPFROM2SHORT(0, KC_* state)). A press on a top-level
// window that is not active activates it first. A second press of the same button on
// the same window within SV_DBLCLKTIME and SV_CXDBLCLK / SV_CYDBLCLK gives
// WM_BUTTONnDBLCLK instead of DOWN. Holding button 1 or 2 and moving more than
// SV_CXDRAG / SV_CYDRAG from the press sends WM_BEGINDRAG once to the window pressed
// on. Keys go to the focus window as WM_CHAR, unless the accelerator table of the
// frame around the focus window matches: then WM_COMMAND (cmd,
// MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)) is posted to that frame instead.
#include "pm/core/input.h"
#include "pm/core/entry.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "pm/base/state.h"
#include "pm/core/focus.h"
#include "pm/core/hooks.h"
#include "pm/core/loop.h"
#include "pm/core/message.h"
#include "pm/core/paint.h"
#include "pm/core/position.h"
#include "pm/core/resources.h"
#include "pm/core/window.h"
#include "pm/desktop/settings.h"
#include "pm/pmtest.h"

namespace pm::core {
namespace {

using pm::backend::Event;
using pm::backend::EventKind;

constexpr long kDoubleClickDistance = 4;

// Input is only translated inside a session.
struct InputState : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Input;
  unsigned held = 0;  // bit n: button n is down
  // The press that may become a drag.
  HWND pressWindow = 0;
  int pressButton = 0;
  long pressX = 0, pressY = 0;  // screen
  POINTL pressLocal{0, 0};
  bool dragStarted = false;
  // The last press, for double-clicks.
  HWND clickWindow = 0;
  int clickButton = 0;
  unsigned long clickTime = 0;
  long clickX = 0, clickY = 0;
  bool clickWasDouble = false;
  unsigned long lastTime = 0;  // of the event being translated, or the last one
};

InputState& inputOfSession() { return *base::sessionState<InputState>(); }

USHORT kcFrom(unsigned mods) {
  USHORT kc = 0;
  if (mods & pm::backend::kShift) kc |= KC_SHIFT;
  if (mods & pm::backend::kCtrl) kc |= KC_CTRL;
  if (mods & pm::backend::kAlt) kc |= KC_ALT;
  return kc;
}

unsigned modsFrom(ULONG kc) {
  unsigned m = 0;
  if (kc & KC_SHIFT) m |= pm::backend::kShift;
  if (kc & KC_CTRL) m |= pm::backend::kCtrl;
  if (kc & KC_ALT) m |= pm::backend::kAlt;
  return m;
}

Window* pointerTarget(long x, long y) {
  if (Window* c = find(captureWindow()); c && !c->destroying) return c;
  return windowAt(x, y);
}

POINTL local(Window* w, long x, long y) {
  POINTL o = screenOrigin(w);
  return {x - o.x, y - o.y};
}

bool disabled(Window* w) {
  for (; w; w = w->parent)
    if (w->style & WS_DISABLED) return true;
  return false;
}

void mouse(Window* w, ULONG msg, long x, long y, unsigned mods) {
  POINTL p = local(w, x, y);
  deliver(w->hwnd, msg, MPFROM2SHORT(p.x, p.y), MPFROM2SHORT(0, kcFrom(mods)), Via::Input);
}

ULONG buttonMsg(int button, int which /*0 down, 1 up, 2 dblclk*/) {
  return WM_BUTTON1DOWN + 3 * (button - 1) + which;
}

void buttonDown(const Event& e) {
  if (e.button < 1 || e.button > 3) return;
  Window* w = pointerTarget(e.pt.x, e.pt.y);
  if (!w || disabled(w)) return;
  HWND hwnd = w->hwnd;
  Window* top = topLevelOf(w);
  if (top && top->hwnd != activeWindow() && !captureWindow()) {
    activate(top, true);
    if (!(w = find(hwnd))) return;
  }
  InputState& s = inputOfSession();
  bool dbl = !s.clickWasDouble && s.clickWindow == hwnd && s.clickButton == e.button &&
             e.timeMs - s.clickTime <= pm::desktop::current().doubleClickMs &&
             std::labs(e.pt.x - s.clickX) <= kDoubleClickDistance &&
             std::labs(e.pt.y - s.clickY) <= kDoubleClickDistance;
  s.clickWindow = hwnd;
  s.clickButton = e.button;
  s.clickTime = e.timeMs;
  s.clickX = e.pt.x;
  s.clickY = e.pt.y;
  s.clickWasDouble = dbl;
  if (e.button <= 2) {
    s.pressWindow = hwnd;
    s.pressButton = e.button;
    s.pressX = e.pt.x;
    s.pressY = e.pt.y;
    s.pressLocal = local(w, e.pt.x, e.pt.y);
    s.dragStarted = false;
  }
  mouse(w, buttonMsg(e.button, dbl ? 2 : 0), e.pt.x, e.pt.y, e.mods);
}

void buttonUp(const Event& e) {
  if (e.button < 1 || e.button > 3) return;
  InputState& s = inputOfSession();
  if (e.button == s.pressButton) s.pressWindow = 0;
  Window* w = pointerTarget(e.pt.x, e.pt.y);
  if (!w || disabled(w)) return;
  mouse(w, buttonMsg(e.button, 1), e.pt.x, e.pt.y, e.mods);
}

void motion(const Event& e) {
  if (Window* w = pointerTarget(e.pt.x, e.pt.y); w && !disabled(w))
    mouse(w, WM_MOUSEMOVE, e.pt.x, e.pt.y, e.mods);
  InputState& s = inputOfSession();
  if (!s.pressWindow || s.dragStarted || !(s.held & (1u << s.pressButton))) return;
  const long threshold = pm::desktop::current().dragThreshold;
  if (std::labs(e.pt.x - s.pressX) <= threshold && std::labs(e.pt.y - s.pressY) <= threshold)
    return;
  s.dragStarted = true;
  // A drag is no click: the next press starts a new double-click count.
  s.clickWindow = 0;
  if (find(s.pressWindow))
    deliver(s.pressWindow, WM_BEGINDRAG, MPFROM2SHORT(s.pressLocal.x, s.pressLocal.y),
            MPFROM2SHORT(s.pressButton, 0), Via::Input);
}

void wheel(const Event& e) {
  Window* w = windowAt(e.pt.x, e.pt.y);
  if (!w || disabled(w)) return;
  POINTL p = local(w, e.pt.x, e.pt.y);
  deliver(w->hwnd, WM_MOUSEWHEEL, MPFROM2SHORT(p.x, p.y),
          MPFROM2SHORT(static_cast<SHORT>(e.steps), kcFrom(e.mods)), Via::Input);
}

// Every window hears of it, parents before children, and every top-level window
// is painted again.
void settingsChanged() {
  std::vector<HWND> all;
  std::vector<Window*> todo{desktop()};
  while (!todo.empty()) {
    Window* w = todo.back();
    todo.pop_back();
    if (w != desktop()) all.push_back(w->hwnd);
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) todo.push_back(*it);
  }
  for (HWND h : all)
    if (find(h)) deliver(h, WM_SYSVALUECHANGED, nullptr, nullptr, Via::Sent);
  for (HWND h : all)
    if (Window* w = find(h); w && isTopLevel(w) && reallyVisible(w)) invalidate(w);
}

bool accelMatches(const ACCEL& a, const Event& e) {
  unsigned want = 0;
  if (a.fs & AF_SHIFT) want |= pm::backend::kShift;
  if (a.fs & AF_CONTROL) want |= pm::backend::kCtrl;
  if (a.fs & AF_ALT) want |= pm::backend::kAlt;
  if (a.fs & AF_VIRTUALKEY) return e.vk && a.key == e.vk && want == e.mods;
  if (a.fs & AF_CHAR) {
    if (!e.ch) return false;
    // Shift is part of the character itself.
    unsigned m = e.mods & ~static_cast<unsigned>(pm::backend::kShift);
    return std::tolower(a.key) == std::tolower(static_cast<int>(e.ch)) &&
           (want & ~static_cast<unsigned>(pm::backend::kShift)) == m;
  }
  return false;
}

bool accelerator(Window* focus, const Event& e) {
  for (Window* w = focus; w && w != desktop(); w = w->parent) {
    HACCEL h = frameAccelTable(w->hwnd);
    if (!h) continue;
    if (const auto* entries = accelEntries(h)) {
      for (const ACCEL& a : *entries) {
        if (!accelMatches(a, e)) continue;
        post(w->hwnd, WM_COMMAND, MPFROMSHORT(a.cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return true;
      }
    }
    return false;  // the innermost frame with a table decides
  }
  return false;
}

void key(const Event& e, bool down) {
  Window* w = find(focusWindow());
  if (!w) w = find(activeWindow());
  if (!w || w->destroying) return;
  // Alt+F4 closes the active frame, as its system menu's Close does (a window
  // manager that takes the key does the same through its own close).
  if (down && e.vk == VK_F4 && e.mods == pm::backend::kAlt) {
    if (HWND active = activeWindow())
      post(active, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return;
  }
  if (down && accelerator(w, e)) return;
  USHORT fs = kcFrom(e.mods);
  if (e.vk) fs |= KC_VIRTUALKEY;
  if (e.ch) fs |= KC_CHAR;
  if (!down) fs |= KC_KEYUP;
  deliver(w->hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(e.ch, e.vk), Via::Input);
}

}  // namespace

void noteInput(const Event& e) {
  InputState& s = inputOfSession();
  if (e.kind == EventKind::ButtonDown && e.button > 0 && e.button < 8) s.held |= 1u << e.button;
  if (e.kind == EventKind::ButtonUp && e.button > 0 && e.button < 8) s.held &= ~(1u << e.button);
}

void translateInput(const Event& e) {
  if (e.timeMs) inputOfSession().lastTime = e.timeMs;
  switch (e.kind) {
    case EventKind::ButtonDown:
      buttonDown(e);
      break;
    case EventKind::ButtonUp:
      buttonUp(e);
      break;
    case EventKind::Motion:
      motion(e);
      break;
    case EventKind::Wheel:
      wheel(e);
      break;
    case EventKind::KeyDown:
      key(e, true);
      break;
    case EventKind::KeyUp:
      key(e, false);
      break;
    case EventKind::CloseRequest:
      if (find(e.window))
        post(e.window, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
      break;
    case EventKind::Configured:
      if (Window* w = find(e.window); w && isTopLevel(w))
        setWindowPos(w, 0, e.rect.x, e.rect.y, e.rect.cx, e.rect.cy, SWP_MOVE | SWP_SIZE,
                     Origin::Display);
      break;
    case EventKind::Activated:
      if (Window* w = find(e.window); w && isTopLevel(w)) activate(w, true);
      break;
    case EventKind::DisplayLost:  // the loop's to handle (ending.h)
    case EventKind::Readable:     // the loop's too: the drag manager's sockets
      break;
    case EventKind::Exposed:
      if (Window* w = find(e.window)) invalidate(w);
      break;
    case EventKind::SettingsChanged:
      settingsChanged();
      break;
    case EventKind::DesktopStatus:  // only a drag waits for these
    case EventKind::DesktopDropped:
    case EventKind::DesktopWants:
      break;
    case EventKind::DesktopDragOver:
    case EventKind::DesktopDragLeave:
    case EventKind::DesktopDragDrop:
    case EventKind::DesktopDragData:
      desktopDrag(e);
      break;
  }
}

}  // namespace pm::core

using namespace pm::core;

namespace {

void inject(pm::backend::Event e) {
  e.timeMs = nowMs();
  pm::backend::current().inject(e);
}

}  // namespace

extern "C" {

ULONG WinQueryMsgTime(HAB) try {
  InputState* s = pm::base::sessionState<InputState>();
  return s ? s->lastTime : 0;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

void PmInputMove(LONG x, LONG y, ULONG fsKC) try {
  pm::backend::Event e;
  e.kind = pm::backend::EventKind::Motion;
  e.pt = {x, y};
  e.mods = modsFrom(fsKC);
  inject(e);
} catch (...) {
  pm::core::failedEntry();
}

void PmInputButton(ULONG ulButton, BOOL fDown, LONG x, LONG y, ULONG fsKC) try {
  pm::backend::Event e;
  e.kind = fDown ? pm::backend::EventKind::ButtonDown : pm::backend::EventKind::ButtonUp;
  e.button = static_cast<int>(ulButton);
  e.pt = {x, y};
  e.mods = modsFrom(fsKC);
  inject(e);
} catch (...) {
  pm::core::failedEntry();
}

void PmInputKey(USHORT usVKey, USHORT usChar, BOOL fDown, ULONG fsKC) try {
  pm::backend::Event e;
  e.kind = fDown ? pm::backend::EventKind::KeyDown : pm::backend::EventKind::KeyUp;
  e.vk = usVKey;
  e.ch = usChar;
  e.mods = modsFrom(fsKC);
  inject(e);
} catch (...) {
  pm::core::failedEntry();
}

void PmInputWheel(LONG x, LONG y, LONG lSteps) try {
  pm::backend::Event e;
  e.kind = pm::backend::EventKind::Wheel;
  e.pt = {x, y};
  e.steps = static_cast<int>(lSteps);
  inject(e);
} catch (...) {
  pm::core::failedEntry();
}

BOOL WinQueryPointerPos(HWND, PPOINTL pptl) try {
  if (!pptl || !pm::backend::isOpen()) return FALSE;  // no display, no pointer
  auto p = pm::backend::current().pointer();
  pptl->x = p.x;
  pptl->y = p.y;
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
