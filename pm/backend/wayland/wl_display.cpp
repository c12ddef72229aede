// The connection to the compositor: the globals the back end binds (compositor,
// shared memory, seat, output, data devices, xdg_wm_base and the optional
// decoration, viewport and fractional-scale managers), the output's size and scale
// turned into the platform's screen and resolution, the table of windows, and the
// connection's loss.
//
// The scale is one for the whole platform (its resolution is a desktop setting): the
// output's integer scale at the start, then the fractional scale the compositor
// prefers for our surfaces where it offers one.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client.h"
#include "pm/backend/wayland/wl_backend.h"
#include "pm/backend/wayland/wl_trace.h"
#include "pm/desktop/settings.h"
#include "viewporter-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace pm::backend::wayland {
namespace {

// Sets up the connection and routes the compositor's callbacks to the back end. The listener
// tables are plain C callbacks that get the back end back from their data pointer, so it must
// outlive the proxies. setUp depends on order: one roundtrip lets onGlobal bind what is announced,
// a second brings the first events of those objects, and only then are the objects that need
// several globals made. Later scale events pass through applyScale, which updates the desktop
// settings, then the surfaces, then queues an event. Once lost_ is set, the destructor sends
// nothing more.
WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

const wl_registry_listener kRegistry = {
    [](void* d, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
      self(d)->onGlobal(r, name, interface, version);
    },
    [](void*, wl_registry*, uint32_t) {},
};

// A ping has to be answered with its own serial, or the compositor may treat the program as
// hanging.
const xdg_wm_base_listener kWmBase = {
    [](void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); },
};

const wl_output_listener kOutput = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {},
    [](void* d, wl_output*, uint32_t flags, int32_t cx, int32_t cy, int32_t) {
      // An output may list modes it is not using; only the current one gives the screen size.
      if (flags & WL_OUTPUT_MODE_CURRENT) self(d)->onOutputMode(cx, cy);
    },
    [](void*, wl_output*) {},
    [](void* d, wl_output*, int32_t scale) { self(d)->onOutputScale(scale); },
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
#endif
};

const wl_seat_listener kSeat = {
    [](void* d, wl_seat*, uint32_t caps) { self(d)->onSeatCapabilities(caps); },
    [](void*, wl_seat*, const char*) {},
};

}  // namespace

// Null means no usable compositor. When setUp fails halfway, the unique_ptr runs the destructor,
// which therefore tests each proxy before destroying it.
std::unique_ptr<WaylandBackend> WaylandBackend::open() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  wl_display* display = wl_display_connect(name && *name ? name : nullptr);
  if (!display) return nullptr;
  std::unique_ptr<WaylandBackend> b(new WaylandBackend(display));
  if (!b->setUp()) return nullptr;
  return b;
}

WaylandBackend::WaylandBackend(wl_display* display) : display_(display) {}

bool WaylandBackend::setUp() {
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // When this roundtrip returns, every global present at the start has been announced. Without
  // these three no window can be shown; the others may stay null and are tested where they are
  // used.
  if (wl_display_roundtrip(display_) < 0 || !compositor_ || !shm_ || !wmBase_) return false;
  // The output's mode and scale, the seat's capabilities.
  if (wl_display_roundtrip(display_) < 0) return false;
  // Globals are announced in no fixed order, so this waits until both the manager and the seat are
  // known.
  if (dataManager_ && seat_)
    dataDevice_ = wl_data_device_manager_get_data_device(dataManager_, seat_);
  if (dataDevice_) {
    // Static because libwayland keeps a pointer to the table and does not copy it.
    static const wl_data_device_listener kDevice = {
        [](void* d, wl_data_device*, wl_data_offer* o) { self(d)->onDataOffer(o); },
        [](void* d, wl_data_device*, uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y,
           wl_data_offer* o) {
          self(d)->onDataEnter(serial, s, wl_fixed_to_double(x), wl_fixed_to_double(y), o);
        },
        [](void* d, wl_data_device*) { self(d)->onDataLeave(); },
        [](void* d, wl_data_device*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
          self(d)->onDataMotion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
        [](void* d, wl_data_device*) { self(d)->onDataDrop(); },
        [](void*, wl_data_device*, wl_data_offer* o) {
          traceWayland("wl_data_device.selection: not read");
          if (o) wl_data_offer_destroy(o);  // other programs' clipboards are not read
        },
    };
    wl_data_device_add_listener(dataDevice_, &kDevice, this);
  }
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const char* size = std::getenv("XCURSOR_SIZE");
  int cursorSize = size ? std::atoi(size) : 0;
  // atoi gives 0 for text that is no number, so "abc", -5 and 300 all end up as 24.
  if (cursorSize <= 0 || cursorSize > 256) cursorSize = 24;
  // The images are loaded in buffer pixels: size 24 on an output of scale 2 loads 48-pixel images,
  // and setCursor then divides the hot spot by the same scale.
  cursorTheme_ =
      wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), cursorSize * outputScale_, shm_);
  cursorSurface_ = wl_compositor_create_surface(compositor_);
  readPortalSettings();
  // onOutputScale only stores the scale while there are no windows, so the value from the second
  // roundtrip takes effect here.
  applyScale(outputScale_);
  takeActivationToken();  // only once the back end is sure to be ours
  return true;
}

