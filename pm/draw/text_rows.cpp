// Heights of rows of text (see text_rows.h).
#include "pm/draw/text_rows.h"

#include <algorithm>
#include <string_view>

#include "pm/desktop/settings.h"

namespace pm::draw {
namespace {

constexpr int kFonts = 4;

// Text as it mostly is, for the mean width of a character.
constexpr std::string_view kSample = "The quick brown fox jumps over the lazy dog 0123456789";

struct Metrics {
  unsigned long generation = 0;
  long lineCy[kFonts] = {};
  long charCx[kFonts] = {};
};

const Metrics& metrics() {
  static Metrics m;
  if (m.generation != desktop::generation()) {
    for (int i = 0; i < kFonts; ++i) {
      const Font f = static_cast<Font>(i);
      m.lineCy[i] = Painter::measure("Ag", f).cy;
      const long n = static_cast<long>(kSample.size());
      m.charCx[i] = (Painter::measure(kSample, f).cx + n / 2) / n;
    }
    m.generation = desktop::generation();
  }
  return m;
}

int indexOf(Font f) {
  const int i = static_cast<int>(f);
  return i >= 0 && i < kFonts ? i : 0;
}

}  // namespace

long rowCy(long at96, Font f, long gapAt96) {
  return std::max(desktop::px(at96), metrics().lineCy[indexOf(f)] + desktop::px(gapAt96));
}

long charCx(long at96, Font f) { return std::max(desktop::px(at96), metrics().charCx[indexOf(f)]); }

}  // namespace pm::draw
