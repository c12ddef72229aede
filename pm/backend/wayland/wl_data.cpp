// The seat's data device: the clipboard and the drag.
//
// Clipboard: the viewer's Ctrl+C makes a data source of the text and sets it as the
// selection with the serial of the key that asked for it; the text goes out to a
// program that pastes it through the descriptor it hands over, written from the
// event loop without blocking, and is bounded as on X11.
//
// Drag: a drag the platform starts with a button held (the drag view is shown)
// becomes a drag of the compositor (wl_data_device.start_drag, the drag view's
// images on its icon surface), so that the pointer's positions over each of our
// windows come as the data device's enter and motion, in that window's surface
// coordinates, whichever window it is. They reach the core as pointer motions; over
// another program's window the pointer is elsewhere (topLevelAt says HWND_DESKTOP).
// The drop, a drop elsewhere and a cancelled drag all reach the core as the release
// of the button that started the drag, once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/mman.h>

#include "pm/backend/wayland/wl_backend.h"
#include "pm/backend/wayland/wl_trace.h"
#include "pm/pmwin.h"

namespace pm::backend::wayland {
namespace {


WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

const wl_data_source_listener kSource = {
    [](void* d, wl_data_source* s, const char* mime) { self(d)->onSourceTarget(s, mime); },
    [](void* d, wl_data_source* s, const char* mime, int32_t fd) {
      self(d)->onSourceSend(s, mime, fd);
    },
    [](void* d, wl_data_source* s) { self(d)->onSourceEnded(s, true); },
    [](void* d, wl_data_source* s) { self(d)->onSourceEnded(s, false); },  // drop performed
    [](void* d, wl_data_source* s) { self(d)->onSourceFinished(s); },
    [](void*, wl_data_source*, uint32_t action) {
      traceWayland("wl_data_source.action %u", action);
    },
};

unsigned idOf(void* proxy) { return proxy ? wl_proxy_get_id(static_cast<wl_proxy*>(proxy)) : 0; }

}  // namespace

void WaylandBackend::setClipboard(const std::string& text) {
  if (lost_ || !dataManager_ || !dataDevice_) return;
  clipboard_ = text.substr(0, kMaxClipboardBytes);
  if (clipboardSource_) wl_data_source_destroy(clipboardSource_);
  clipboardSource_ = wl_data_device_manager_create_data_source(dataManager_);
  wl_data_source_add_listener(clipboardSource_, &kSource, this);
  for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT"})
    wl_data_source_offer(clipboardSource_, type);
  wl_data_device_set_selection(dataDevice_, clipboardSource_, lastSerial_);
  wl_display_flush(display_);
}

const char* WaylandBackend::sourceRole(wl_data_source* source) const {
  if (source == clipboardSource_) return "the clipboard";
  if (source == dragSource_) return "our drag";
  if (source == out_.source) return "our dropped drag";
  return "a source gone";
}

void WaylandBackend::onSourceSend(wl_data_source* source, const char* mime, int fd) {
  traceWayland("wl_data_source.send %s fd %d (%s)", mime ? mime : "(none)", fd, sourceRole(source));
  if (source == dragSource_ && mime && std::strcmp(mime, kPeerType) == 0) {
    peerSend(fd);
    return;
  }
  if (source != clipboardSource_ && source == (out_.source ? out_.source : dragSource_)) {
    desktopSend(mime, fd);
    return;
  }
  if (source != clipboardSource_ || outgoing_.size() >= 16) {
    ::close(fd);
    return;
  }
  sendOut(fd, clipboard_, -1, false);
}

void WaylandBackend::onSourceEnded(wl_data_source* source, bool cancelled) {
  traceWayland("wl_data_source.%s (%s)", cancelled ? "cancelled" : "dnd_drop_performed",
               sourceRole(source));
  if (source == clipboardSource_) {
    wl_data_source_destroy(clipboardSource_);
    clipboardSource_ = nullptr;
    return;
  }
  if (source == out_.source) {  // the drop's reader gave up
    desktopDone();
    return;
  }
  if (source != dragSource_) return;
  if (dragEnded_) {  // dropped, and the target gave up before it finished
    if (cancelled && out_.performed) desktopDropOver(2);
    return;
  }
  // Dropped on another program's window, or cancelled: the button's release.
  dragEnded_ = true;
  // A program of this platform takes the drop through the drag manager's link.
  out_.performed = !cancelled && !dragOver_ && out_.offer && !peerTook_;
  Event e;
  e.kind = EventKind::ButtonUp;
  e.button = pressedButton_ ? pressedButton_ : 1;
  e.pt = lastPointer_;
  e.mods = modifiers();
  pressedButton_ = 0;
  push(e);
}

void WaylandBackend::showDragView(std::span<const DragImage> images, long, Point) {
  if (lost_ || !dataDevice_ || dragSource_ || !pressedButton_ || !pointerOver_) return;
  desktopDone();  // a reader of the last drop that has not finished is let go
  dragSource_ = wl_data_device_manager_create_data_source(dataManager_);
  wl_data_source_add_listener(dragSource_, &kSource, this);
  wl_data_source_offer(dragSource_, kPeerType);
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(dragSource_)) >= 3)
    wl_data_source_set_actions(dragSource_, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
  dragEnded_ = false;
  peerTook_ = false;
  startOwed_ = true;  // once the offer is complete (offerToDesktop follows at once)

  // The drag view's images on the icon surface, placed around the pointer (the
  // surface's origin is the pointer's hot spot).
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const DragImage& im : images) {
    x0 = std::min(x0, im.dx - im.cx / 2);
    y0 = std::min(y0, -im.dy - im.cy / 2);
    x1 = std::max(x1, im.dx + im.cx / 2);
    y1 = std::max(y1, -im.dy + im.cy / 2);
  }
  const int scale = std::max(1, static_cast<int>(std::lround(scale_)));
  x0 = (x0 - scale) / scale * scale;
  y0 = (y0 - scale) / scale * scale;
  const long cx = (x1 - x0 + scale) / scale * scale, cy = (y1 - y0 + scale) / scale * scale;
  if (!images.empty() && cx > 0 && cy > 0 && cx <= 4096 && cy <= 4096) {
    dragIconBuffer_ = std::make_unique<ShmBuffer>();
    ShmBuffer& b = *dragIconBuffer_;
    b.cx = static_cast<int>(cx);
    b.cy = static_cast<int>(cy);
    b.bytes = static_cast<size_t>(cx) * cy * 4;
    int fd = memfd_create("pm-wayland-drag", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(b.bytes)) == 0) {
      void* data = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (data != MAP_FAILED) {
        b.data = data;
        cairo_surface_t* target = cairo_image_surface_create_for_data(
            static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32, b.cx, b.cy, b.cx * 4);
        cairo_t* cr = cairo_create(target);
        for (const DragImage& im : images) {
          if (!im.pixels) continue;
          cairo_surface_t* src = cairo_image_surface_create(
              CAIRO_FORMAT_ARGB32, static_cast<int>(im.pixels.cx), static_cast<int>(im.pixels.cy));
          auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(src));
          const int stride = cairo_image_surface_get_stride(src) / 4;
          for (long y = 0; y < im.pixels.cy; ++y)
            for (long x = 0; x < im.pixels.cx; ++x) {
              const uint32_t p = im.pixels.argb[y * im.pixels.cx + x];
              const uint32_t a = p >> 24;
              auto pre = [&](int shift) { return ((p >> shift & 0xFF) * a / 255) << shift; };
              px[y * stride + x] = a << 24 | pre(16) | pre(8) | pre(0);
            }
          cairo_surface_mark_dirty(src);
          cairo_save(cr);
          cairo_translate(cr, static_cast<double>(im.dx - im.cx / 2 - x0),
                          static_cast<double>(-im.dy - im.cy / 2 - y0));
          cairo_scale(cr, static_cast<double>(im.cx) / im.pixels.cx,
                      static_cast<double>(im.cy) / im.pixels.cy);
          cairo_set_source_surface(cr, src, 0, 0);
          cairo_paint(cr);
          cairo_restore(cr);
          cairo_surface_destroy(src);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(target);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(b.bytes));
        b.buffer = wl_shm_pool_create_buffer(pool, 0, b.cx, b.cy, b.cx * 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        dragIcon_ = wl_compositor_create_surface(compositor_);
        if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(dragIcon_, scale);
        wl_surface_attach(dragIcon_, b.buffer, static_cast<int32_t>(x0 / scale),
                          static_cast<int32_t>(y0 / scale));
        wl_surface_damage(dragIcon_, 0, 0, INT32_MAX, INT32_MAX);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  dragOrigin_ = pointerOver_->surface;
}

// The compositor's drag starts before the back end next waits for events.
void WaylandBackend::startDrag() {
  startOwed_ = false;
  if (!dragSource_ || lost_) return;
  wl_data_device_start_drag(dataDevice_, dragSource_, dragOrigin_, dragIcon_, pressSerial_);
  if (dragIcon_) wl_surface_commit(dragIcon_);
  wl_display_flush(display_);
}

void WaylandBackend::acceptOwnDrag(bool accept) {
  if (lost_ || !dragSource_ || !dragOffer_ || !dragOver_) return;
  wl_data_offer_accept(dragOffer_, dragEnterSerial_, accept ? kPeerType : nullptr);
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(dragOffer_)) >= 3)
    wl_data_offer_set_actions(dragOffer_, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY,
                              WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
  wl_display_flush(display_);
}

