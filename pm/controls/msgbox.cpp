// WinMessageBox: reports the box, then shows it and runs a modal loop until the
// user dismisses it.
//
// The box is a top-level frame (title bar, system menu, dialog border, not in the
// task list) whose client holds a static text and an OK push button; it is centred
// on the screen and active while it is open. The loop is the window manager's own
// pump, so posted messages of other windows are still handled; an input filter
// keeps pointer presses and keys away from other windows. Enter, Space and Escape
// dismiss the box, as do a click on OK and the Close item of its system menu
// (which here never reaches the frame's standard handling, so no WM_QUIT is
// posted). A quit already in the queue ends the loop as well.
//
// With automatic answers (PmSetMsgBoxAuto, the script's "msgboxes auto") the box
// is reported and answered MBID_OK without being shown. Without a window manager
// session (no back end, no message queue, a display that went away) it is reported
// and answers MBID_ERROR.
#include "pm/controls/msgbox.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/controls/icon_grid.h"
#include "pm/controls/paint_hook.h"
#include "pm/core/ending.h"
#include "pm/core/events.h"
#include "pm/core/loop.h"
#include "pm/desktop/settings.h"
#include "pm/draw/controls.h"
#include "pm/draw/text_rows.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

constexpr LONG kMargin = 16;
constexpr LONG kLineCy = 16;
constexpr LONG kCharCx = 7;
constexpr LONG kButtonCx = 72;
constexpr LONG kButtonCy = 28;
constexpr LONG kMinCx = 200;

struct OpenBox {
  HWND frame = NULLHANDLE;
  HWND client = NULLHANDLE;
  bool done = false;
};

// The session's open boxes, innermost last, and the frame procedure their frames
// pass messages on to.
struct MessageBoxes : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::MessageBoxes;
  std::vector<OpenBox*> open;
  PFNWP frameProc = nullptr;
};

// Only windows of a session reach the box procedures.
MessageBoxes& boxes() { return *base::sessionState<MessageBoxes>(); }

OpenBox* boxOf(HWND hwnd) {
  for (OpenBox* box : boxes().open)
    if (box->frame == hwnd || box->client == hwnd) return box;
  return nullptr;
}

PFNWP frameProc() { return boxes().frameProc; }

MRESULT boxFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if ((msg == WM_SYSCOMMAND && SHORT1FROMMP(mp1) == SC_CLOSE) || msg == WM_CLOSE) {
    if (OpenBox* box = boxOf(hwnd)) box->done = true;
    return nullptr;
  }
  return frameProc() ? frameProc()(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT boxClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == MBID_OK)
        if (OpenBox* box = boxOf(hwnd)) box->done = true;
      return nullptr;
    case WM_PAINT:
      return paint(hwnd, ControlKind::MessageBoxClient, mp1, mp2);
    case WM_CHAR: {
      const USHORT fs = SHORT1FROMMP(mp1);
      const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
      if (!(fs & KC_KEYUP) &&
          (vk == VK_ENTER || vk == VK_NEWLINE || vk == VK_SPACE || vk == VK_ESC)) {
        if (OpenBox* box = boxOf(hwnd)) box->done = true;
        return MRFROMLONG(TRUE);
      }
      break;
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool dismissKey(const backend::Event& e) {
  return e.vk == VK_ENTER || e.vk == VK_NEWLINE || e.vk == VK_SPACE || e.vk == VK_ESC ||
         e.ch == '\r' || e.ch == '\n' || e.ch == ' ' || e.ch == 0x1B;
}

bool onBox(const OpenBox& box, backend::Point pt) {
  SWP swp{};
  if (!WinQueryWindowPos(box.frame, &swp)) return false;
  return pt.x >= swp.x && pt.x < swp.x + swp.cx && pt.y >= swp.y && pt.y < swp.y + swp.cy;
}

// The box stays the active window on the display while it is open, whatever the
// window manager did on a click elsewhere; the window manager saw no change of
// the platform's own activation, so it is told again.
void bringBack(const OpenBox& box) {
  backend::current().raise(box.frame);
  backend::current().activate(box.frame);
}

// Input for the box: its dismissing keys; presses elsewhere are swallowed.
bool filterInput(OpenBox& box, const backend::Event& e) {
  switch (e.kind) {
    case backend::EventKind::KeyDown:
      if (dismissKey(e)) box.done = true;
      return true;
    case backend::EventKind::KeyUp:
      return true;
    case backend::EventKind::ButtonDown:
      if (onBox(box, e.pt)) return false;
      // A press on another window brings the box back to the front, with the bell.
      backend::current().bell();
      bringBack(box);
      return true;
    case backend::EventKind::Wheel:
      return !onBox(box, e.pt);
    case backend::EventKind::Activated:
      // The window manager gave another window the focus; the box keeps it.
      if (e.window == box.frame) return false;
      bringBack(box);
      return true;
    case backend::EventKind::CloseRequest:
      return e.window != box.frame;
    default:
      return false;
  }
}

}  // namespace

