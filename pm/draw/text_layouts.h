// Laid-out text, kept: shaping a label is the dearest part of painting it, so each
// distinct piece of text is laid out once, for its font, width and form, and the
// layout is kept and drawn again on every later paint.
//
// Layouts are found by their text's content, so a label that changes is laid out
// anew and a label that stays the same never is; a font is part of what a layout is
// found by, and new desktop settings (the UI font, the resolution, font options)
// make every layout anew. The cache holds the layouts used last, a few thousand (a
// full screen of labels and more), and lets the oldest go. Everything is laid out on
// one context of its own (an image surface), the same for every window, so measuring
// and drawing agree; pango draws a layout on any cairo context. The fonts are the
// desktop's. A label-sized layout that is drawn also keeps its glyphs as an alpha
// mask, made at its first drawing, so that painting it again is one composite.
#pragma once

// The platform's types first: glib leaves its TRUE and FALSE to them.
#include "pm/draw/painter.h"

#include <pango/pangocairo.h>

#include <string_view>

namespace pm::draw::text {

enum class Form {
  Line,       // one line as it is
  Wrap,       // wrapped at word boundaries to the width
  Ellipsize,  // one line, shortened in its middle to the width
  Lines,      // wrapped to the width in at most maxLines lines, the last shortened at its end
};

struct Request {
  std::string_view text;
  Font font = Font::Normal;
  Form form = Form::Line;
  long width = 0;    // pixels; not used by Line
  int maxLines = 0;  // Lines only
  Align align = Align::Left;
};

// Starts the font library's own set-up (reading the font configuration, which pango
// does on a thread of its own) now, so that it runs while the caller does other work
// before its first text, rather than when that text waits for it.
void startFonts();

// The layout for `request`, laid out; it stays the cache's and is good until the next call.
PangoLayout* layout(const Request& request);

// A layout ready to draw: with its glyphs drawn once into an alpha mask, kept with
// the layout, so that drawing it again (in any colour) is one composite instead of a
// run of glyphs. No mask when the glyphs must be drawn as they are (subpixel
// antialiasing), and none for a layout without ink (`empty`).
struct Drawn {
  PangoLayout* layout = nullptr;
  cairo_surface_t* mask = nullptr;  // CAIRO_FORMAT_A8
  int maskX = 0, maskY = 0;         // where the mask lies from the layout's origin
  bool empty = false;
};
// Good until the next call, like layout().
const Drawn& drawn(const Request& request);

// How many layouts are kept now (for tests).
size_t kept();

}  // namespace pm::draw::text