// The compositor's pointer over our windows shows the no-drop sign where the core
// refuses the drop; the release there still reaches the core.
void WaylandBackend::moveDragView(Point, bool dropAllowed) { acceptOwnDrag(dropAllowed); }

void WaylandBackend::hideDragView() { endDrag(); }

void WaylandBackend::ungrabPointer() { endDrag(); }

void WaylandBackend::endDrag() {
  if (!in_.active) {  // another program's drag is not ours to end
    if (dragOffer_) wl_data_offer_destroy(dragOffer_);
    dragOffer_ = nullptr;
    dragOver_ = nullptr;
  }
  startOwed_ = false;
  if (!dragSource_) return;
  // A drop on another program's window keeps the source until that program has read.
  if (out_.performed && !out_.finished && !out_.source)
    out_.source = dragSource_;
  else
    wl_data_source_destroy(dragSource_);  // cancels the compositor's drag if it still runs
  if (dragIcon_) wl_surface_destroy(dragIcon_);
  if (dragIconBuffer_ && dragIconBuffer_->buffer) wl_buffer_destroy(dragIconBuffer_->buffer);
  if (!lost_) wl_display_flush(display_);
  if (dragIconBuffer_ && dragIconBuffer_->data)
    munmap(dragIconBuffer_->data, dragIconBuffer_->bytes);
  dragIconBuffer_.reset();
  dragSource_ = nullptr;
  dragIcon_ = nullptr;
  dragEnded_ = false;
}