MessageBoxLayout layoutMessageBox(const std::string& text, LONG screenCx,
                                  const std::string& caption) {
  size_t widest = 0;
  std::vector<size_t> lengths;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    lengths.push_back((nl == std::string::npos ? text.size() : nl) - start);
    widest = std::max(widest, lengths.back());
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  const LONG charCx = pm::draw::charCx(kCharCx, pm::draw::Font::Normal);
  const LONG maxCx = std::max<LONG>(px(kMinCx), screenCx - 40);
  const LONG captionCx = caption.empty() ? 0 : pm::draw::titleBarWidth(caption);
  const LONG textCx =
      std::clamp<LONG>(std::max<LONG>(static_cast<LONG>(std::min<size_t>(widest, 2000)) * charCx,
                                      captionCx - 2 * px(kMargin)),
                       px(kMinCx) - 2 * px(kMargin), maxCx - 2 * px(kMargin));
  // Lines longer than the box wraps show on several lines.
  const LONG perLine = std::max<LONG>(1, textCx / charCx);
  LONG lines = 0;
  for (size_t n : lengths)
    lines += std::max<LONG>(1, (static_cast<LONG>(n) + perLine - 1) / perLine);

  MessageBoxLayout l;
  l.cx = textCx + 2 * px(kMargin);
  l.cy = px(kMargin) + lines * pm::draw::rowCy(kLineCy, pm::draw::Font::Normal, 1) + px(kMargin) +
         px(kButtonCy) + px(kMargin);
  l.button = {(l.cx - px(kButtonCx)) / 2, px(kMargin), (l.cx + px(kButtonCx)) / 2,
              px(kMargin) + px(kButtonCy)};
  l.text = {px(kMargin), l.button.yTop + px(kMargin), l.cx - px(kMargin), l.cy - px(kMargin)};
  return l;
}

void registerMessageBoxClasses(HAB hab) {
  WinRegisterClass(hab, kMessageBoxClientClass, boxClientProc, CS_SIZEREDRAW, 0);
}

}  // namespace pm::controls

