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

// One measurement of each font, made when it is first asked for and again after
// each change of the desktop's settings. Only what is asked for is measured (the
// rows of the normal and the bold font go together, see lineCyOf): every font that
// is measured costs its own font match and font file, and most windows need one or
// two of the fonts.
struct Measured {
  unsigned long generation = 0;  // of the settings it was measured with; 0: never
  long value = 0;
};

struct Metrics {
  Measured lineCy[kFonts];
  Measured charCx[kFonts];
};

Metrics& metrics() {
  static Metrics m;
  return m;
}

int indexOf(Font f) {
  const int i = static_cast<int>(f);
  return i >= 0 && i < kFonts ? i : 0;
}

template <typename Measure>
long measured(Measured& slot, Measure measure) {
  if (slot.generation != desktop::generation()) {
    slot.value = measure();
    slot.generation = desktop::generation();
  }
  return slot.value;
}

long measuredLineCy(int i) {
  return measured(metrics().lineCy[i],
                  [&] { return Painter::measure("Ag", static_cast<Font>(i)).cy; });
}

long lineCyOf(Font f) {
  const int i = indexOf(f);
  // Every frame needs the rows of both: the bold title bar and the normal text of
  // what it holds. They are measured together when the first window asks, before
  // a program fills its memory with data: the font library cannot be trusted to
  // survive a font match that runs out of memory.
  if (f == Font::Normal || f == Font::Bold) {
    const long normal = measuredLineCy(indexOf(Font::Normal));
    const long bold = measuredLineCy(indexOf(Font::Bold));
    return f == Font::Normal ? normal : bold;
  }
  return measuredLineCy(i);
}

long charCxOf(Font f) {
  const int i = indexOf(f);
  return measured(metrics().charCx[i], [&] {
    const long n = static_cast<long>(kSample.size());
    return (Painter::measure(kSample, static_cast<Font>(i)).cx + n / 2) / n;
  });
}

}  // namespace

long rowCy(long at96, Font f, long gapAt96) {
  return std::max(desktop::px(at96), lineCyOf(f) + desktop::px(gapAt96));
}

long charCx(long at96, Font f) { return std::max(desktop::px(at96), charCxOf(f)); }

}  // namespace pm::draw
