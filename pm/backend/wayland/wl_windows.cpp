// The xdg_toplevel windows that mirror the platform's top-level windows: their role
// objects, titles, app id, size limits, parent (message boxes), minimizing,
// maximizing, the compositor's sizes and close requests, and the decorations.
//
// A window gets its role at creation and commits once without a buffer, so the
// decoration mode the compositor chooses is known before the core lays out the
// frame. Hiding a window gives up the role (an unmapped toplevel must begin again
// with a commit without buffer); showing it makes a new one.
#include <errno.h>

#include <algorithm>
#include <cmath>

#include "fractional-scale-v1-client.h"
#include "pm/backend/wayland/wl_backend.h"
#include "pm/desktop/settings.h"
#include "pm/draw/controls.h"
#include "viewporter-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace pm::backend::wayland {
namespace {

Surface& of(void* data) { return *static_cast<Surface*>(data); }
WaylandBackend* backendOf(wl_proxy* p) {
  return static_cast<WaylandBackend*>(wl_proxy_get_user_data(p));
}

// The listeners carry the surface; the back end is found through the surface's
// wl_surface, whose user data it is.
WaylandBackend* owner(const Surface& s) {
  return backendOf(reinterpret_cast<wl_proxy*>(s.surface));
}

const xdg_surface_listener kXdgSurface = {
    [](void* d, xdg_surface*, uint32_t serial) { owner(of(d))->onSurfaceConfigure(of(d), serial); },
};

const xdg_toplevel_listener kToplevel = {
    [](void* d, xdg_toplevel*, int32_t cx, int32_t cy, wl_array*) {
      owner(of(d))->onToplevelConfigure(of(d), cx, cy);
    },
    [](void* d, xdg_toplevel*) { owner(of(d))->onClose(of(d)); },
#ifdef XDG_TOPLEVEL_CONFIGURE_BOUNDS_SINCE_VERSION
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
#endif
#ifdef XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION
    [](void*, xdg_toplevel*, wl_array*) {},
#endif
};

const zxdg_toplevel_decoration_v1_listener kDecoration = {
    [](void* d, zxdg_toplevel_decoration_v1*, uint32_t mode) {
      owner(of(d))->onDecorationMode(of(d), mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    },
};

const wp_fractional_scale_v1_listener kFractional = {
    [](void* d, wp_fractional_scale_v1*, uint32_t scale120) {
      owner(of(d))->onPreferredScale(scale120 / 120.0);
    },
};

// The program's desktop entry's name (the build's PM_APP_ID), so that the
// compositor shows that entry's icon and name; else the program's own name.
const char* appId() {
#ifdef PM_APP_ID
  return PM_APP_ID;
#else
  return program_invocation_short_name && *program_invocation_short_name
             ? program_invocation_short_name
             : "pm";
#endif
}

}  // namespace

void WaylandBackend::createTopLevel(HWND hwnd, const NativeStyle& style) {
  if (lost_ || find(hwnd)) return;
  auto s = std::make_unique<Surface>();
  s->hwnd = hwnd;
  s->style = style;
  s->style.icons.clear();  // the desktop entry names the icon on Wayland
  s->surface = wl_compositor_create_surface(compositor_);
  wl_surface_set_user_data(s->surface, this);
  if (viewporter_) s->viewport = wp_viewporter_get_viewport(viewporter_, s->surface);
  if (fractionalManager_) {
    s->fractional =
        wp_fractional_scale_manager_v1_get_fractional_scale(fractionalManager_, s->surface);
    wp_fractional_scale_v1_add_listener(s->fractional, &kFractional, s.get());
  }
  Surface& made = *s;
  windows_[hwnd] = std::move(s);
  makeRole(made);
}

void WaylandBackend::makeRole(Surface& s) {
  s.configured = false;
  s.xsurface = xdg_wm_base_get_xdg_surface(wmBase_, s.surface);
  xdg_surface_add_listener(s.xsurface, &kXdgSurface, &s);
  s.toplevel = xdg_surface_get_toplevel(s.xsurface);
  xdg_toplevel_add_listener(s.toplevel, &kToplevel, &s);
  xdg_toplevel_set_app_id(s.toplevel, appId());
  if (const Surface* parent = find(s.style.transientFor); parent && parent->toplevel)
    xdg_toplevel_set_parent(s.toplevel, parent->toplevel);
  if (decorationManager_) {
    s.decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(decorationManager_, s.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(s.decoration, &kDecoration, &s);
    zxdg_toplevel_decoration_v1_set_mode(s.decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  applySizeHints(s);
  wl_surface_attach(s.surface, nullptr, 0, 0);
  wl_surface_commit(s.surface);
  // The first configure tells the decorations (and may tell a size); bounded, for a
  // compositor that is slow to answer.
  for (int i = 0; i < 4 && !s.configured && !lost_; ++i)
    if (wl_display_roundtrip(display_) < 0) markLost();
}

void WaylandBackend::dropRole(Surface& s) {
  if (s.decoration) zxdg_toplevel_decoration_v1_destroy(s.decoration);
  if (s.toplevel) xdg_toplevel_destroy(s.toplevel);
  if (s.xsurface) xdg_surface_destroy(s.xsurface);
  s.decoration = nullptr;
  s.toplevel = nullptr;
  s.xsurface = nullptr;
  s.configured = false;
}

void WaylandBackend::destroyTopLevel(HWND hwnd) {
  Surface* s = find(hwnd);
  if (!s) return;
  if (pointerOver_ == s) pointerOver_ = nullptr;
  if (keyboardOn_ == s) keyboardOn_ = nullptr;
  if (dragOver_ == s) dragOver_ = nullptr;
  releaseBuffers(*s);
  if (s->frame) wl_callback_destroy(s->frame);
  dropRole(*s);
  if (s->fractional) wp_fractional_scale_v1_destroy(s->fractional);
  if (s->viewport) wp_viewport_destroy(s->viewport);
  wl_surface_destroy(s->surface);
  if (!lost_) wl_display_flush(display_);
  windows_.erase(hwnd);
}

void WaylandBackend::setTitle(HWND hwnd, const std::string& title) {
  Surface* s = find(hwnd);
  if (!s || lost_ || !s->toplevel) return;
  s->title = title;  // kept for a role made again
  xdg_toplevel_set_title(s->toplevel, title.c_str());
  wl_display_flush(display_);
}

long WaylandBackend::logical(long px) const {
  return std::max(1L, std::lround(static_cast<double>(px) / scale_));
}

void WaylandBackend::applySizeHints(Surface& s) {
  if (!s.toplevel) return;
  if (!s.title.empty()) xdg_toplevel_set_title(s.toplevel, s.title.c_str());
  if (!s.style.sizeBorder) {
    xdg_toplevel_set_min_size(s.toplevel, logical(s.cx), logical(s.cy));
    xdg_toplevel_set_max_size(s.toplevel, logical(s.cx), logical(s.cy));
  } else if (s.style.minCx > 0 || s.style.minCy > 0) {
    const long titleCx = draw::titleBarWidth(s.title);
    const Point screen = screenSize();
    xdg_toplevel_set_min_size(s.toplevel,
                              logical(std::min(std::max(s.style.minCx, titleCx), screen.x / 2)),
                              logical(std::min(s.style.minCy, screen.y / 2)));
  }
}

// The compositor draws no border on this estimate's behalf: with its decorations the
// outer rectangle holds a title bar and a border of about the platform's own sizes,
// and the buffer is what lies inside.
Insets WaylandBackend::frameInsets(HWND hwnd) const {
  Surface* s = find(hwnd);
  if (!s || !s->serverDecorated) return {};
  const long border = desktop::px(1);
  return {border, border, s->style.titleBar ? draw::titleBarCy() : border, border};
}

Point WaylandBackend::surfaceOrigin(const Surface& s) const {
  const Insets in = frameInsets(s.hwnd);
  return {s.outer.x + in.left, screenSize().y - (s.outer.y + s.outer.cy) + in.top};
}

Point WaylandBackend::toScreen(const Surface& s, double sx, double sy) const {
  const Point o = surfaceOrigin(s);
  const long x = o.x + std::lround(std::floor(sx * scale_));
  const long top = o.y + std::lround(std::floor(sy * scale_));
  return {x, screenSize().y - 1 - top};
}

void WaylandBackend::sizeToOuter(Surface& s) {
  const Insets in = frameInsets(s.hwnd);
  s.cx = std::max(1L, s.outer.cx - in.left - in.right);
  s.cy = std::max(1L, s.outer.cy - in.top - in.bottom);
  resizeBack(s);
}

void WaylandBackend::place(HWND hwnd, const Rect& outer) {
  Surface* s = find(hwnd);
  if (!s) return;
  const bool sized = outer.cx != s->outer.cx || outer.cy != s->outer.cy;
  s->outer = outer;
  if (lost_) return;
  sizeToOuter(*s);
  if (sized && !s->style.sizeBorder) applySizeHints(*s);
}

void WaylandBackend::show(HWND hwnd, bool visible) {
  Surface* s = find(hwnd);
  if (!s || s->visible == visible || lost_) return;
  s->visible = visible;
  if (visible) {
    if (!s->toplevel) makeRole(*s);
    sizeToOuter(*s);
    if (s->backValid)
      commit(*s);
    else
      pushWindow(EventKind::Exposed, hwnd);
  } else {
    if (pointerOver_ == s) pointerOver_ = nullptr;
    if (s->frame) wl_callback_destroy(s->frame);  // an unmapped surface gets no frames
    s->frame = nullptr;
    wl_surface_attach(s->surface, nullptr, 0, 0);
    wl_surface_commit(s->surface);
    dropRole(*s);
    for (auto& b : s->buffers) b->busy = false;  // an unmapped surface holds none
  }
  wl_display_flush(display_);
}

void WaylandBackend::minimize(HWND hwnd) {
  if (Surface* s = find(hwnd); s && s->toplevel && !lost_) {
    xdg_toplevel_set_minimized(s->toplevel);
    wl_display_flush(display_);
  }
}

void WaylandBackend::maximize(HWND hwnd, bool on) {
  if (Surface* s = find(hwnd); s && s->toplevel && !lost_) {
    if (on)
      xdg_toplevel_set_maximized(s->toplevel);
    else
      xdg_toplevel_unset_maximized(s->toplevel);
    wl_display_flush(display_);
  }
}

void WaylandBackend::onDecorationMode(Surface& s, bool serverSide) {
  s.serverDecorated = serverSide;
}

// A size from the compositor (0: ours to choose) becomes the window's new outer
// rectangle, its top left corner staying where the platform put it as far as the
// screen allows.
void WaylandBackend::onToplevelConfigure(Surface& s, int32_t cx, int32_t cy) {
  if (cx <= 0 || cy <= 0 || cx > 65536 || cy > 65536) return;
  const Insets in = frameInsets(s.hwnd);
  const long bcx = std::lround(cx * scale_), bcy = std::lround(cy * scale_);
  if (bcx == s.cx && bcy == s.cy) return;
  Rect outer = s.outer;
  outer.cx = bcx + in.left + in.right;
  outer.cy = bcy + in.top + in.bottom;
  outer.y = s.outer.y + s.outer.cy - outer.cy;
  // Kept on the screen where it fits (a tiling compositor gives the screen's height).
  const Point screen = screenSize();
  if (outer.cx <= screen.x) outer.x = std::clamp(outer.x, 0L, screen.x - outer.cx);
  if (outer.cy <= screen.y) outer.y = std::clamp(outer.y, 0L, screen.y - outer.cy);
  s.outer = outer;
  sizeToOuter(s);
  Event e;
  e.kind = EventKind::Configured;
  e.window = s.hwnd;
  e.rect = outer;
  push(e);
}

void WaylandBackend::onSurfaceConfigure(Surface& s, uint32_t serial) {
  xdg_surface_ack_configure(s.xsurface, serial);
  const bool first = !s.configured;
  s.configured = true;
  if (first && s.visible && s.backValid) commit(s);
}

void WaylandBackend::onClose(Surface& s) { pushWindow(EventKind::CloseRequest, s.hwnd); }

}  // namespace pm::backend::wayland