// The types an offer comes in are told right after it is introduced, before the
// enter that names it.
void WaylandBackend::onDataOffer(wl_data_offer* offer) {
  static const wl_data_offer_listener kOffer = {
      [](void* d, wl_data_offer* o, const char* mime) { self(d)->onOfferType(o, mime); },
      [](void*, wl_data_offer* o, uint32_t actions) {
        traceWayland("wl_data_offer.source_actions %u: %u", idOf(o), actions);
      },
      [](void*, wl_data_offer* o, uint32_t action) {
        traceWayland("wl_data_offer.action %u: %u", idOf(o), action);
      },
  };
  traceWayland("wl_data_device.data_offer %u", idOf(offer));
  typesOf_ = offer;
  offeredTypes_.clear();
  if (offer) wl_data_offer_add_listener(offer, &kOffer, this);
}

void WaylandBackend::onOfferType(wl_data_offer* offer, const char* mime) {
  traceWayland("wl_data_offer.offer %u: %s", idOf(offer), mime ? mime : "(none)");
  if (offer == typesOf_ && mime && offeredTypes_.size() < 64 && std::strlen(mime) < 256)
    offeredTypes_.emplace_back(mime);
}

void WaylandBackend::onDataEnter(uint32_t serial, wl_surface* surface, double sx, double sy,
                                 wl_data_offer* offer) {
  const Surface* on = findSurface(surface);
  traceWayland("wl_data_device.enter serial %u window %lu at %.1f,%.1f offer %u: %s", serial,
               on ? static_cast<unsigned long>(on->hwnd) : 0UL, sx, sy, idOf(offer),
               dragSource_ ? "our drag" : "another program's drag");
  if (in_.active) foreignReset(true);
  if (dragOffer_) wl_data_offer_destroy(dragOffer_);
  dragOffer_ = offer;
  dragEnterSerial_ = serial;
  dragOver_ = findSurface(surface);
  if (!dragOver_) return;
  if (!dragSource_) {
    // Another program's drag.
    if (offer) wl_data_offer_accept(offer, serial, nullptr);
    lastPointer_ = toScreen(*dragOver_, sx, sy);
    foreignEnter(lastPointer_);
    return;
  }
  // Taken at once: the compositor ends a drag that no window has taken when the
  // button goes up, whether or not the core has seen the positions before. Whether
  // the window takes the drop is the core's to decide at the release.
  acceptOwnDrag(true);
  pointerOver_ = dragOver_;
  pushPointer(EventKind::Motion, toScreen(*dragOver_, sx, sy), 0);
}

