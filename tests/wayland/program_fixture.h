// The fixture of the tests that run the program on a compositor of their own: sway
// at a given scale, a fixture directory with the test's database and a copy of the
// program, both the compositor's user's (the program runs as that user), and, when a
// test fails, the program's standard error and transcript shown first.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compositor.h"
#include "program.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"

namespace pmtest {

struct Box {
  long x = 0, y = 0, cx = 0, cy = 0;
};

inline std::optional<Box> windowLine(const std::vector<std::string>& lines,
                                     const std::string& title, size_t from) {
  const std::string prefix = "window \"" + title + "\" ";
  std::optional<Box> found;
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) != 0) continue;
    Box b;
    std::istringstream(lines[i].substr(prefix.size())) >> b.x >> b.y >> b.cx >> b.cy;
    found = b;
  }
  return found;
}

inline std::optional<std::pair<long, long>> pointLine(const std::vector<std::string>& lines,
                                                      size_t at) {
  long x = 0, y = 0;
  if (lines.size() <= at || std::sscanf(lines[at].c_str(), "point %ld %ld", &x, &y) != 2)
    return std::nullopt;
  return std::pair{x, y};
}

// How many pixels of a PNG's rectangle (output pixels) have the colour 0xRRGGBB.
inline long countColour(const std::string& png, const Compositor::Rect& r, int scale,
                        uint32_t colour) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  long n = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int cx = cairo_image_surface_get_width(s), cy = cairo_image_surface_get_height(s);
    for (long y = static_cast<long>(r.y * scale); y < std::min<long>(cy, (r.y + r.cy) * scale);
         ++y) {
      auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                              y * cairo_image_surface_get_stride(s));
      for (long x = static_cast<long>(r.x * scale); x < std::min<long>(cx, (r.x + r.cx) * scale);
           ++x)
        n += (row[x] & 0xFFFFFF) == colour;
    }
  }
  cairo_surface_destroy(s);
  return n;
}

class WaylandProgramFixture {
 protected:
  // False (with a reason) when the compositor cannot run here.
  // `weston`: weston instead of sway, at scale 1.
  bool startCompositor(int scale, const std::string& database, std::string* why,
                       bool weston = false) {
    scale_ = scale;
    if (weston ? !sway_.startWeston(1024, 768, why)
               : !sway_.start(1024 * scale, 768 * scale, scale, PM_SEAT_DEVICES, why))
      return false;
    dir_.write("dbase_1.db", database);
    binary_ = dir_.path() + "/vorlante";
    std::filesystem::copy_file(PM_VORLANTE_BINARY, binary_);
    chmod(dir_.path().c_str(), 0755);
    Compositor::giveToUser(dir_.path());
    return true;
  }

  // The program on the compositor, with the automation script `script` and `env`
  // ("NAME=VALUE") besides.
  bool startProgram(const std::string& script, const std::vector<std::string>& env = {}) {
    return program_.start(binary_, dir_.path(), "", script, env, sway_.launcher());
  }

  // The program's point (screen coordinates, origin lower left) in the compositor's
  // coordinates, through the window `title`.
  // `of`: another program than program_.
  std::optional<std::pair<double, double>> onCompositor(long x, long y, const std::string& title,
                                                        size_t linesFrom,
                                                        const Program* of = nullptr) {
    if (!of) of = &program_;
    auto lines = of->lines();
    auto ours = windowLine(lines, title, linesFrom);
    auto theirs = sway_.window(title, of == &program_ ? 0 : of->pid());
    if (!ours || !theirs) return std::nullopt;
    // The buffer is the outer rectangle less a border all round and a title bar.
    const long screenCy = 768L * scale_;
    const double border = (ours->cx - theirs->cx * scale_) / 2;
    const double titleBar = ours->cy - border - theirs->cy * scale_;
    const double left = ours->x + border;
    const double top = screenCy - (ours->y + ours->cy) + titleBar;
    return std::pair{theirs->x + (x - left) / scale_,
                     theirs->y + (screenCy - 1 - y - top) / scale_};
  }

  // Opens the record the script's `where` placed (the transcript's "record LABEL"
  // and "point" lines; `label` in quotes) in 'Drop' with a double-click of the
  // seat's pointer, and waits for the script's `items`: the viewer's lines, up to
  // "end"; nothing (with a failure) when there is no record or no viewer.
  std::optional<std::vector<std::string>> openRecord(const std::string& label) {
    auto listed = program_.waitLine("record " + label, 0, 15000);
    auto at = listed ? program_.waitLine("point ", *listed, 5000) : listed;
    auto record = at ? pmtest::pointLine(program_.lines(), *at) : std::nullopt;
    auto onScreen =
        record ? onCompositor(record->first, record->second, "'Drop' Container", 0) : std::nullopt;
    if (!onScreen) {
      ADD_FAILURE() << "no record " << label;
      return std::nullopt;
    }
    sway_.moveTo(onScreen->first, onScreen->second);
    for (int i = 0; i < 2; ++i) {
      sway_.button(1, true);
      sway_.button(1, false);
    }
    auto first = program_.waitLine("item ", 0, 15000);
    if (!first || !program_.waitLine("end", *first, 5000)) {
      ADD_FAILURE() << "no viewer";
      return std::nullopt;
    }
    auto lines = program_.lines();
    return std::vector<std::string>(lines.begin() + *first, lines.end());
  }

  void showOutputOnFailure() {
    if (::testing::Test::HasFailure()) showProgramOutput(dir_);
  }

  int scale_ = 1;
  Compositor sway_;
  FixtureDir dir_;
  std::string binary_;
  Program program_;
};

}  // namespace pmtest
