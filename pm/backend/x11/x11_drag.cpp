// The drag as the user sees it: the pointer grab, the drag images in a window of
// their own that follows the pointer, and the no-drop pointer.
//
// The image window is override-redirect (no window manager frame), shaped to the
// images' opaque pixels, and is skipped when looking for the window under the
// pointer. It holds the few images the platform shows and, for a drag of more
// items, their number on a badge; its size never depends on how many items there
// are. The drag loop shows it once, moves it after each motion with the target's
// answer, and hides it at the end, when what it covered of our windows is shown
// again from their buffers at once.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pm/backend/x11/x11_backend.h"
#include "pm/desktop/settings.h"
#include "pm/draw/painter.h"
#include "pm/draw/theme.h"

namespace pm::backend::x11 {

void X11Backend::grabPointer(HWND topLevel) {
  NativeWindow* w = find(topLevel);
  if (!w || lost_) return;
  if (!arrowCursor_) arrowCursor_ = XCreateFontCursor(dpy_, XC_left_ptr);
  int rc =
      XGrabPointer(dpy_, w->win, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, None, arrowCursor_, CurrentTime);
  XGrabKeyboard(dpy_, w->win, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  (void)rc;  // a failed grab still runs the drag, only without the pointer held
  grabbed_ = w->hwnd;
  noDropShown_ = false;
  XFlush(dpy_);
}

void X11Backend::ungrabPointer() {
  hideDragView();
  if (!grabbed_) return;
  grabbed_ = 0;
  if (lost_) return;
  XUngrabPointer(dpy_, CurrentTime);
  XUngrabKeyboard(dpy_, CurrentTime);
  XSync(dpy_, False);  // released when this returns, not some time later
}

// The view goes at once, and what it covered of our windows is put back from their
// buffers right away: a drop is often followed by long work (the rendering), before
// the windows would see the exposure.
void X11Backend::hideDragView() {
  if (dragWindow_ && !lost_) {
    XDestroyWindow(dpy_, dragWindow_);
    dragWindow_ = 0;
    const long left = dragAt_.x + dragDx_, top = screenSize().y - (dragAt_.y + dragDy_);
    for (const auto& [hwnd, w] : windows_) {
      if (!w->visible || !w->backValid) continue;
      const long wx = w->outer.x + w->extents.left;
      const long wy = screenSize().y - (w->outer.y + w->outer.cy) + w->extents.top;
      present(*w, {left - wx, top - wy, dragCx_, dragCy_});
    }
    XFlush(dpy_);
  }
}

// The pointer shape of the grab: a no-drop sign wherever the last answer was not
// "drop".
void X11Backend::showNoDrop(bool noDrop) {
  if (!grabbed_ || noDrop == noDropShown_ || lost_) return;
  if (!noDropCursor_) noDropCursor_ = XCreateFontCursor(dpy_, XC_circle);
  XChangeActivePointerGrab(dpy_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                           noDrop ? noDropCursor_ : arrowCursor_, CurrentTime);
  noDropShown_ = noDrop;
  XFlush(dpy_);
}

namespace {

// Where a colour channel goes in a pixel of the visual: its mask's lowest bit and
// width.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask) {
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
  }
  unsigned long place(uint32_t v8) const {
    if (bits == 0) return 0;
    const unsigned long v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
    return v << shift;
  }
};

}  // namespace

// The image (premultiplied ARGB) laid over white into the pixmap, converted to the
// screen's visual by Xlib's own pixel routines.
void X11Backend::putOverWhite(Pixmap target, cairo_surface_t* img) {
  const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
  Visual* visual = DefaultVisual(dpy_, screen_);
  XImage* xi =
      XCreateImage(dpy_, visual, static_cast<unsigned>(DefaultDepth(dpy_, screen_)), ZPixmap, 0,
                   nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!xi) return;
  xi->data = static_cast<char*>(
      std::calloc(static_cast<size_t>(xi->bytes_per_line), static_cast<size_t>(h)));
  if (!xi->data) {
    XDestroyImage(xi);
    return;
  }
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  const unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x], a = p >> 24;
      auto over = [&](int at) { return ((p >> at) & 0xFF) + (255 - a); };
      XPutPixel(xi, x, y, red.place(over(16)) | green.place(over(8)) | blue.place(over(0)));
    }
  }
  GC gc = XCreateGC(dpy_, target, 0, nullptr);
  XPutImage(dpy_, target, gc, xi, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFreeGC(dpy_, gc);
  XDestroyImage(xi);  // frees the pixels as well
}

