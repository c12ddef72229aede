// Push buttons and static text.
//
// A push button takes the capture while button 1 is held on it, so that it sees
// the release wherever it happens; it clicks only when the release is over it.
#include "pm/controls/button.h"

#include "pm/base/state.h"
#include "pm/controls/control_table.h"
#include "pm/controls/icon_grid.h"
#include "pm/controls/paint_hook.h"

namespace pm::controls {
namespace {

// tracking lasts from the press to the release, wherever the pointer goes; view.pressed follows
// the pointer in and out of the button during that time.
struct PushButton {
  HWND hwnd;
  PushButtonView view;
  bool tracking = false;
};

// The session's push buttons.
struct Buttons : base::SlotState, ControlTable<PushButton> {
  static constexpr base::Slot kSlot = base::Slot::Buttons;
};

Buttons* buttons() { return base::sessionState<Buttons>(); }

std::string windowText(HWND hwnd) {
  const LONG n = WinQueryWindowTextLength(hwnd);
  // One byte more than the length leaves room for the closing NUL, which the second resize cuts
  // off again: "OK" needs 3 bytes and ends as 2. A negative length or count is taken as 0.
  std::string text(static_cast<size_t>(std::max<LONG>(0, n)) + 1, '\0');
  const LONG got = WinQueryWindowText(hwnd, static_cast<LONG>(text.size()), text.data());
  text.resize(static_cast<size_t>(std::max<LONG>(0, got)));
  return text;
}

// With the capture held the pointer can be left of or below the window, so the halves of mp1 are
// read as signed: 0xFFFB is -5, not 65531.
bool inside(HWND hwnd, MPARAM mp1) {
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  return pointInRect(
      r, {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))});
}

void click(HWND hwnd, bool pointer) {
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  if (!owner) return;
  const USHORT id = static_cast<USHORT>(WinQueryWindowULong(hwnd, QWS_ID));
  // Posted, not sent, so the button has finished with its own message before the owner acts on the
  // command.
  WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, pointer));
}

MRESULT buttonMessage(PushButton& b, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND hwnd = b.hwnd;
  switch (msg) {
    case WM_BUTTON1DOWN:
    // The second press of a fast pair arrives as a double click; treating it as a press lets both
    // count.
    case WM_BUTTON1DBLCLK:
      if (WinQueryFocus(HWND_DESKTOP) != hwnd) WinSetFocus(HWND_DESKTOP, hwnd);
      WinSetCapture(HWND_DESKTOP, hwnd);
      b.tracking = b.view.pressed = true;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      // Repaints only when the pointer crosses the button's edge, not on every move.
      if (b.tracking && b.view.pressed != inside(hwnd, mp1)) {
        b.view.pressed = !b.view.pressed;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      // A release whose press was not on this button does not click.
      if (!b.tracking) return MRFROMLONG(TRUE);
      b.tracking = b.view.pressed = false;
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      if (inside(hwnd, mp1)) click(hwnd, true);
      return MRFROMLONG(TRUE);
    case WM_CHAR: {
      const USHORT fs = SHORT1FROMMP(mp1);
      // A key without a virtual code becomes 0, which matches none of the three keys; the key-up
      // test keeps one keystroke from clicking again on release.
      const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
      if (!(fs & KC_KEYUP) && (vk == VK_SPACE || vk == VK_ENTER || vk == VK_NEWLINE)) {
        click(hwnd, false);
        return MRFROMLONG(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_PAINT:
      return paint(hwnd, ControlKind::PushButton, mp1, mp2);
    case BM_CLICK:
      click(hwnd, false);
      return nullptr;
    case WM_SETFOCUS:
      b.view.focused = SHORT1FROMMP(mp2) != 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return nullptr;
    case WM_DESTROY:
      // A button destroyed while it is held down must not keep the capture.
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

const PushButtonView* pushButtonView(HWND hwnd) {
  PushButton* b = buttons()->find(hwnd);
  if (!b) return nullptr;
  // The text is fetched anew on each call, so the view shows the current window text; the pointer
  // leads into the button's own data and must not be kept beyond its life.
  b->view.text = windowText(hwnd);
  return &b->view;
}

// Empty lines are kept: "a\n\nb" gives "a", "" and "b", a closing line feed adds an empty last
// line, and an empty text gives one empty line.
std::vector<std::string> staticTextLines(HWND hwnd) {
  std::vector<std::string> lines;
  const std::string text = windowText(hwnd);
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

MRESULT pushButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return buttons()->dispatch(
      hwnd, msg,
      [&] {
        auto b = std::make_unique<PushButton>(PushButton{hwnd, {}, false});
        b->view.isDefault = (WinQueryWindowULong(hwnd, QWL_STYLE) & BS_DEFAULT) != 0;
        return b;
      },
      [&](PushButton& b) { return buttonMessage(b, msg, mp1, mp2); });
}

MRESULT staticTextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
      return MRFROMLONG(TRUE);
    case WM_PAINT:
      return paint(hwnd, ControlKind::StaticText, mp1, mp2);
    case WM_SETWINDOWPARAMS:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace pm::controls
