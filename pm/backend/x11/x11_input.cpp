// The keyboard and the pointer: X's key, button and motion events as the
// platform's. Pointer positions are screen coordinates with the origin at the lower
// left; X's button 3 (the right one) is the platform's button 2 and X's middle
// button its button 3; buttons 4 and 5 are the wheel. Consecutive motions are
// merged into the newest.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_trace.h"
#include "pm/pmwin.h"

namespace pm::backend::x11 {
namespace {

unsigned modifiers(unsigned state) {
  unsigned m = 0;
  if (state & ShiftMask) m |= kShift;
  if (state & ControlMask) m |= kCtrl;
  if (state & Mod1Mask) m |= kAlt;
  return m;
}

unsigned virtualKey(KeySym ks) {
  if (ks >= XK_F1 && ks <= XK_F12) return VK_F1 + static_cast<unsigned>(ks - XK_F1);
  switch (ks) {
    case XK_Return:
      return VK_NEWLINE;
    case XK_KP_Enter:
      return VK_ENTER;
    case XK_Escape:
      return VK_ESC;
    case XK_space:
      return VK_SPACE;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_BackSpace:
      return VK_BACKSPACE;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    case XK_Insert:
    case XK_KP_Insert:
      return VK_INSERT;
    case XK_Home:
    case XK_KP_Home:
      return VK_HOME;
    case XK_End:
    case XK_KP_End:
      return VK_END;
    case XK_Prior:
    case XK_KP_Prior:
      return VK_PAGEUP;
    case XK_Next:
    case XK_KP_Next:
      return VK_PAGEDOWN;
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CTRL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return VK_ALT;
    default:
      return 0;
  }
}

}  // namespace

void X11Backend::registerInput() {
  auto button = [this](XEvent& xe, Event& e) {
    const XButtonEvent& b = xe.xbutton;
    NativeWindow* w = findX(b.window);
    e.pt = {b.x_root, screenSize().y - 1 - b.y_root};
    e.mods = modifiers(b.state);
    e.timeMs = eventTime(b.time);
    e.window = w ? w->hwnd : 0;
    if (b.button == 4 || b.button == 5) {
      if (xe.type == ButtonRelease) return Handled::Taken;
      e.kind = EventKind::Wheel;
      e.steps = b.button == 4 ? 1 : -1;
      return Handled::Event;
    }
    if (b.button > 3) return Handled::Taken;
    e.kind = xe.type == ButtonPress ? EventKind::ButtonDown : EventKind::ButtonUp;
    e.button = b.button == 1 ? 1 : b.button == 3 ? 2 : 3;
    return Handled::Event;
  };
  handlers_.on(ButtonPress, button);
  handlers_.on(ButtonRelease, button);

  handlers_.on(MotionNotify, [this](XEvent& xe, Event& e) {
    NativeWindow* w = findX(xe.xany.window);
    // Only the newest of a run of motions counts.
    XEvent next;
    while (XPending(dpy_) > 0) {
      XPeekEvent(dpy_, &next);
      if (next.type != MotionNotify) break;
      traceXEvent(xe, nullptr);  // a newer one follows
      XNextEvent(dpy_, &xe);
    }
    const XMotionEvent& m = xe.xmotion;
    e.kind = EventKind::Motion;
    e.pt = {m.x_root, screenSize().y - 1 - m.y_root};
    e.mods = modifiers(m.state);
    e.timeMs = eventTime(m.time);
    e.window = w ? w->hwnd : 0;
    return Handled::Event;
  });

  auto key = [this](XEvent& xe, Event& e) {
    XKeyEvent& k = xe.xkey;
    NativeWindow* w = findX(k.window);
    char buf[8] = {};
    KeySym ks = 0;
    int n = XLookupString(&k, buf, sizeof buf, &ks, nullptr);
    e.kind = xe.type == KeyPress ? EventKind::KeyDown : EventKind::KeyUp;
    e.vk = virtualKey(ks);
    e.ch = n == 1 && static_cast<unsigned char>(buf[0]) >= 0x20 &&
                   static_cast<unsigned char>(buf[0]) != 0x7F
               ? static_cast<unsigned char>(buf[0])
               : 0;
    // With Ctrl, Xlib gives the control character (Ctrl+A: 0x01); the platform
    // reports the key's own character with KC_CTRL, as for every other key.
    if (!e.ch && (k.state & ControlMask) && ks >= 0x20 && ks < 0x7F)
      e.ch = static_cast<unsigned short>(ks);
    e.mods = modifiers(k.state);
    e.timeMs = eventTime(k.time);
    e.window = w ? w->hwnd : 0;
    return e.vk != 0 || e.ch != 0 ? Handled::Event : Handled::Taken;
  };
  handlers_.on(KeyPress, key);
  handlers_.on(KeyRelease, key);
}

}  // namespace pm::backend::x11
