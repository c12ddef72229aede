// The cache of laid-out text (see text_layouts.h): a map from what a layout was made
// for to its place in a most-recently-used list.
#include "pm/draw/text_layouts.h"

#include "pm/base/state.h"
#include "pm/desktop/settings.h"

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace pm::draw::text {
namespace {

constexpr size_t kMostKept = 4096;

// The fonts, made from the desktop's UI font (or the platform's own) and made again
// when the desktop's settings change, and the one context everything is laid out on.
// The process's, like the layouts: painting needs no session.
struct Fonts : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Fonts;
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

  PangoContext* context = nullptr;
  unsigned long contextGeneration = 0;  // of the settings the context follows; 0: none

  ~Fonts() override {
    release();
    if (context) g_object_unref(context);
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

Fonts& fonts() {
  Fonts& f = base::processState<Fonts>();
  if (f.generation == desktop::generation() && f.normal) return f;
  f.release();
  f.generation = desktop::generation();
  const desktop::Settings& s = desktop::current();
  f.normal = pango_font_description_from_string(s.font.empty() ? "Sans 9" : s.font.c_str());
  // A name without a size (or with one too small to read or too large for any
  // window) gets the platform's.
  const int size = pango_font_description_get_size(f.normal);
  if (size < 4 * PANGO_SCALE || pango_font_description_get_size_is_absolute(f.normal) ||
      size > 72 * PANGO_SCALE)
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

// The one context everything is laid out on, at the desktop's resolution (a point is
// dpi / 72 pixels) and with its font options, brought up to date when they change.
// After a change it is made anew on a font map of its own: a font map keeps every
// font it was ever asked for and what fontconfig found for each name (some 27 KB a
// name), so the old one goes, with its fonts, once the layouts made on it have gone
// (new settings clear them).
PangoContext* measuringContext() {
  Fonts& f = fonts();
  if (f.context && f.contextGeneration != desktop::generation()) {
    g_object_unref(f.context);
    f.context = pango_font_map_create_context(pango_cairo_font_map_new());
    g_object_unref(pango_context_get_font_map(f.context));  // the context holds it
  }
  if (!f.context) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    f.context = pango_cairo_create_context(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  if (f.contextGeneration != desktop::generation()) {
    pango_cairo_context_set_resolution(f.context, desktop::current().dpi);
    pango_cairo_context_set_font_options(f.context, f.options);
    f.contextGeneration = desktop::generation();
  }
  return f.context;
}

}  // namespace

void startFonts() { pango_cairo_font_map_get_default(); }

namespace {

// What a layout is found by, with its text owned (Key) or borrowed (Request).
struct Key {
  std::string text;
  Font font;
  Form form;
  long width;
  int maxLines;
  Align align;
};

template <typename K>
size_t hashOf(const K& k) {
  size_t h = std::hash<std::string_view>()(std::string_view(k.text));
  auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<size_t>(k.font));
  mix(static_cast<size_t>(k.form));
  mix(static_cast<size_t>(k.width));
  mix(static_cast<size_t>(k.maxLines));
  mix(static_cast<size_t>(k.align));
  return h;
}

struct Hash {
  using is_transparent = void;
  size_t operator()(const Key& k) const { return hashOf(k); }
  size_t operator()(const Request& s) const { return hashOf(s); }
};

struct Equal {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return std::string_view(a.text) == std::string_view(b.text) && a.font == b.font &&
           a.form == b.form && a.width == b.width && a.maxLines == b.maxLines && a.align == b.align;
  }
};

// The width and line count only matter to the forms that use them, and alignment
// not to a line of its own width.
Request normalized(Request s) {
  if (s.form == Form::Line) {
    s.width = 0;
    s.align = Align::Left;
  }
  if (s.form != Form::Lines) s.maxLines = 0;
  s.width = std::max(1L, s.width);
  return s;
}

PangoLayout* make(const Request& s) {
  PangoLayout* l = pango_layout_new(measuringContext());
  pango_layout_set_font_description(l, fontFor(s.font));
  pango_layout_set_text(l, s.text.data(), static_cast<int>(s.text.size()));
  const int width = static_cast<int>(s.width * PANGO_SCALE);
  switch (s.form) {
    case Form::Line:
      break;
    case Form::Wrap:
      pango_layout_set_width(l, width);
      pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
      break;
    case Form::Ellipsize:
      pango_layout_set_width(l, width);
      pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_MIDDLE);
      break;
    case Form::Lines:
      pango_layout_set_width(l, width);
      pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_height(l, -std::max(1, s.maxLines));
      pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
      break;
  }
  pango_layout_set_alignment(l, s.align == Align::Center  ? PANGO_ALIGN_CENTER
                                : s.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                          : PANGO_ALIGN_LEFT);
  // Lay it out now, so that every later use only reads the result.
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  return l;
}

struct Entry {
  Key key;
  Drawn drawn;
  bool masked = false;  // whether a mask was made (or found not to be wanted)

  void release() {
    g_object_unref(drawn.layout);
    if (drawn.mask) cairo_surface_destroy(drawn.mask);
  }
};

struct Cache : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::TextLayouts;
  using Used = std::list<Entry>;  // most recently used first
  Used used;
  std::unordered_map<Key, Used::iterator, Hash, Equal> index;
  unsigned long generation = 0;  // of the desktop's settings the layouts were made with

  void clear() {
    for (Entry& e : used) e.release();
    used.clear();
    index.clear();
  }

  ~Cache() override { clear(); }
};

Cache& cache() { return base::processState<Cache>(); }

// The glyphs of a layout as an alpha mask covering their ink. Only for grey or no
// antialiasing (a mask has no room for the colours subpixel antialiasing draws), and
// only for text of label size, so that the kept masks stay small beside the layouts.
constexpr long kMostMaskPixels = 32 * 1024;

void makeMask(Entry& e) {
  e.masked = true;
  cairo_antialias_t aa = cairo_font_options_get_antialias(fonts().options);
  if (aa == CAIRO_ANTIALIAS_SUBPIXEL || aa == CAIRO_ANTIALIAS_BEST) return;
  PangoRectangle ink;
  pango_layout_get_pixel_extents(e.drawn.layout, &ink, nullptr);
  if (ink.width <= 0 || ink.height <= 0) {
    e.drawn.empty = true;
    return;
  }
  if (static_cast<long>(ink.width) * ink.height > kMostMaskPixels) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, ink.width, ink.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  cairo_t* cr = cairo_create(s);
  cairo_move_to(cr, -ink.x, -ink.y);
  pango_cairo_show_layout(cr, e.drawn.layout);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  e.drawn.mask = s;
  e.drawn.maskX = ink.x;
  e.drawn.maskY = ink.y;
}

Entry& entry(const Request& wanted) {
  const Request request = normalized(wanted);
  Cache& c = cache();
  // New desktop settings (font, resolution, font options) make every layout anew.
  if (c.generation != desktop::generation()) {
    c.clear();
    c.generation = desktop::generation();
  }
  // Measuring and then drawing the same text asks twice in a row.
  if (!c.used.empty() && Equal()(c.used.front().key, request)) return c.used.front();
  if (auto it = c.index.find(request); it != c.index.end()) {
    c.used.splice(c.used.begin(), c.used, it->second);
    return c.used.front();
  }
  Key key{std::string(request.text), request.font, request.form, request.width,
          request.maxLines,          request.align};
  c.used.push_front(Entry{key, Drawn{make(request)}});
  c.index.emplace(std::move(key), c.used.begin());
  if (c.used.size() > kMostKept) {
    c.used.back().release();
    c.index.erase(c.used.back().key);
    c.used.pop_back();
  }
  return c.used.front();
}

}  // namespace

PangoLayout* layout(const Request& request) { return entry(request).drawn.layout; }

const Drawn& drawn(const Request& request) {
  Entry& e = entry(request);
  if (!e.masked) makeMask(e);
  return e.drawn;
}

size_t kept() { return cache().used.size(); }

}  // namespace pm::draw::text