// Runs once for each announced global and skips unknown ones. A global may not be bound above its
// announced version, and the listeners cover events only up to a certain one, so the lower of the
// two is taken: wl_compositor offered at 6 is bound at 4, offered at 3 it is bound at 3.
void WaylandBackend::onGlobal(wl_registry* r, uint32_t name, const char* interface,
                              uint32_t version) {
  auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
  if (is(wl_compositor_interface)) {
    // Kept because setCursor may set a buffer scale only from version 3 on.
    compositorVersion_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(
        wl_registry_bind(r, name, &wl_compositor_interface, compositorVersion_));
  } else if (is(wl_shm_interface)) {
    shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  } else if (is(wl_seat_interface) && !seat_) {
    seatVersion_ = std::min(version, 5u);
    seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, seatVersion_));
    wl_seat_add_listener(seat_, &kSeat, this);
  } else if (is(wl_output_interface) && !output_) {
    // Only the first output announced sets the size and scale. Its scale event exists from version
    // 2 on.
    output_ = static_cast<wl_output*>(
        wl_registry_bind(r, name, &wl_output_interface, std::min(version, 2u)));
    wl_output_add_listener(output_, &kOutput, this);
  } else if (is(wl_data_device_manager_interface)) {
    dataManager_ = static_cast<wl_data_device_manager*>(
        wl_registry_bind(r, name, &wl_data_device_manager_interface, std::min(version, 3u)));
  } else if (is(xdg_wm_base_interface)) {
    wmBase_ = static_cast<xdg_wm_base*>(
        wl_registry_bind(r, name, &xdg_wm_base_interface, std::min(version, 2u)));
    xdg_wm_base_add_listener(wmBase_, &kWmBase, this);
  } else if (is(zxdg_decoration_manager_v1_interface)) {
    decorationManager_ = static_cast<zxdg_decoration_manager_v1*>(
        wl_registry_bind(r, name, &zxdg_decoration_manager_v1_interface, 1));
  } else if (is(wp_viewporter_interface)) {
    viewporter_ =
        static_cast<wp_viewporter*>(wl_registry_bind(r, name, &wp_viewporter_interface, 1));
  } else if (is(xdg_activation_v1_interface)) {
    activation_ =
        static_cast<xdg_activation_v1*>(wl_registry_bind(r, name, &xdg_activation_v1_interface, 1));
  } else if (is(wp_fractional_scale_manager_v1_interface)) {
    fractionalManager_ = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(r, name, &wp_fractional_scale_manager_v1_interface, 1));
  }
}

