// Painting of the native windows: a back buffer per window of its X size, handed to
// the core as a cairo context for a paint pass; the part a pass painted is copied to
// the screen at its end, the whole buffer on every expose.
//
// Where the server shares memory with us (MIT-SHM, a local server) and its pixels are
// laid out as cairo's, the buffer lies in a shared segment and a part of it reaches
// the window with XShmPutImage: the server copies the pixels itself, nothing goes
// through the socket. Otherwise a part goes by XPutImage, and on a screen of another
// layout the whole buffer through cairo.
#include <cairo-xlib.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <memory>

#include "pm/backend/x11/x11_backend.h"
#include "pm/base/page_maker.h"

// After Xlib, which it needs.
#include <X11/extensions/XShm.h>

namespace pm::backend::x11 {

struct SharedImage {
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
};

namespace {

bool attachFailed = false;
int noteAttachError(Display*, XErrorEvent*) {
  attachFailed = true;
  return 0;
}

}  // namespace

// 32-bit words holding 0x00RRGGBB in the machine's byte order: what cairo's RGB24
// buffer holds and what a 24-bit true-colour screen takes.
bool X11Backend::sameLayout() const {
  const Visual* visual = DefaultVisual(dpy_, screen_);
  return DefaultDepth(dpy_, screen_) == 24 && visual->red_mask == 0xFF0000 &&
         visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

cairo_surface_t* X11Backend::sharedBuffer(NativeWindow& w) {
  if (lost_) return nullptr;
  if (sharedOffered_ < 0) sharedOffered_ = XShmQueryExtension(dpy_) && sameLayout();
  if (!sharedOffered_) return nullptr;
  auto shared = std::make_unique<SharedImage>();
  XImage* image =
      XShmCreateImage(dpy_, DefaultVisual(dpy_, screen_), 24, ZPixmap, nullptr, &shared->segment,
                      static_cast<unsigned>(w.cx), static_cast<unsigned>(w.cy));
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, static_cast<int>(w.cx));
  if (!image) return nullptr;
  if (image->bits_per_pixel != 32 || image->bytes_per_line != stride) {
    XDestroyImage(image);
    return nullptr;
  }
  const unsigned one = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&one) ? LSBFirst : MSBFirst;
  shared->image = image;
  shared->segment.shmid = shmget(
      IPC_PRIVATE, static_cast<size_t>(stride) * static_cast<size_t>(w.cy), IPC_CREAT | 0600);
  if (shared->segment.shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  shared->segment.shmaddr = image->data =
      static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
  shared->segment.readOnly = True;
  bool attached = false;
  if (shared->segment.shmaddr != reinterpret_cast<char*>(-1)) {
    // A server that cannot reach the segment (another machine's) answers with an
    // error, which the back end's handler would swallow: it is looked for here (an
    // earlier request's error seen here only costs the shared buffer).
    attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(noteAttachError);
    attached = XShmAttach(dpy_, &shared->segment) && (XSync(dpy_, False), !attachFailed);
    XSetErrorHandler(previous);
  }
  // Gone once both sides let go of it, also when the program is killed.
  shmctl(shared->segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (shared->segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shared->segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  // The whole buffer is painted at once: its pages are made ahead, on the page maker's
  // thread while the window is laid out, rather than one fault each as it is painted.
  base::pages::makeAhead(image->data, static_cast<size_t>(stride) * static_cast<size_t>(w.cy));
  cairo_surface_t* back = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(image->data), CAIRO_FORMAT_RGB24, static_cast<int>(w.cx),
      static_cast<int>(w.cy), stride);
  if (cairo_surface_status(back) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(back);
    w.shared = shared.release();
    releaseShared(w);
    return nullptr;
  }
  w.shared = shared.release();
  return back;
}

void X11Backend::releaseShared(NativeWindow& w) {
  if (!w.shared) return;
  // The segment lives on until the server, too, has let go of it.
  if (!lost_) XShmDetach(dpy_, &w.shared->segment);
  base::pages::forget(w.shared->image->data, static_cast<size_t>(w.shared->image->bytes_per_line) *
                                                 static_cast<size_t>(w.shared->image->height));
  shmdt(w.shared->segment.shmaddr);
  w.shared->image->data = nullptr;
  XDestroyImage(w.shared->image);
  delete w.shared;
  w.shared = nullptr;
}

void X11Backend::resizeBuffers(NativeWindow& w) {
  if (w.back && cairo_image_surface_get_width(w.back) == w.cx &&
      cairo_image_surface_get_height(w.back) == w.cy)
    return;
  if (w.paint) {
    cairo_destroy(w.paint);
    w.paint = nullptr;
  }
  if (watchdog_) watchdog_->forget(w.win);
  if (w.back) cairo_surface_destroy(w.back);
  releaseShared(w);
  w.back = sharedBuffer(w);
  if (!w.back)
    w.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w.cx),
                                        static_cast<int>(w.cy));
  if (watchdog_ && cairo_surface_status(w.back) == CAIRO_STATUS_SUCCESS)
    watchdog_->setBuffer(w.win, cairo_image_surface_get_data(w.back), w.cx, w.cy,
                         cairo_image_surface_get_stride(w.back));
  w.backValid = false;
  cairo_xlib_surface_set_size(w.front, static_cast<int>(w.cx), static_cast<int>(w.cy));
  Event e;
  e.kind = EventKind::Exposed;
  e.window = w.hwnd;
  e.timeMs = monotonicMs();
  ready_.push_back(e);
}

