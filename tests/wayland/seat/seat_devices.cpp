// A pointer and a keyboard for the seat of a headless compositor, which has no input
// devices of its own: a client of the virtual pointer and virtual keyboard protocols
// that the tests drive through its standard input, one command a line, each answered
// "ok" once the compositor has handled it (a round trip), "error" otherwise:
//
//   move X Y        the pointer to X Y (logical coordinates from the upper left)
//   press N         button N down (1 left, 2 middle, 3 right); release N up
//   key NAME        a press and release of the key with that xkb name ("F3"), or of
//                   several held together ("Control_L+c")
//
// Usage: seat_devices CX CY, the output's logical size.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "virtual-keyboard-client.h"
#include "virtual-pointer-client.h"

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* pointers = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;

const wl_registry_listener kRegistry = {
    [](void*, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
      if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
      else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
      else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    },
    [](void*, wl_registry*, uint32_t) {},
};

uint32_t now() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const uint32_t cx = static_cast<uint32_t>(std::atoi(argv[1]));
  const uint32_t cy = static_cast<uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!seat || !pointers || !keyboards) return 1;
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);

  // A US keymap of the default rules.
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return 1;
  xkb_state* state = xkb_state_new(keymap);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const size_t size = std::strlen(text) + 1;
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return 1;
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
  close(fd);
  free(text);
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    bool ok = true;
    if (what == "move") {
      double x = 0, y = 0;
      in >> x >> y;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), static_cast<uint32_t>(x),
                                              static_cast<uint32_t>(y), cx, cy);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (what == "press" || what == "release") {
      int n = 0;
      in >> n;
      const uint32_t button = n == 1 ? BTN_LEFT : n == 2 ? BTN_MIDDLE : BTN_RIGHT;
      zwlr_virtual_pointer_v1_button(
          pointer, now(), button,
          what == "press" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (what == "key") {
      // NAME or NAME+NAME...: pressed in order, released the other way round (the
      // compositor follows the modifiers from the keys).
      std::string names;
      in >> names;
      std::vector<xkb_keycode_t> codes;
      std::stringstream list(names);
      for (std::string name; std::getline(list, name, '+');) {
        const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        xkb_keycode_t found = 0;
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap);
             k <= xkb_keymap_max_keycode(keymap) && !found; ++k) {
          const xkb_keysym_t* syms = nullptr;
          if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) > 0 && syms[0] == sym)
            found = k;
        }
        ok = ok && found != 0;
        codes.push_back(found);
      }
      // Each key with the modifiers it leaves, which a virtual keyboard tells itself.
      auto send = [&](xkb_keycode_t k, bool down) {
        zwp_virtual_keyboard_v1_key(
            keyboard, now(), k - 8,
            down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state, k, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
      };
      if (ok) {
        for (xkb_keycode_t k : codes) send(k, true);
        for (auto k = codes.rbegin(); k != codes.rend(); ++k) send(*k, false);
      }
    } else {
      ok = false;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << (ok ? "ok" : "error") << std::endl;
  }
  xkb_state_unref(state);
  xkb_keymap_unref(keymap);
  xkb_context_unref(ctx);
  wl_display_disconnect(display);
  return 0;
}
