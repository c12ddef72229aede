// The cache of laid-out text (see text_layouts.h): a map from what a layout was made
// for to its place in a most-recently-used list.
#include "pm/draw/text_layouts.h"

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace pm::draw::text {
namespace {

constexpr size_t kMostKept = 4096;

const PangoFontDescription* fontFor(Font f) {
  static PangoFontDescription* normal = pango_font_description_from_string("Sans 9");
  static PangoFontDescription* bold = pango_font_description_from_string("Sans Bold 9");
  static PangoFontDescription* small = pango_font_description_from_string("Sans 8");
  switch (f) {
    case Font::Bold:
      return bold;
    case Font::Small:
      return small;
    case Font::Normal:
      break;
  }
  return normal;
}

PangoContext* measuringContext() {
  static PangoContext* context = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoContext* c = pango_cairo_create_context(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return c;
  }();
  return context;
}

// What a layout is found by, with its text owned (Key) or borrowed (Spec).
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
  size_t operator()(const Spec& s) const { return hashOf(s); }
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
Spec normalized(Spec s) {
  if (s.form == Form::Line) {
    s.width = 0;
    s.align = Align::Left;
  }
  if (s.form != Form::Lines) s.maxLines = 0;
  s.width = std::max(1L, s.width);
  return s;
}

PangoLayout* make(const Spec& s) {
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

struct Cache {
  using Used = std::list<std::pair<Key, PangoLayout*>>;  // most recently used first
  Used used;
  std::unordered_map<Key, Used::iterator, Hash, Equal> index;
};

// Never destroyed: layouts are drawn up to the process's end.
Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

}  // namespace

PangoLayout* layout(const Spec& wanted) {
  const Spec spec = normalized(wanted);
  Cache& c = cache();
  // Measuring and then drawing the same text asks twice in a row.
  if (!c.used.empty() && Equal()(c.used.front().first, spec)) return c.used.front().second;
  if (auto it = c.index.find(spec); it != c.index.end()) {
    c.used.splice(c.used.begin(), c.used, it->second);
    return it->second->second;
  }
  Key key{std::string(spec.text), spec.font, spec.form, spec.width, spec.maxLines, spec.align};
  c.used.emplace_front(key, make(spec));
  c.index.emplace(std::move(key), c.used.begin());
  if (c.used.size() > kMostKept) {
    auto& [oldKey, oldLayout] = c.used.back();
    g_object_unref(oldLayout);
    c.index.erase(oldKey);
    c.used.pop_back();
  }
  return c.used.front().second;
}

size_t kept() { return cache().used.size(); }

}  // namespace pm::draw::text