// After a loss the proxies are destroyed all the same: libwayland then frees them
// without sending anything.
WaylandBackend::~WaylandBackend() {
  endDrag();
  desktopDone();
  while (!windows_.empty()) destroyTopLevel(windows_.begin()->first);
  // Replies still going out are dropped; a negative from means there is no second descriptor to
  // close.
  for (Outgoing& o : outgoing_) {
    ::close(o.fd);
    if (o.from >= 0) ::close(o.from);
  }
  if (clipboardSource_) wl_data_source_destroy(clipboardSource_);
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (dataDevice_) wl_data_device_destroy(dataDevice_);
  if (dataManager_) wl_data_device_manager_destroy(dataManager_);
  if (decorationManager_) zxdg_decoration_manager_v1_destroy(decorationManager_);
  if (viewporter_) wp_viewporter_destroy(viewporter_);
  if (fractionalManager_) wp_fractional_scale_manager_v1_destroy(fractionalManager_);
  if (activation_) xdg_activation_v1_destroy(activation_);
  // Destroying xdg_wm_base while xdg surfaces made from it still exist is a protocol error, so the
  // windows go first.
  if (wmBase_) xdg_wm_base_destroy(wmBase_);
  if (output_) wl_output_destroy(output_);
  if (seat_) wl_seat_destroy(seat_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  // The destroy requests above are only buffered until this flush.
  if (!lost_) wl_display_flush(display_);
  wl_display_disconnect(display_);
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
}

void WaylandBackend::onOutputMode(int32_t cx, int32_t cy) {
  // An implausible mode is ignored and the previous size stays.
  if (cx > 0 && cy > 0 && cx <= 65536 && cy <= 65536) outputSize_ = {cx, cy};
}

void WaylandBackend::onOutputScale(int32_t scale) {
  if (scale < 1 || scale > 8) return;
  outputScale_ = scale;
  // Once a fractional scale has come, the integer one is still stored for screenSize and the
  // cursor, but no longer sets the platform's scale.
  if (!fractionalSeen_ && !windows_.empty()) applyScale(scale);
}

void WaylandBackend::onPreferredScale(double scale) {
  // Written as a negated range so that NaN is refused too.
  if (!(scale >= 0.5 && scale <= 8)) return;
  fractionalSeen_ = true;
  applyScale(scale);
}

// The resolution follows the scale; windows are drawn anew at their new size.
void WaylandBackend::applyScale(double scale) {
  const bool changed = scale != scale_;
  scale_ = scale;
  desktop::Settings s = desktop::current();
  s.dpi = std::clamp(desktop::kBaseDpi * scale, desktop::kMinDpi, desktop::kMaxDpi);
  bool settings = desktop::set(s);
  // Both are tested because the dpi is clamped: the scale can change while the dpi stays at its
  // limit, and the surfaces still need the new scale.
  if (!changed && !settings) return;
  for (auto& [hwnd, w] : windows_) setSurfaceScale(*w);
  // push only queues the event, so the core sees it after all surfaces have the new scale.
  if (settings && !windows_.empty()) {
    Event e;
    e.kind = EventKind::SettingsChanged;
    push(e);
  }
}

Point WaylandBackend::screenSize() const {
  // The output's logical size in platform pixels.
  const double logicalCx = static_cast<double>(outputSize_.x) / outputScale_;
  // With both scales at 2, a mode of 3840x2160 is 1920x1080 logical and 3840x2160 again in
  // platform pixels.
  const double logicalCy = static_cast<double>(outputSize_.y) / outputScale_;
  return {std::lround(logicalCx * scale_), std::lround(logicalCy * scale_)};
}

// Only the first call acts. wake() ends a wait in progress, so that nextEvent goes on to report
// the loss.
void WaylandBackend::markLost() {
  if (lost_) return;
  lost_ = true;
  wake();
}

// The table keeps ownership; the pointer is good only until the window is destroyed.
Surface* WaylandBackend::find(HWND hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Gives null for surfaces outside the table, such as the cursor's, and for the null surface
// libwayland passes when an event names one already destroyed.
Surface* WaylandBackend::findSurface(wl_surface* surface) const {
  if (!surface) return nullptr;
  for (const auto& [hwnd, s] : windows_)
    if (s->surface == surface) return s.get();
  return nullptr;
}

bool WaylandBackend::serverDecorations(HWND hwnd) const {
  Surface* s = find(hwnd);
  return s && s->serverDecorated;
}

}  // namespace pm::backend::wayland
