/*
 * Paints windows into cairo images in memory, so that a test can read the pixels a paint pass
 * left. beginPaint finds or creates a window's image and opens a context on it; endPaint closes
 * that context and counts the pass. Images, places and the count sit in one static store, which
 * the static readers reach without an object and which the constructor and destructor both empty.
 */
#include "tests/support/drawing.h"

#include <cstdint>

#include "pm/backend/headless/headless.h"

namespace pmtest {
namespace {

struct Images {
  std::map<HWND, pm::backend::Rect> places;
  std::map<HWND, cairo_surface_t*> surfaces;
  int presented = 0;
};

Images& images() {
  static Images i;
  return i;
}

}  // namespace

Drawing::Drawing() : inner_(pm::backend::headless::create()) {
  for (auto& [h, s] : images().surfaces) cairo_surface_destroy(s);
  images() = Images{};
}

Drawing::~Drawing() {
  for (auto& [h, s] : images().surfaces) cairo_surface_destroy(s);
  images() = Images{};
}

void Drawing::place(HWND hwnd, const pm::backend::Rect& outer) { images().places[hwnd] = outer; }

void* Drawing::beginPaint(HWND hwnd) {
  cairo_surface_t*& s = images().surfaces[hwnd];
  auto it = images().places.find(hwnd);
  // A window not placed before its first paint gets an image of 200 by 100.
  const long cx = it != images().places.end() ? it->second.cx : 200;
  const long cy = it != images().places.end() ? it->second.cy : 100;
  if (!s)
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(cx), static_cast<int>(cy));
  cr_ = cairo_create(s);
  return cr_;
}

void Drawing::endPaint(HWND, std::span<const pm::backend::Rect>) {
  cairo_destroy(cr_);
  cr_ = nullptr;
  ++images().presented;
}

cairo_surface_t* Drawing::surface(HWND topLevel) {
  auto it = images().surfaces.find(topLevel);
  return it == images().surfaces.end() ? nullptr : it->second;
}

int Drawing::presented() { return images().presented; }

void Drawing::fill(HWND topLevel, double r, double g, double b) {
  cairo_surface_t* s = surface(topLevel);
  if (!s) return;
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
}

ULONG Drawing::pixel(HWND topLevel, int x, int y) {
  cairo_surface_t* s = surface(topLevel);
  if (!s) return 0;
  // Cairo may still hold drawing back, so it is flushed before the memory is read directly.
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  // RGB24 keeps a pixel in 32 bits with the top eight unused; the mask drops those, so pure red
  // reads as 0xFF0000.
  return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF;
}

}  // namespace pmtest