extern "C" ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                               ULONG idWindow, ULONG flStyle) try {
  using namespace pm::controls;
  (void)hwndParent;
  (void)flStyle;  // one OK button; MB_MOVEABLE: the title bar moves it anyway
  // Reported before anything is allocated: a box that cannot be built is still seen.
  pm::events::msgbox(pszCaption ? pszCaption : "", pszText ? pszText : "");
  if (pm::events::msgBoxAuto()) return MBID_OK;
  const std::string text = pszText ? pszText : "";
  const std::string caption = pszCaption ? pszCaption : "";
  if (!pm::backend::isOpen() || pm::core::sessionEnded()) return MBID_ERROR;

  FRAMECDATA fcd{};
  fcd.cb = sizeof(FRAMECDATA);
  fcd.flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  const HWND activeBefore = WinQueryActiveWindow(HWND_DESKTOP);
  const HWND focusBefore = WinQueryFocus(HWND_DESKTOP);
  // Without an owner of its own the box belongs to the window that was active.
  HWND owner = (hwndOwner != HWND_DESKTOP && WinIsWindow(0, hwndOwner)) ? hwndOwner : activeBefore;
  OpenBox box;
  box.frame =
      WinCreateWindow(HWND_DESKTOP, WC_FRAME, caption.c_str(), WS_CLIPCHILDREN | FS_DLGBORDER, 0, 0,
                      0, 0, owner, HWND_TOP, idWindow, &fcd, nullptr);
  if (!box.frame) return MBID_ERROR;
  PFNWP previous = WinSubclassWindow(box.frame, boxFrameProc);
  if (previous) boxes().frameProc = previous;
  box.client = WinCreateWindow(box.frame, kMessageBoxClientClass, "", WS_VISIBLE, 0, 0, 0, 0,
                               box.frame, HWND_TOP, FID_CLIENT, nullptr, nullptr);
  if (!previous || !box.client) {
    WinDestroyWindow(box.frame);
    return MBID_ERROR;
  }
  // Whatever ends the box, a failure included, takes it off the list of open boxes
  // and off the input, and destroys it.
  struct Open {
    explicit Open(OpenBox& b) : box(b) {}
    OpenBox& box;
    bool filtering = false;
    ~Open() {
      if (filtering) pm::core::popInputFilter();
      if (auto* all = pm::base::sessionState<MessageBoxes>())
        all->open.erase(std::remove(all->open.begin(), all->open.end(), &box), all->open.end());
      WinDestroyWindow(box.frame);
    }
  };
  std::optional<Open> open(std::in_place, box);
  boxes().open.push_back(&box);

  const LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  const LONG screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  const MessageBoxLayout l = layoutMessageBox(text, screenCx, caption);
  WinCreateWindow(box.client, WC_STATIC, text.c_str(),
                  WS_VISIBLE | SS_TEXT | DT_LEFT | DT_WORDBREAK, l.text.xLeft, l.text.yBottom,
                  l.text.xRight - l.text.xLeft, l.text.yTop - l.text.yBottom, box.client, HWND_TOP,
                  1, nullptr, nullptr);
  HWND button = WinCreateWindow(
      box.client, WC_BUTTON, "OK", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT,
      l.button.xLeft, l.button.yBottom, l.button.xRight - l.button.xLeft,
      l.button.yTop - l.button.yBottom, box.client, HWND_TOP, MBID_OK, nullptr, nullptr);

  // Size the frame so that its client gets the layout's size, then centre it.
  WinSetWindowPos(box.frame, HWND_TOP, 0, 0, l.cx + 8, l.cy + 28, SWP_SIZE);
  RECTL client{};
  WinQueryWindowRect(box.client, &client);
  const LONG cx = l.cx + 8 + (l.cx - (client.xRight - client.xLeft));
  const LONG cy = l.cy + 28 + (l.cy - (client.yTop - client.yBottom));
  WinSetWindowPos(box.frame, HWND_TOP, (screenCx - cx) / 2, (screenCy - cy) / 2, cx, cy,
                  SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
  if (button) WinSetFocus(HWND_DESKTOP, button);

  pm::core::pushInputFilter([&box](const pm::backend::Event& e) { return filterInput(box, e); });
  open->filtering = true;
  while (!box.done) {
    if (!pm::core::pumpOnce(true) && pm::core::quitPending()) break;
  }
  open.reset();
  if (activeBefore && WinIsWindow(0, activeBefore)) WinSetActiveWindow(HWND_DESKTOP, activeBefore);
  if (focusBefore && WinIsWindow(0, focusBefore)) WinSetFocus(HWND_DESKTOP, focusBefore);
  return !box.done && pm::core::sessionEnded() ? MBID_ERROR : MBID_OK;
} catch (...) {
  return pm::core::failedEntry<ULONG>(MBID_ERROR);
}
