// A back end that draws: each native top-level window is painted into an image of
// its own size that stays between passes, as the X11 back end keeps its back
// buffers, so a test can read what a paint pass changed. Input comes from the
// headless back end.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>

#include "pm/backend/backend.h"

namespace pmtest {

class Drawing final : public pm::backend::Backend {
 public:
  Drawing();
  ~Drawing() override;
  const char* name() const override { return "drawing"; }
  pm::backend::Point screenSize() const override { return {1024, 768}; }
  void place(HWND hwnd, const pm::backend::Rect& outer) override;
  void inject(const pm::backend::Event& e) override { inner_->inject(e); }
  bool nextEvent(pm::backend::Event& e, int t) override { return inner_->nextEvent(e, t); }
  bool pending() override { return inner_->pending(); }
  pm::backend::Point pointer() const override { return inner_->pointer(); }
  void* beginPaint(HWND hwnd) override;
  void endPaint(HWND, std::span<const pm::backend::Rect>) override;

  // The image of a top-level window (created at its first paint), and how many
  // passes were presented.
  static cairo_surface_t* surface(HWND topLevel);
  static int presented();
  // Fills a window's image with one colour, so that what a pass paints shows.
  static void fill(HWND topLevel, double r, double g, double b);
  // The pixel at (x, y) counted from the image's upper left corner, as 0xRRGGBB.
  static ULONG pixel(HWND topLevel, int x, int y);

 private:
  std::unique_ptr<pm::backend::Backend> inner_;
  cairo_t* cr_ = nullptr;
};

}  // namespace pmtest