void* X11Backend::beginPaint(HWND hwnd) {
  NativeWindow* w = find(hwnd);
  // A server that went away is not painted for: cairo's shared-memory uploads to a
  // dead connection wait for answers that never come.
  if (!w || !w->back || lost()) return nullptr;
  if (w->paint) cairo_destroy(w->paint);
  if (watchdog_) watchdog_->paintStarts(w->win);
  w->paint = cairo_create(w->back);
  // The core paints the whole outer rectangle; the window manager's frame covers
  // the part outside the X window.
  cairo_translate(w->paint, static_cast<double>(-w->extents.left),
                  static_cast<double>(-w->extents.top));
  return w->paint;
}

void X11Backend::endPaint(HWND hwnd, std::span<const Rect> changed) {
  NativeWindow* w = find(hwnd);
  if (!w || !w->paint) return;
  cairo_destroy(w->paint);
  w->paint = nullptr;
  // A buffer painted for the first time goes to the screen whole, and so does every
  // buffer on a screen whose pixels are laid out otherwise.
  const bool whole = !w->backValid || (!w->shared && !sameLayout());
  w->backValid = true;
  cairo_surface_flush(w->back);
  if (watchdog_) watchdog_->paintEnded(w->win);
  if (whole) {
    present(*w);
    return;
  }
  // Each part on its own: a cursor that jumps across the window sends its two cells,
  // not the band between them.
  for (const Rect& r : changed)
    present(*w, {r.x - w->extents.left, r.y - w->extents.top, r.cx, r.cy});
}

void X11Backend::present(NativeWindow& w) {
  if (!w.back || !w.visible || lost()) return;
  if (w.shared) {
    present(w, {0, 0, w.cx, w.cy});
    return;
  }
  cairo_surface_flush(w.back);
  cairo_t* cr = cairo_create(w.front);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.back, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.front);
  XFlush(dpy_);
}

// A part of the buffer goes straight to the window when the screen's pixels are laid
// out as the buffer's (32-bit words holding 0x00RRGGBB in the machine's byte order,
// what a 24-bit true-colour screen has); otherwise the whole buffer goes through cairo.
void X11Backend::present(NativeWindow& w, const Rect& part) {
  if (!w.back || !w.visible || lost_) return;
  const long x0 = std::max(0L, part.x), y0 = std::max(0L, part.y);
  const long x1 = std::min(w.cx, part.x + part.cx), y1 = std::min(w.cy, part.y + part.cy);
  if (x1 <= x0 || y1 <= y0) return;
  cairo_surface_flush(w.back);
  if (w.shared) {
    XShmPutImage(dpy_, w.win, DefaultGC(dpy_, screen_), w.shared->image, static_cast<int>(x0),
                 static_cast<int>(y0), static_cast<int>(x0), static_cast<int>(y0),
                 static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), False);
    XFlush(dpy_);
    return;
  }
  if (!sameLayout()) {
    present(w);
    return;
  }
  Visual* visual = DefaultVisual(dpy_, screen_);
  const int stride = cairo_image_surface_get_stride(w.back);
  XImage* image = XCreateImage(
      dpy_, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(w.back)),
      static_cast<unsigned>(w.cx), static_cast<unsigned>(w.cy), 32, stride);
  if (!image || image->bits_per_pixel != 32) {
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    present(w);
    return;
  }
  // The buffer's words are in the machine's byte order; the image says which that is.
  const unsigned one = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&one) ? LSBFirst : MSBFirst;
  XPutImage(dpy_, w.win, DefaultGC(dpy_, screen_), image, static_cast<int>(x0),
            static_cast<int>(y0), static_cast<int>(x0), static_cast<int>(y0),
            static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
  image->data = nullptr;  // the buffer stays cairo's
  XDestroyImage(image);
  XFlush(dpy_);
}

void X11Backend::flush() {
  if (!lost_) XFlush(dpy_);
}

}  // namespace pm::backend::x11