void X11Backend::showDragView(std::span<const DragImage> images, long items, Point at) {
  if (lost_) return;
  hideDragView();
  showNoDrop(true);
  // The images, fanned by their offsets, centred on the pointer at offset 0.
  long minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  auto cover = [&](long x0, long y0, long x1, long y1) {
    if (!any) {
      minX = x0, minY = y0, maxX = x1, maxY = y1;
      any = true;
    } else {
      minX = std::min(minX, x0), minY = std::min(minY, y0);
      maxX = std::max(maxX, x1), maxY = std::max(maxY, y1);
    }
  };
  for (const DragImage& im : images) {
    if (!im.pixels) continue;
    long x0 = im.dx - im.cx / 2, y0 = im.dy - im.cy / 2;
    cover(x0, y0, x0 + im.cx, y0 + im.cy);
  }
  if (!any) return;
  // More items than images: their number on a badge at the stack's upper right.
  const std::string number = items > static_cast<long>(images.size()) ? std::to_string(items) : "";
  RECTL badge{};
  if (!number.empty()) {
    // At the desktop's scale, as the images and the badge's font are.
    using pm::desktop::px;
    const draw::TextSize t = draw::Painter::measure(number, draw::Font::Bold);
    const long in = px(8), pad = px(4);
    badge = {maxX - in, maxY - in, maxX - in + t.cx + 2 * pad, maxY - in + t.cy + px(2)};
    cover(badge.xLeft, badge.yBottom, badge.xRight, badge.yTop);
  }
  // What the platform's drag view hands over is a few icons; anything larger is not
  // shown rather than allocated.
  constexpr long kMostSide = 2048;
  if (maxX - minX > kMostSide || maxY - minY > kMostSide) return;
  dragCx_ = maxX - minX;
  dragCy_ = maxY - minY;
  dragDx_ = minX;
  dragDy_ = maxY;  // platform y grows upwards: the window's top edge
  // The images painted once into the window's background, so that the server
  // shows them wherever the window goes and whatever uncovers it.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(dragCx_),
                                                    static_cast<int>(dragCy_));
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return;
  }
  cairo_t* cr = cairo_create(img);
  {
    draw::Painter p(cr, dragCx_, dragCy_);
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
      if (!it->pixels) continue;
      long x0 = it->dx - it->cx / 2 - minX, y0 = it->dy - it->cy / 2 - minY;
      p.image(x0, y0, it->cx, it->cy, it->pixels.argb, it->pixels.cx, it->pixels.cy);
    }
    if (!number.empty()) {
      const RECTL b{badge.xLeft - minX, badge.yBottom - minY, badge.xRight - minX,
                    badge.yTop - minY};
      p.fillRect(b, draw::theme::kSelection);
      p.text(b.xLeft + pm::desktop::px(4), b.yTop - pm::desktop::px(1), number,
             draw::theme::kSelectionText, draw::Font::Bold);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(img);
  Pixmap background =
      XCreatePixmap(dpy_, root_, static_cast<unsigned>(dragCx_), static_cast<unsigned>(dragCy_),
                    static_cast<unsigned>(DefaultDepth(dpy_, screen_)));
  putOverWhite(background, img);

  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.save_under = True;
  attrs.background_pixmap = background;
  long top = screenSize().y - (at.y + dragDy_);
  dragWindow_ = XCreateWindow(dpy_, root_, static_cast<int>(at.x + dragDx_), static_cast<int>(top),
                              static_cast<unsigned>(dragCx_), static_cast<unsigned>(dragCy_), 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWSaveUnder | CWBackPixmap, &attrs);
  XFreePixmap(dpy_, background);  // the window keeps its own reference
  // A drag icon: other programs looking for the window under the pointer pass over it.
  XChangeProperty(dpy_, dragWindow_, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms_.netWmWindowTypeDnd), 1);

  // The window's shape: the images' opaque pixels.
  Pixmap mask = XCreatePixmap(dpy_, dragWindow_, static_cast<unsigned>(dragCx_),
                              static_cast<unsigned>(dragCy_), 1);
  GC gc = XCreateGC(dpy_, mask, 0, nullptr);
  XSetForeground(dpy_, gc, 0);
  XFillRectangle(dpy_, mask, gc, 0, 0, static_cast<unsigned>(dragCx_),
                 static_cast<unsigned>(dragCy_));
  XSetForeground(dpy_, gc, 1);
  const unsigned char* data = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img);
  for (long y = 0; y < dragCy_; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (long x = 0; x < dragCx_; ++x)
      if ((row[x] >> 24) >= 0x80)
        XDrawPoint(dpy_, mask, gc, static_cast<int>(x), static_cast<int>(y));
  }
  XFreeGC(dpy_, gc);
  XShapeCombineMask(dpy_, dragWindow_, ShapeBounding, 0, 0, mask, ShapeSet);
  XFreePixmap(dpy_, mask);
  cairo_surface_destroy(img);
  XMapRaised(dpy_, dragWindow_);
  dragAt_ = at;
  XFlush(dpy_);
}

void X11Backend::moveDragView(Point at, bool dropAllowed) {
  showNoDrop(!dropAllowed);
  if (!dragWindow_ || lost_ || (at.x == dragAt_.x && at.y == dragAt_.y)) return;
  dragAt_ = at;
  long top = screenSize().y - (at.y + dragDy_);
  XMoveWindow(dpy_, dragWindow_, static_cast<int>(at.x + dragDx_), static_cast<int>(top));
  XRaiseWindow(dpy_, dragWindow_);
  XFlush(dpy_);
}

}  // namespace pm::backend::x11