void WaylandBackend::onDataLeave() {
  traceWayland("wl_data_device.leave");
  if (in_.active) {
    if (!in_.dropped) foreignLeave();
    return;
  }
  if (dragOffer_) wl_data_offer_destroy(dragOffer_);
  dragOffer_ = nullptr;
  const bool ours = dragOver_ != nullptr;
  dragOver_ = nullptr;
  if (!dragSource_ || dragEnded_ || !ours) return;
  pointerOver_ = nullptr;
  pushPointer(EventKind::Motion, kElsewhere, 0);
}

void WaylandBackend::onDataMotion(uint32_t time, double sx, double sy) {
  traceWayland("wl_data_device.motion time %u at %.1f,%.1f", time, sx, sy);
  if (in_.active && dragOver_) {
    lastPointer_ = in_.at = toScreen(*dragOver_, sx, sy);
    if (in_.owed || !in_.listed)
      in_.moved = in_.listed;
    else
      foreignReport();
    return;
  }
  if (!dragSource_ || !dragOver_) return;
  pointerOver_ = dragOver_;
  pushPointer(EventKind::Motion, toScreen(*dragOver_, sx, sy), time);
}

void WaylandBackend::onDataDrop() {
  traceWayland("wl_data_device.drop");
  if (in_.active) {
    // Taken only where the last answer took it; the drag manager ends it (a drag of
    // a program of this platform, whose drop goes through the drag manager's link,
    // whatever the last answer).
    if (in_.reported && dragOver_ && (in_.peer || (in_.accepted && !in_.owed))) {
      in_.dropped = true;
      Event e;
      e.kind = EventKind::DesktopDragDrop;
      e.window = dragOver_->hwnd;
      e.pt = in_.at;
      push(e);
    } else {
      foreignLeave();
    }
    return;
  }
  if (!dragSource_ || !dragOver_ || dragEnded_) return;
  dragEnded_ = true;
  pointerOver_ = dragOver_;
  pushPointer(EventKind::ButtonUp, lastPointer_, 0);
  ready_.back().button = pressedButton_ ? pressedButton_ : 1;
  pressedButton_ = 0;
}

HWND WaylandBackend::topLevelAt(Point pt) const {
  if (pt.x != lastPointer_.x || pt.y != lastPointer_.y) return 0;
  // A drag's positions come from the pointer until the compositor's drag takes
  // them over; off our windows, another program's window lies there.
  if (Surface* over = dragOver_ ? dragOver_ : pointerOver_) return over->hwnd;
  return dragSource_ ? HWND_DESKTOP : 0;
}

}  // namespace pm::backend::wayland
