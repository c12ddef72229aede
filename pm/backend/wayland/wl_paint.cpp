// Painting of the windows: a back image per window of its buffer size, handed to the
// core as a cairo context for a paint pass; at its end the image is copied into a
// shared-memory buffer the compositor does not hold, and that buffer is committed
// with the painted part as damage (wl_surface.damage_buffer). A frame callback paces
// the commits; a picture painted while one is outstanding is committed when it comes.
//
// The buffer holds platform pixels. A viewport maps it onto the surface's logical
// size (any scale, fractional ones included); without a viewporter the integer
// buffer scale does, the buffer rounded up to a multiple of it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pm/backend/wayland/wl_backend.h"
#include "viewporter-client.h"

namespace pm::backend::wayland {
namespace {

const wl_buffer_listener kBuffer = {
    [](void* d, wl_buffer* b) { static_cast<WaylandBackend*>(d)->onBufferRelease(b); },
};

const wl_callback_listener kFrame = {
    [](void* d, wl_callback* cb, uint32_t) {
      auto* s = static_cast<Surface*>(d);
      auto* b = static_cast<WaylandBackend*>(
          wl_proxy_get_user_data(reinterpret_cast<wl_proxy*>(s->surface)));
      wl_callback_destroy(cb);
      s->frame = nullptr;
      b->onFrameDone(*s);
    },
};

void unmap(ShmBuffer& b) {
  if (b.data) munmap(b.data, b.bytes);
  b.data = nullptr;
}

}  // namespace

void WaylandBackend::resizeBack(Surface& s) {
  if (s.back && cairo_image_surface_get_width(s.back) == s.cx &&
      cairo_image_surface_get_height(s.back) == s.cy)
    return;
  if (s.paint) {
    cairo_destroy(s.paint);
    s.paint = nullptr;
  }
  if (s.back) cairo_surface_destroy(s.back);
  s.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(s.cx),
                                      static_cast<int>(s.cy));
  s.backValid = false;
  pushWindow(EventKind::Exposed, s.hwnd);
}

void* WaylandBackend::beginPaint(HWND hwnd) {
  Surface* s = find(hwnd);
  if (!s || !s->back || lost_) return nullptr;
  if (s->paint) cairo_destroy(s->paint);
  s->paint = cairo_create(s->back);
  const Insets in = frameInsets(hwnd);
  cairo_translate(s->paint, static_cast<double>(-in.left), static_cast<double>(-in.top));
  return s->paint;
}

void WaylandBackend::endPaint(HWND hwnd, std::span<const Rect> changed) {
  Surface* s = find(hwnd);
  if (!s || !s->paint) return;
  cairo_destroy(s->paint);
  s->paint = nullptr;
  const Insets in = frameInsets(hwnd);
  // The buffer's damage is the bounding box of what was painted since the last
  // commit: one rectangle, which is what a frame callback's pace needs.
  auto add = [&](const Rect& part) {
    if (!s->damaged) {
      s->damage = part;
      s->damaged = true;
      return;
    }
    const long x0 = std::min(s->damage.x, part.x), y0 = std::min(s->damage.y, part.y);
    const long x1 = std::max(s->damage.x + s->damage.cx, part.x + part.cx);
    const long y1 = std::max(s->damage.y + s->damage.cy, part.y + part.cy);
    s->damage = {x0, y0, x1 - x0, y1 - y0};
  };
  if (!s->backValid) {
    add({0, 0, s->cx, s->cy});
  } else {
    for (const Rect& r : changed) add({r.x - in.left, r.y - in.top, r.cx, r.cy});
  }
  s->backValid = true;
  if (s->damaged) commit(*s);
}

