// Painter: the few drawing primitives the platform's windows are made of, over a
// cairo context, with text laid out by pango.
//
// A Painter paints one window. It takes the window's coordinates as the platform has
// them (origin at the lower left, y growing upwards, rectangles exclusive of their
// right and top edges) and turns them into cairo's (origin at the upper left), so
// that the code that paints a control uses the same numbers as the code that
// hit-tests it. The cairo context it is given has its origin at the window's upper
// left corner; the Painter clips to the window and restores the context's state when
// it goes away.
//
// Start reading here; controls.h paints the platform's windows with it, from the
// look in theme.h, icons are icon.h, and text is laid out once and kept in
// text_layouts.h, in the rows of text_rows.h.
#pragma once

#include <cairo.h>

#include <span>
#include <string_view>

#include "pm/os2def.h"

namespace pm::draw {

namespace text {
struct Request;
}

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

// Mono: the UI font's size in the monospace family, for text laid out in columns.
enum class Font { Normal, Bold, Small, Mono };

enum class Align { Left, Center, Right };

struct TextSize {
  long cx = 0;
  long cy = 0;
};

class Painter {
 public:
  // `originX`, `originY`: the window's upper left corner in the context's coordinates.
  Painter(cairo_t* cr, long cx, long cy, long originX = 0, long originY = 0);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  long width() const { return cx_; }
  long height() const { return cy_; }
  cairo_t* cairo() const { return cr_; }

  // Clips everything the painter draws to these parts of the window (the parts a
  // paint pass repaints), for the painter's whole life.
  void limitTo(std::span<const RECTL> parts);
  // Keeps the painter off a part of the window (where a child window paints), for
  // the painter's whole life.
  void exclude(const RECTL& r);
  // The bounding box of what can still be drawn, window coordinates: drawing that
  // lies outside it can be skipped.
  RECTL clipBounds() const;

  // Further clipping to a rectangle, undone by the matching popClip.
  void pushClip(const RECTL& r);
  void popClip();

  void fillRect(const RECTL& r, Color c);
  // A one-pixel outline just inside the rectangle; dashed for a cursor mark.
  void frameRect(const RECTL& r, Color c, bool dashed = false);
  void line(long x0, long y0, long x1, long y1, Color c, double width = 1);
  // A rectangle with a raised or sunken three-dimensional edge (buttons, scroll bars).
  void bevel(const RECTL& r, Color face, bool sunken);

  // One line of text (line feeds end it); its top left at (x, yTop).
  static TextSize measure(std::string_view text, Font f = Font::Normal);
  TextSize textSize(std::string_view text, Font f = Font::Normal) const { return measure(text, f); }
  void text(long x, long yTop, std::string_view text, Color c, Font f = Font::Normal);
  // Text in a rectangle: wrapped at word boundaries when `wrap`, line feeds kept,
  // aligned horizontally, vertically centred when `vcenter`, clipped to the rectangle.
  // Returns the height the laid-out text takes. `ellipsize` (without `wrap`) shortens
  // a line too long for the rectangle in its middle.
  long textBox(const RECTL& r, std::string_view text, Color c, Font f, Align a, bool wrap,
               bool vcenter, bool ellipsize = false);

  // Text wrapped to a width in at most `maxLines` centred lines, the last one
  // shortened with an ellipsis when the text needs more: its size, and drawing it
  // from the top of `r`.
  TextSize linesSize(std::string_view text, Font f, long width, int maxLines) const;
  void lines(const RECTL& r, std::string_view text, Color c, Font f, int maxLines);

  // ARGB pixels (0xAARRGGBB, top row first, not premultiplied) with their lower left
  // corner at (x, y), scaled to cx by cy; `tint`, when given, is laid over the image's
  // own pixels only (a selected icon).
  void image(long x, long y, long cx, long cy, const ULONG* argb, long w, long h, double alpha = 1,
             const Color* tint = nullptr);

 private:
  double cy(long y) const { return static_cast<double>(cy_ - y); }
  void setColor(Color c);
  void show(const text::Request& request, double x, double y, const RECTL* within);

  cairo_t* cr_;
  long cx_;
  long cy_;
  int clipDepth_ = 0;
};

}  // namespace pm::draw
