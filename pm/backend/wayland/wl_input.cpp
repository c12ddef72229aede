// The seat's pointer and keyboard, turned into the platform's events.
//
// Pointer positions on a surface are moved into screen coordinates by the window's
// remembered place (toScreen). The left button is the platform's button 1, the right
// one its button 2 and the middle one its button 3; the vertical wheel gives a step a
// notch (or for each 10 units of a smooth axis). Keys go through xkbcommon with the
// compositor's keymap; the compositor's repeat rate and delay repeat a held key
// (Wayland leaves the repeating to the client). The pointer shows the cursor theme's
// arrow.
//
// Event times are the compositor's milliseconds, moved onto the monotonic clock by
// the smallest difference seen, as on X11.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pm/backend/wayland/wl_backend.h"
#include "pm/draw/controls.h"
#include "pm/pmwin.h"
#include "xdg-shell-client.h"

namespace pm::backend::wayland {
namespace {

WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

const wl_pointer_listener kPointer = {
    [](void* d, wl_pointer*, uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
      self(d)->onPointerEnter(serial, s, wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* d, wl_pointer*, uint32_t, wl_surface* s) { self(d)->onPointerLeave(s); },
    [](void* d, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
      self(d)->onPointerMotion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* d, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
      self(d)->onPointerButton(serial, time, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    },
    [](void* d, wl_pointer*, uint32_t time, uint32_t axis, wl_fixed_t value) {
      self(d)->onPointerAxis(time, axis, wl_fixed_to_double(value), 0);
    },
    [](void*, wl_pointer*) {},                      // frame
    [](void*, wl_pointer*, uint32_t) {},            // axis source
    [](void*, wl_pointer*, uint32_t, uint32_t) {},  // axis stop
    [](void* d, wl_pointer*, uint32_t axis, int32_t discrete) {
      self(d)->onPointerAxis(0, axis, 0, discrete);
    },
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
    [](void*, wl_pointer*, uint32_t, int32_t) {},
#endif
};

const wl_keyboard_listener kKeyboard = {
    [](void* d, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
      if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
        self(d)->onKeymap(fd, size);
      else
        ::close(fd);
    },
    [](void* d, wl_keyboard*, uint32_t serial, wl_surface* s, wl_array*) {
      self(d)->onKeyboardEnter(serial, s);
    },
    [](void* d, wl_keyboard*, uint32_t, wl_surface*) { self(d)->onKeyboardLeave(); },
    [](void* d, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t key, uint32_t state) {
      self(d)->onKey(serial, time, key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    },
    [](void* d, wl_keyboard*, uint32_t, uint32_t dep, uint32_t lat, uint32_t lock, uint32_t group) {
      self(d)->onModifiers(dep, lat, lock, group);
    },
    [](void* d, wl_keyboard*, int32_t rate, int32_t delay) { self(d)->onRepeatInfo(rate, delay); },
};

unsigned virtualKey(xkb_keysym_t ks) {
  if (ks >= XKB_KEY_F1 && ks <= XKB_KEY_F12) return VK_F1 + (ks - XKB_KEY_F1);
  switch (ks) {
    case XKB_KEY_Return:
      return VK_NEWLINE;
    case XKB_KEY_KP_Enter:
      return VK_ENTER;
    case XKB_KEY_Escape:
      return VK_ESC;
    case XKB_KEY_space:
      return VK_SPACE;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return VK_TAB;
    case XKB_KEY_BackSpace:
      return VK_BACKSPACE;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return VK_DELETE;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return VK_INSERT;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return VK_HOME;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return VK_END;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return VK_PAGEUP;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return VK_PAGEDOWN;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return VK_LEFT;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return VK_RIGHT;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return VK_UP;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return VK_DOWN;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
      return VK_CTRL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
      return VK_ALT;
    default:
      return 0;
  }
}

}  // namespace

void WaylandBackend::onSeatCapabilities(uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointer, this);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
    wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
    pointerOver_ = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
    wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
    keyboardOn_ = nullptr;
    repeatKey_ = 0;
  }
}

unsigned long WaylandBackend::eventTime(uint32_t time) {
  const long long d = static_cast<long long>(monotonicMs()) - static_cast<long long>(time);
  if (!haveTimeOffset_ || d < timeOffset_) {
    timeOffset_ = d;
    haveTimeOffset_ = true;
  }
  const long long t = static_cast<long long>(time) + timeOffset_;
  return t > 0 ? static_cast<unsigned long>(t) : 1;
}

void WaylandBackend::setCursor(uint32_t serial) {
  if (!pointer_ || !cursorTheme_ || !cursorSurface_) return;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
  if (!cursor) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "default");
  if (!cursor || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (!buffer) return;
  const int scale = std::max(1, outputScale_);
  if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(cursorSurface_, scale);
  wl_pointer_set_cursor(pointer_, serial, cursorSurface_,
                        static_cast<int32_t>(image->hotspot_x) / scale,
                        static_cast<int32_t>(image->hotspot_y) / scale);
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursorSurface_);
}

void WaylandBackend::pushPointer(EventKind kind, Point pt, uint32_t time) {
  Event e;
  e.kind = kind;
  e.pt = pt;
  e.mods = modifiers();
  e.window = pointerOver_ ? pointerOver_->hwnd : 0;
  e.timeMs = time ? eventTime(time) : monotonicMs();
  lastPointer_ = pt;
  // Only the newest of a run of motions counts.
  if (kind == EventKind::Motion && !ready_.empty() && ready_.back().kind == EventKind::Motion)
    ready_.back() = e;
  else
    push(e);
}

void WaylandBackend::onPointerEnter(uint32_t serial, wl_surface* surface, double sx, double sy) {
  lastSerial_ = serial;
  setCursor(serial);
  pointerOver_ = findSurface(surface);
  if (pointerOver_) pushPointer(EventKind::Motion, toScreen(*pointerOver_, sx, sy), 0);
}

void WaylandBackend::onPointerLeave(wl_surface* surface) {
  if (pointerOver_ && pointerOver_->surface == surface) pointerOver_ = nullptr;
  // The compositor's drag took the pointer over: where it is, the data device tells
  // if it is over one of our windows. Until then it is elsewhere, not where the
  // last motion of the press put it (beyond the window, as the grab reports it).
  if (dragSource_ && !dragEnded_ && !dragOver_) pushPointer(EventKind::Motion, kElsewhere, 0);
}

void WaylandBackend::onPointerMotion(uint32_t time, double sx, double sy) {
  if (pointerOver_) pushPointer(EventKind::Motion, toScreen(*pointerOver_, sx, sy), time);
}

void WaylandBackend::onPointerButton(uint32_t serial, uint32_t time, uint32_t button, bool down) {
  lastSerial_ = serial;
  const int b = button == BTN_LEFT ? 1 : button == BTN_RIGHT ? 2 : button == BTN_MIDDLE ? 3 : 0;
  if (!b || !pointerOver_) return;
  if (down) {
    pressSerial_ = serial;
    pressedButton_ = b;
    if (b == 1 && moveOrResize(*pointerOver_, serial)) {
      pressedButton_ = 0;  // the compositor has the pointer until the button goes up
      return;
    }
  } else if (pressedButton_ == b) {
    pressedButton_ = 0;
  }
  pushPointer(down ? EventKind::ButtonDown : EventKind::ButtonUp, lastPointer_, time);
  ready_.back().button = b;
}

// Where the platform draws the decorations itself, a press on its title bar moves the
// window and one on its border resizes it, through the compositor.
bool WaylandBackend::moveOrResize(Surface& s, uint32_t serial) {
  if (s.serverDecorated || !s.toplevel || !seat_ || !s.style.titleBar) return false;
  draw::FrameView v;
  v.cx = s.cx;
  v.cy = s.cy;
  v.decorations = true;
  v.sizeBorder = s.style.sizeBorder;
  const RECTL client = draw::frameClientRect(v);
  const Point o = surfaceOrigin(s);
  const long x = lastPointer_.x - o.x;
  const long y = s.cy - 1 - ((screenSize().y - 1 - lastPointer_.y) - o.y);  // from the bottom
  if (x >= client.xLeft && x < client.xRight && y >= client.yTop &&
      y < client.yTop + draw::titleBarCy()) {
    xdg_toplevel_move(s.toplevel, seat_, serial);
    return true;
  }
  const bool inside = x >= client.xLeft && x < client.xRight && y >= client.yBottom &&
                      y < client.yTop + draw::titleBarCy();
  if (inside || !s.style.sizeBorder) return false;
  uint32_t edges = 0;
  if (y >= client.yTop + draw::titleBarCy()) edges |= XDG_TOPLEVEL_RESIZE_EDGE_TOP;
  if (y < client.yBottom) edges |= XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM;
  if (x < client.xLeft) edges |= XDG_TOPLEVEL_RESIZE_EDGE_LEFT;
  if (x >= client.xRight) edges |= XDG_TOPLEVEL_RESIZE_EDGE_RIGHT;
  if (!edges) return false;
  xdg_toplevel_resize(s.toplevel, seat_, serial, edges);
  return true;
}

void WaylandBackend::onPointerAxis(uint32_t time, uint32_t axis, double value, int discrete) {
  if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || !pointerOver_) return;
  int steps = 0;
  if (discrete) {
    steps = -discrete;        // positive discrete steps go down, towards the user
    axisAccumulated_ = -1e9;  // the smooth values of this notch are not counted again
  } else if (axisAccumulated_ > -1e8) {
    axisAccumulated_ += value;
    steps = -static_cast<int>(axisAccumulated_ / 10);
    axisAccumulated_ -= -steps * 10.0;
  } else {
    axisAccumulated_ = 0;
  }
  if (!steps) return;
  Event e;
  e.kind = EventKind::Wheel;
  e.pt = lastPointer_;
  e.steps = steps;
  e.mods = modifiers();
  e.timeMs = time ? eventTime(time) : monotonicMs();
  push(e);
}