ShmBuffer* WaylandBackend::freeBuffer(Surface& s) {
  int scale = viewporter_ ? 1 : std::max(1, static_cast<int>(std::lround(scale_)));
  const int cx = static_cast<int>((s.cx + scale - 1) / scale * scale);
  const int cy = static_cast<int>((s.cy + scale - 1) / scale * scale);
  // Buffers of another size go once the compositor lets go of them.
  std::erase_if(s.buffers, [&](const std::unique_ptr<ShmBuffer>& b) {
    if (b->busy || (b->cx == cx && b->cy == cy)) return false;
    wl_buffer_destroy(b->buffer);
    unmap(*b);
    return true;
  });
  for (auto& b : s.buffers)
    if (!b->busy && b->cx == cx && b->cy == cy) return b.get();
  if (s.buffers.size() >= 4) return nullptr;
  auto b = std::make_unique<ShmBuffer>();
  b->cx = cx;
  b->cy = cy;
  const int stride = cx * 4;
  b->bytes = static_cast<size_t>(stride) * cy;
  int fd = memfd_create("pm-wayland-buffer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(b->bytes)) != 0) {
    ::close(fd);
    return nullptr;
  }
  b->data = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (b->data == MAP_FAILED) {
    b->data = nullptr;
    ::close(fd);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(b->bytes));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, cx, cy, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  ::close(fd);
  wl_buffer_add_listener(b->buffer, &kBuffer, this);
  s.buffers.push_back(std::move(b));
  return s.buffers.back().get();
}

void WaylandBackend::setSurfaceScale(Surface& s) {
  if (lost_) return;
  if (s.viewport) {
    wl_surface_set_buffer_scale(s.surface, 1);
    wp_viewport_set_destination(s.viewport, static_cast<int32_t>(logical(s.cx)),
                                static_cast<int32_t>(logical(s.cy)));
  } else if (compositorVersion_ >= 3) {
    wl_surface_set_buffer_scale(s.surface, std::max(1, static_cast<int>(std::lround(scale_))));
  }
}

void WaylandBackend::commit(Surface& s) {
  if (lost_ || !s.visible || !s.configured || !s.backValid) return;
  if (s.frame) {
    s.commitOwed = true;
    return;
  }
  ShmBuffer* b = freeBuffer(s);
  if (!b) {
    s.commitOwed = true;  // every buffer is held: the next release brings it
    return;
  }
  s.commitOwed = false;
  cairo_surface_flush(s.back);
  const unsigned char* src = cairo_image_surface_get_data(s.back);
  const int srcStride = cairo_image_surface_get_stride(s.back);
  auto* dst = static_cast<unsigned char*>(b->data);
  const size_t row = static_cast<size_t>(std::min<long>(s.cx, b->cx)) * 4;
  for (long y = 0; y < std::min<long>(s.cy, b->cy); ++y)
    std::memcpy(dst + y * b->cx * 4, src + y * srcStride, row);
  setSurfaceScale(s);
  wl_surface_attach(s.surface, b->buffer, 0, 0);
  if (compositorVersion_ >= 4 && s.damaged) {
    wl_surface_damage_buffer(s.surface, static_cast<int32_t>(s.damage.x),
                             static_cast<int32_t>(s.damage.y), static_cast<int32_t>(s.damage.cx),
                             static_cast<int32_t>(s.damage.cy));
  } else {
    wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
  }
  s.damaged = false;
  s.frame = wl_surface_frame(s.surface);
  wl_callback_add_listener(s.frame, &kFrame, &s);
  b->busy = true;
  wl_surface_commit(s.surface);
  activateOnce(s);
  wl_display_flush(display_);
}

void WaylandBackend::onFrameDone(Surface& s) {
  if (s.commitOwed) commit(s);
}

void WaylandBackend::onBufferRelease(wl_buffer* buffer) {
  for (auto& [hwnd, s] : windows_) {
    for (auto& b : s->buffers) {
      if (b->buffer != buffer) continue;
      b->busy = false;
      if (s->commitOwed && !s->frame) commit(*s);
      return;
    }
  }
}

void WaylandBackend::releaseBuffers(Surface& s) {
  if (s.paint) cairo_destroy(s.paint);
  if (s.back) cairo_surface_destroy(s.back);
  s.paint = nullptr;
  s.back = nullptr;
  for (auto& b : s.buffers) {
    wl_buffer_destroy(b->buffer);
    unmap(*b);
  }
  s.buffers.clear();
}

void WaylandBackend::flush() {
  if (!lost_) wl_display_flush(display_);
}

}  // namespace pm::backend::wayland
