// Painter over cairo and pango. Text is drawn from the layouts text_layouts keeps.
#include "pm/draw/painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pm/base/state.h"
#include "pm/draw/text_layouts.h"

namespace pm::draw {

// The save here pairs with the destructor's restore, so the origin, clip and line width set below
// last as long as the painter. The context is not referenced, so it must outlive the painter.
Painter::Painter(cairo_t* cr, long cx, long cy, long originX, long originY)
    : cr_(cr), cx_(cx), cy_(cy) {
  cairo_save(cr_);
  cairo_translate(cr_, static_cast<double>(originX), static_cast<double>(originY));
  cairo_rectangle(cr_, 0, 0, static_cast<double>(cx_), static_cast<double>(cy_));
  cairo_clip(cr_);
  cairo_set_line_width(cr_, 1);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

Painter::~Painter() {
  while (clipDepth_ > 0) popClip();
  cairo_restore(cr_);
}

void Painter::setColor(Color c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }

// A clip in cairo only ever shrinks, so calls add up. Overlapping parts simply join under the
// winding rule, and a list with no usable part leaves nothing drawable.
void Painter::limitTo(std::span<const RECTL> parts) {
  cairo_new_path(cr_);
  for (const RECTL& r : parts)
    if (r.xRight > r.xLeft && r.yTop > r.yBottom)
      cairo_rectangle(cr_, r.xLeft, cy(r.yTop), r.xRight - r.xLeft, r.yTop - r.yBottom);
  cairo_clip(cr_);
}

void Painter::exclude(const RECTL& r) {
  if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, 0, 0, static_cast<double>(cx_), static_cast<double>(cy_));
  // Under the even-odd rule a point inside both rectangles is crossed twice and falls out of the
  // clip. Where `r` reaches beyond the window the earlier clip still holds.
  cairo_rectangle(cr_, r.xLeft, cy(r.yTop), r.xRight - r.xLeft, r.yTop - r.yBottom);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr_);
  // Later clips and fills count on the winding rule: with even-odd, overlapping parts given to
  // limitTo would cut holes in each other.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

RECTL Painter::clipBounds() const {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  // Cairo's lower edge y1 becomes yBottom, and rounding goes outwards so that a partly covered
  // pixel counts: in a window 50 high, y0 = 10 and y1 = 30 give yBottom 20 and yTop 40.
  return {static_cast<long>(std::floor(x0)), static_cast<long>(std::floor(cy_ - y1)),
          static_cast<long>(std::ceil(x1)), static_cast<long>(std::ceil(cy_ - y0))};
}

void Painter::pushClip(const RECTL& r) {
  // The save also keeps the colour, so one set before the push holds inside it, while one set
  // inside is lost at popClip.
  cairo_save(cr_);
  cairo_rectangle(cr_, r.xLeft, cy(r.yTop), r.xRight - r.xLeft, r.yTop - r.yBottom);
  cairo_clip(cr_);
  ++clipDepth_;
}

void Painter::popClip() {
  // A pop without a push must not reach the state the constructor saved.
  if (clipDepth_ == 0) return;
  cairo_restore(cr_);
  --clipDepth_;
}

void Painter::fillRect(const RECTL& r, Color c) {
  if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  setColor(c);
  cairo_rectangle(cr_, r.xLeft, cy(r.yTop), r.xRight - r.xLeft, r.yTop - r.yBottom);
  cairo_fill(cr_);
}

void Painter::frameRect(const RECTL& r, Color c, bool dashed) {
  if (r.xRight - r.xLeft < 1 || r.yTop - r.yBottom < 1) return;
  cairo_save(cr_);
  setColor(c);
  cairo_set_line_width(cr_, 1);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  if (dashed) {
    static const double dash[] = {2, 2};
    cairo_set_dash(cr_, dash, 2, 0);
  }
  // Half a pixel in puts the stroke on pixel centres: for xLeft 10 and xRight 20 it runs from 10.5
  // to 19.5 and covers columns 10 to 19.
  cairo_rectangle(cr_, r.xLeft + 0.5, cy(r.yTop) + 0.5, r.xRight - r.xLeft - 1,
                  r.yTop - r.yBottom - 1);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Painter::line(long x0, long y0, long x1, long y1, Color c, double width) {
  // Rows and columns are filled whole, both end points included.
  if (y0 == y1 && width == 1) {
    // The + 1 makes up for the exclusive right and top edges: from x 2 to x 8 the rectangle ends
    // at 9 and fills seven pixels.
    fillRect({std::min(x0, x1), y0, std::max(x0, x1) + 1, y0 + 1}, c);
    return;
  }
  if (x0 == x1 && width == 1) {
    fillRect({x0, std::min(y0, y1), x0 + 1, std::max(y0, y1) + 1}, c);
    return;
  }
  cairo_save(cr_);
  setColor(c);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  // Row y lies just above cy(y) in cairo's coordinates, hence minus 0.5: in a window 50 high, row
  // 0 has its centre at 49.5.
  cairo_move_to(cr_, x0 + 0.5, cy(y0) - 0.5);
  cairo_line_to(cr_, x1 + 0.5, cy(y1) - 0.5);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Painter::bevel(const RECTL& r, Color face, bool sunken) {
  fillRect(r, face);
  Color lit = sunken ? Color{0.5, 0.5, 0.5} : Color{0.97, 0.97, 0.97};
  Color dark = sunken ? Color{0.97, 0.97, 0.97} : Color{0.45, 0.45, 0.45};
  line(r.xLeft, r.yTop - 1, r.xRight - 1, r.yTop - 1, lit);
  line(r.xLeft, r.yBottom, r.xLeft, r.yTop - 1, lit);
  // The dark edges come last and so own the lower left and upper right corners, which the lit
  // edges have already painted.
  line(r.xLeft, r.yBottom, r.xRight - 1, r.yBottom, dark);
  line(r.xRight - 1, r.yBottom, r.xRight - 1, r.yTop - 1, dark);
}

namespace {

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Draws the layout for `request` with its origin at (x, y) (cairo's coordinates) in the
// current source, clipped to `within` when it reaches outside: its kept mask where
// the painter stands on whole pixels (as it always does, unless a caller scaled it),
// else its glyphs.
void Painter::show(const text::Request& request, double x, double y, const RECTL* within) {
  const text::Drawn& d = text::drawn(request);
  if (d.empty) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  double ux = x, uy = y;
  cairo_user_to_device(cr_, &ux, &uy);
  // A mask is made of finished pixels; scaled or set between pixels it would be resampled and
  // blurred.
  const bool whole = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && ux == std::floor(ux) &&
                     uy == std::floor(uy);
  if (d.mask && whole) {
    const double mx = x + d.maskX, my = y + d.maskY;
    const bool inside =
        !within || (mx >= within->xLeft && my >= cy(within->yTop) &&
                    mx + cairo_image_surface_get_width(d.mask) <= within->xRight &&
                    my + cairo_image_surface_get_height(d.mask) <= cy(within->yBottom));
    // `inside` is true without a rectangle, so `within` is not null here. Text that fits skips the
    // cost of a clip.
    if (!inside) pushClip(*within);
    cairo_mask_surface(cr_, d.mask, mx, my);
    if (!inside) popClip();
    return;
  }
  if (within) pushClip(*within);
  // The move has to follow pushClip, because cairo_clip clears the current path and the current
  // point with it.
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, d.layout);
  if (within) popClip();
}

TextSize Painter::measure(std::string_view text, Font f) {
  int w = 0, h = 0;
  // The request is the same as the one text() makes, so measuring and then drawing share one kept
  // layout.
  pango_layout_get_pixel_size(text::layout({firstLine(text), f}), &w, &h);
  return {w, h};
}

void Painter::text(long x, long yTop, std::string_view text, Color c, Font f) {
  setColor(c);
  show({firstLine(text), f}, static_cast<double>(x), cy(yTop), nullptr);
}

long Painter::textBox(const RECTL& r, std::string_view text, Color c, Font f, Align a, bool wrap,
                      bool vcenter, bool ellipsize) {
  long w = r.xRight - r.xLeft;
  long h = r.yTop - r.yBottom;
  if (w <= 0 || h <= 0) return 0;
  // `wrap` wins when `ellipsize` is set too.
  const text::Form form = wrap        ? text::Form::Wrap
                          : ellipsize ? text::Form::Ellipsize
                                      : text::Form::Line;
  const text::Request request{text, f, form, w, 0, a};
  PangoLayout* l = text::layout(request);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(l, &tw, &th);
  double x = r.xLeft;
  // A Line layout has no width to align in, so it is placed here; pango aligns the other forms
  // within `w`. With w = 100 and tw = 40, centring adds 30 and right alignment 60.
  if (form == text::Form::Line) {
    if (a == Align::Center) x += (w - tw) / 2.0;
    if (a == Align::Right) x += w - tw;
  }
  double top = cy(r.yTop);
  // Text taller than the rectangle starts at its top, so the clip cuts off the end and not the
  // beginning.
  if (vcenter && th < h) top += (h - th) / 2;
  setColor(c);
  // Flooring lands on whole pixels, which lets show use the kept mask: an offset of 29.5 becomes
  // 29.
  show(request, std::floor(x), std::floor(top), &r);
  return th;
}

TextSize Painter::linesSize(std::string_view text, Font f, long width, int maxLines) const {
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(
      text::layout({text, f, text::Form::Lines, width, maxLines, Align::Center}), &ink, &logical);
  return {logical.width, logical.height};
}

void Painter::lines(const RECTL& r, std::string_view text, Color c, Font f, int maxLines) {
  long w = r.xRight - r.xLeft;
  if (w <= 0 || r.yTop <= r.yBottom) return;
  setColor(c);
  show({text, f, text::Form::Lines, w, maxLines, Align::Center}, static_cast<double>(r.xLeft),
       cy(r.yTop), &r);
}

namespace {

// Images as cairo wants them (premultiplied), kept for the few pixel arrays painted
// again and again (the icons of a container's records). An entry holds a copy of the
// pixels it was made from and is made anew when they differ, so an array that
// changed or was replaced at the same address is never shown stale.
class ImageCache : public base::SlotState {
 public:
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Images;

  ~ImageCache() override {
    for (Entry& e : entries_) cairo_surface_destroy(e.surface);
  }

  // The surface stays the cache's own and may be destroyed by a later call, so the caller uses it
  // at once and does not free it. `argb` must hold w * h pixels.
  cairo_surface_t* surface(const ULONG* argb, long w, long h) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      if (e.from != argb || e.cx != w || e.cy != h) continue;
      if (std::equal(e.pixels.begin(), e.pixels.end(), argb)) {
        // Moves the hit to the front and keeps the order of the rest: A, B, C with a hit on C
        // becomes C, A, B.
        std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                    entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return entries_.front().surface;
      }
      cairo_surface_destroy(e.surface);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    cairo_surface_t* s = premultiplied(argb, w, h);
    if (!s) return nullptr;
    if (entries_.size() == kMost) {
      cairo_surface_destroy(entries_.back().surface);
      entries_.pop_back();
    }
    entries_.insert(entries_.begin(), Entry{argb, w, h, std::vector<ULONG>(argb, argb + n), s});
    return s;
  }

 private:
  static constexpr size_t kMost = 32;
  struct Entry {
    // Only compared with the caller's address, never read through, since the array may be gone by
    // then.
    const ULONG* from;
    long cx, cy;
    std::vector<ULONG> pixels;
    cairo_surface_t* surface;
  };

  static cairo_surface_t* premultiplied(const ULONG* argb, long w, long h) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (long row = 0; row < h; ++row) {
      // The stride is in bytes and can be more than w * 4, so each row is found through it.
      auto* out = reinterpret_cast<uint32_t*>(data + row * stride);
      for (long col = 0; col < w; ++col) {
        uint32_t p = static_cast<uint32_t>(argb[row * w + col]);
        uint32_t a = p >> 24;
        // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. Alpha
        // 255 leaves v unchanged and alpha 0 gives 0.
        auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
        out[col] =
            (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
      }
    }
    cairo_surface_mark_dirty(s);
    return s;
  }

  std::vector<Entry> entries_;  // most recently used first
};

// The process's, like the text layouts.
ImageCache& images() { return base::processState<ImageCache>(); }

}  // namespace

void Painter::image(long x, long y, long cx, long cyImg, const ULONG* argb, long w, long h,
                    double alpha, const Color* tint) {
  if (!argb || w <= 0 || h <= 0 || cx <= 0 || cyImg <= 0) return;
  cairo_surface_t* s = images().surface(argb, w, h);
  if (!s) return;
  cairo_save(cr_);
  // y + cyImg is the image's top edge, where cairo starts drawing. Moving before scaling keeps the
  // position itself unscaled.
  cairo_translate(cr_, static_cast<double>(x), cy(y + cyImg));
  if (cx != w || cyImg != h)
    cairo_scale(cr_, static_cast<double>(cx) / w, static_cast<double>(cyImg) / h);
  cairo_set_source_surface(cr_, s, 0, 0);
  // The filter belongs to the source pattern, so it can be set only once the surface is the
  // source.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr_, alpha);
  if (tint) {
    setColor(*tint);
    // The surface's own alpha is the mask, so transparent pixels stay untinted. The tint's
    // strength is its own alpha; `alpha` does not weaken it.
    cairo_mask_surface(cr_, s, 0, 0);
  }
  cairo_restore(cr_);
}

}  // namespace pm::draw