void WaylandBackend::onKeymap(int fd, uint32_t size) {
  // The compositor's keymap is read whole before it is trusted; xkbcommon checks it.
  if (size == 0 || size > 4 * 1024 * 1024) {
    ::close(fd);
    return;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      xkb_, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(map, size);
  if (!keymap) return;
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  xkbState_ = xkb_state_new(keymap_);
}

void WaylandBackend::onKeyboardEnter(uint32_t serial, wl_surface* surface) {
  lastSerial_ = serial;
  // The compositor's focus is the active window (a client cannot take it).
  keyboardOn_ = findSurface(surface);
  if (keyboardOn_) pushWindow(EventKind::Activated, keyboardOn_->hwnd);
}

void WaylandBackend::onKeyboardLeave() {
  keyboardOn_ = nullptr;
  repeatKey_ = 0;
}

unsigned WaylandBackend::modifiers() const {
  if (!xkbState_) return 0;
  unsigned m = 0;
  auto on = [&](const char* name) {
    return xkb_state_mod_name_is_active(xkbState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  if (on(XKB_MOD_NAME_SHIFT)) m |= kShift;
  if (on(XKB_MOD_NAME_CTRL)) m |= kCtrl;
  if (on(XKB_MOD_NAME_ALT)) m |= kAlt;
  return m;
}

void WaylandBackend::onModifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                                 uint32_t group) {
  if (xkbState_) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
}

void WaylandBackend::onRepeatInfo(int32_t rate, int32_t delay) {
  repeatRate_ = std::clamp(rate, 0, 1000);  // 0: no repeat
  repeatDelay_ = std::clamp(delay, 0, 10000);
}

void WaylandBackend::onKey(uint32_t serial, uint32_t time, uint32_t key, bool down) {
  lastSerial_ = serial;
  keyEvent(key, down, time);
  if (!xkbState_) return;
  if (down && repeatRate_ > 0 && xkb_keymap_key_repeats(keymap_, key + 8)) {
    repeatKey_ = key;
    repeatNext_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(repeatDelay_);
  } else if (!down && repeatKey_ == key) {
    repeatKey_ = 0;
  }
}

void WaylandBackend::keyEvent(uint32_t key, bool down, uint32_t time) {
  if (!xkbState_ || !keyboardOn_) return;
  const xkb_keycode_t code = key + 8;  // evdev to xkb
  const xkb_keysym_t ks = xkb_state_key_get_one_sym(xkbState_, code);
  Event e;
  e.kind = down ? EventKind::KeyDown : EventKind::KeyUp;
  e.vk = virtualKey(ks);
  const uint32_t cp = xkb_state_key_get_utf32(xkbState_, code);
  e.ch = cp >= 0x20 && cp != 0x7F && cp <= 0xFF ? cp : 0;
  // With Ctrl, the key's own character (Ctrl+A is 'a' with Ctrl, as on X11).
  if (!e.ch && ks >= 0x20 && ks < 0x7F) e.ch = ks;
  e.mods = modifiers();
  e.window = keyboardOn_->hwnd;
  e.timeMs = time ? eventTime(time) : monotonicMs();
  if (e.vk || e.ch) push(e);
}

int WaylandBackend::repeatWaitMs() const {
  if (!repeatKey_ || !keyboardOn_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        repeatNext_ - std::chrono::steady_clock::now())
                        .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void WaylandBackend::repeatExpire() {
  if (!repeatKey_ || !keyboardOn_ || std::chrono::steady_clock::now() < repeatNext_) return;
  keyEvent(repeatKey_, true, 0);
  repeatNext_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 / repeatRate_);
}

}  // namespace pm::backend::wayland
