// Painter over cairo and pango. Pango layouts are made per call on the painter's own
// context; fonts are described once and kept for the life of the process.
#include "pm/draw/painter.h"

#include <pango/pangocairo.h>

#include "pm/backend/desktop_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pm::draw {
namespace {

// The three fonts, made from the desktop's UI font (or the platform's own) and made
// again when the desktop's settings change.
struct Fonts {
  unsigned long generation = 0;
  PangoFontDescription* normal = nullptr;
  PangoFontDescription* bold = nullptr;
  PangoFontDescription* small = nullptr;
  PangoFontDescription* mono = nullptr;
  cairo_font_options_t* options = nullptr;

  void release() {
    for (PangoFontDescription* d : {normal, bold, small, mono})
      if (d) pango_font_description_free(d);
    if (options) cairo_font_options_destroy(options);
    normal = bold = small = mono = nullptr;
    options = nullptr;
  }
};

cairo_font_options_t* fontOptions(const desktop::Settings& s) {
  cairo_font_options_t* o = cairo_font_options_create();
  if (s.antialias == 0) cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
  if (s.antialias == 1)
    cairo_font_options_set_antialias(
        o, s.rgba.empty() || s.rgba == "none" ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_SUBPIXEL);
  if (s.rgba == "rgb") cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_RGB);
  if (s.rgba == "bgr") cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_BGR);
  if (s.rgba == "vrgb") cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_VRGB);
  if (s.rgba == "vbgr") cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_VBGR);
  if (s.hinting == 0) cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  if (s.hinting == 1) {
    cairo_hint_style_t style = CAIRO_HINT_STYLE_DEFAULT;
    if (s.hintStyle == "hintnone") style = CAIRO_HINT_STYLE_NONE;
    if (s.hintStyle == "hintslight") style = CAIRO_HINT_STYLE_SLIGHT;
    if (s.hintStyle == "hintmedium") style = CAIRO_HINT_STYLE_MEDIUM;
    if (s.hintStyle == "hintfull") style = CAIRO_HINT_STYLE_FULL;
    cairo_font_options_set_hint_style(o, style);
  }
  return o;
}

const Fonts& fonts() {
  static Fonts f;
  if (f.generation == desktop::generation() && f.normal) return f;
  f.release();
  f.generation = desktop::generation();
  const desktop::Settings& s = desktop::current();
  f.normal = pango_font_description_from_string(s.font.empty() ? "Sans 9" : s.font.c_str());
  // A name without a size (or with a silly one) gets the platform's.
  const int size = pango_font_description_get_size(f.normal);
  if (size <= 0 || pango_font_description_get_size_is_absolute(f.normal) || size > 72 * PANGO_SCALE)
    pango_font_description_set_size(f.normal, 9 * PANGO_SCALE);
  f.bold = pango_font_description_copy(f.normal);
  pango_font_description_set_weight(f.bold, PANGO_WEIGHT_BOLD);
  f.small = pango_font_description_copy(f.normal);
  pango_font_description_set_size(
      f.small, std::max(PANGO_SCALE, pango_font_description_get_size(f.normal) - PANGO_SCALE));
  f.mono = pango_font_description_copy(f.normal);
  pango_font_description_set_family(f.mono, "Monospace");
  pango_font_description_set_weight(f.mono, PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(f.mono, PANGO_STYLE_NORMAL);
  f.options = fontOptions(s);
  return f;
}

const PangoFontDescription* fontFor(Font font) {
  const Fonts& f = fonts();
  switch (font) {
    case Font::Bold:
      return f.bold;
    case Font::Small:
      return f.small;
    case Font::Mono:
      return f.mono;
    case Font::Normal:
      break;
  }
  return f.normal;
}

// A layout for measuring without a window: on a tiny image surface of its own.
cairo_t* measuringContext() {
  static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  static cairo_t* cr = cairo_create(s);
  return cr;
}

// Text at the desktop's resolution: a point is dpi / 72 pixels.
PangoLayout* makeLayout(cairo_t* cr, std::string_view text, Font f) {
  PangoLayout* l = pango_cairo_create_layout(cr);
  PangoContext* context = pango_layout_get_context(l);
  pango_cairo_context_set_resolution(context, desktop::current().dpi);
  pango_cairo_context_set_font_options(context, fonts().options);
  pango_layout_context_changed(l);
  pango_layout_set_font_description(l, fontFor(f));
  pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
  return l;
}

}  // namespace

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

void Painter::pushClip(const RECTL& r) {
  cairo_save(cr_);
  cairo_rectangle(cr_, r.xLeft, cy(r.yTop), r.xRight - r.xLeft, r.yTop - r.yBottom);
  cairo_clip(cr_);
  ++clipDepth_;
}

void Painter::popClip() {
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
  cairo_rectangle(cr_, r.xLeft + 0.5, cy(r.yTop) + 0.5, r.xRight - r.xLeft - 1,
                  r.yTop - r.yBottom - 1);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Painter::line(long x0, long y0, long x1, long y1, Color c, double width) {
  // Rows and columns are filled whole, both end points included.
  if (y0 == y1 && width == 1) {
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
  line(r.xLeft, r.yBottom, r.xRight - 1, r.yBottom, dark);
  line(r.xRight - 1, r.yBottom, r.xRight - 1, r.yTop - 1, dark);
}

TextSize Painter::measure(std::string_view text, Font f) {
  std::string_view first = text.substr(0, text.find('\n'));
  PangoLayout* l = makeLayout(measuringContext(), first, f);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  return {w, h};
}

void Painter::text(long x, long yTop, std::string_view text, Color c, Font f) {
  std::string_view first = text.substr(0, text.find('\n'));
  PangoLayout* l = makeLayout(cr_, first, f);
  setColor(c);
  cairo_move_to(cr_, static_cast<double>(x), cy(yTop));
  pango_cairo_show_layout(cr_, l);
  g_object_unref(l);
}

long Painter::textBox(const RECTL& r, std::string_view text, Color c, Font f, Align a, bool wrap,
                      bool vcenter, bool ellipsize) {
  long w = r.xRight - r.xLeft;
  long h = r.yTop - r.yBottom;
  if (w <= 0 || h <= 0) return 0;
  PangoLayout* l = makeLayout(cr_, text, f);
  if (wrap) {
    pango_layout_set_width(l, static_cast<int>(w * PANGO_SCALE));
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  } else if (ellipsize) {
    pango_layout_set_width(l, static_cast<int>(w * PANGO_SCALE));
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_MIDDLE);
  }
  pango_layout_set_alignment(l, a == Align::Center  ? PANGO_ALIGN_CENTER
                                : a == Align::Right ? PANGO_ALIGN_RIGHT
                                                    : PANGO_ALIGN_LEFT);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(l, &tw, &th);
  double x = r.xLeft;
  if (!wrap && !ellipsize) {
    if (a == Align::Center) x += (w - tw) / 2.0;
    if (a == Align::Right) x += w - tw;
  }
  double top = cy(r.yTop);
  if (vcenter && th < h) top += (h - th) / 2;
  pushClip(r);
  setColor(c);
  cairo_move_to(cr_, std::floor(x), std::floor(top));
  pango_cairo_show_layout(cr_, l);
  popClip();
  g_object_unref(l);
  return th;
}

namespace {

PangoLayout* linesLayout(cairo_t* cr, std::string_view text, Font f, long width, int maxLines) {
  PangoLayout* l = makeLayout(cr, text, f);
  pango_layout_set_width(l, static_cast<int>(std::max(1L, width) * PANGO_SCALE));
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_height(l, -std::max(1, maxLines));
  pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
  return l;
}

}  // namespace

TextSize Painter::linesSize(std::string_view text, Font f, long width, int maxLines) const {
  PangoLayout* l = linesLayout(measuringContext(), text, f, width, maxLines);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(l, &ink, &logical);
  g_object_unref(l);
  return {logical.width, logical.height};
}

void Painter::lines(const RECTL& r, std::string_view text, Color c, Font f, int maxLines) {
  long w = r.xRight - r.xLeft;
  if (w <= 0 || r.yTop <= r.yBottom) return;
  PangoLayout* l = linesLayout(cr_, text, f, w, maxLines);
  pushClip(r);
  setColor(c);
  cairo_move_to(cr_, static_cast<double>(r.xLeft), cy(r.yTop));
  pango_cairo_show_layout(cr_, l);
  popClip();
  g_object_unref(l);
}

void Painter::image(long x, long y, long cx, long cyImg, const ULONG* argb, long w, long h,
                    double alpha, const Color* tint) {
  if (!argb || w <= 0 || h <= 0 || cx <= 0 || cyImg <= 0) return;
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (long row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(data + row * stride);
    for (long col = 0; col < w; ++col) {
      uint32_t p = static_cast<uint32_t>(argb[row * w + col]);
      uint32_t a = p >> 24;
      auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
      out[col] =
          (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_save(cr_);
  cairo_translate(cr_, static_cast<double>(x), cy(y + cyImg));
  cairo_scale(cr_, static_cast<double>(cx) / w, static_cast<double>(cyImg) / h);
  cairo_set_source_surface(cr_, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr_, alpha);
  if (tint) {
    setColor(*tint);
    cairo_mask_surface(cr_, s, 0, 0);
  }
  cairo_restore(cr_);
  cairo_surface_destroy(s);
}

}  // namespace pm::draw
