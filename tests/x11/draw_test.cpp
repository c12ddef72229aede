// The paint code, on an image surface: that platform coordinates (origin lower left)
// land on the right pixels, that each record emphasis shows where it should, and
// that the list box asks only for the items it shows.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pm/desktop/settings.h"
#include "pm/draw/controls.h"
#include "pm/draw/text_layouts.h"
#include "pm/draw/text_rows.h"
#include "pm/draw/theme.h"

namespace {

using namespace pm::draw;

class Canvas {
 public:
  Canvas(int cx, int cy)
      : cx_(cx),
        cy_(cy),
        s_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, cx, cy)),
        cr_(cairo_create(s_)) {}
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(s_);
  }
  cairo_t* cr() const { return cr_; }
  // Pixel at a platform point (origin lower left), as 0xRRGGBB.
  uint32_t at(long x, long y) {
    cairo_surface_flush(s_);
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s_) +
                                            (cy_ - 1 - y) * cairo_image_surface_get_stride(s_));
    return row[x] & 0xFFFFFF;
  }
  // How many pixels of the rectangle have the colour.
  long count(const RECTL& r, uint32_t rgb) {
    long n = 0;
    for (long y = r.yBottom; y < r.yTop; ++y)
      for (long x = r.xLeft; x < r.xRight; ++x) n += at(x, y) == rgb;
    return n;
  }

  long dark(const RECTL& r) {
    long n = 0;
    for (long y = r.yBottom; y < r.yTop; ++y)
      for (long x = r.xLeft; x < r.xRight; ++x) n += (at(x, y) & 0xFF) < 0x60;
    return n;
  }

 private:
  int cx_, cy_;
  cairo_surface_t* s_;
  cairo_t* cr_;
};

uint32_t rgb(Color c) {
  // As cairo turns a colour into 8 bits a channel.
  auto ch = [](double v) { return static_cast<uint32_t>(v * 65535 + 0.5) >> 8; };
  return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

TEST(Painter, PlatformCoordinatesStartAtTheLowerLeftOfTheWindow) {
  Canvas c(100, 80);
  {
    // A window whose upper left corner is at (20, 10) of the surface, 50 by 40.
    Painter p(c.cr(), 50, 40, 20, 10);
    p.fillRect({0, 0, 50, 40}, {1, 1, 1});
    p.fillRect({0, 0, 10, 5}, {1, 0, 0});     // lower left corner of the window
    p.fillRect({45, 35, 60, 60}, {0, 0, 1});  // upper right, clipped to the window
  }
  // The window's lower left pixel is the surface's (20, 80 - 10 - 40).
  EXPECT_EQ(c.at(20, 30), 0xFF0000u);
  EXPECT_EQ(c.at(29, 34), 0xFF0000u);
  EXPECT_EQ(c.at(30, 30), 0xFFFFFFu);
  EXPECT_EQ(c.at(69, 69), 0x0000FFu);
  EXPECT_EQ(c.at(70, 69), 0x000000u) << "painting leaks out of the window";
  EXPECT_EQ(c.at(69, 70), 0x000000u) << "painting leaks out of the window";
}

TEST(PaintContainer, EachEmphasisShowsOnItsRecord) {
  struct Case {
    const char* name;
    RecordView r;
    bool focused;
    uint32_t colour;  // a colour that must appear in the record's area
    bool inIcon;      // ... in the icon rectangle rather than around the label
  };
  RecordView base;
  base.label = "dbase_1:alpha";
  base.iconRect = {40, 100, 72, 132};
  base.labelRect = {6, 80, 106, 96};
  auto with = [&](auto f) {
    RecordView r = base;
    f(r);
    return r;
  };
  const Case cases[] = {
      {"selected", with([](RecordView& r) { r.selected = true; }), false, rgb(theme::kSelection),
       false},
      {"in use", with([](RecordView& r) { r.inUse = true; }), false, rgb(theme::kInUse), true},
      {"source", with([](RecordView& r) { r.source = true; }), false, rgb(theme::kSource), false},
      {"cursored", with([](RecordView& r) { r.cursored = true; }), true, rgb(theme::kCursor),
       false},
      {"drop target", with([](RecordView& r) { r.dropTarget = true; }), false,
       rgb(theme::kDropTarget), true},
  };
  for (const Case& k : cases) {
    for (bool on : {false, true}) {
      Canvas c(200, 160);
      RecordView r = on ? k.r : base;
      ContainerView v;
      v.cx = 200;
      v.cy = 160;
      v.gridRect = {0, 0, 200, 140};
      v.records = {&r, 1};
      v.focused = k.focused;
      {
        Painter p(c.cr(), 200, 160);
        paintContainer(p, v);
      }
      RECTL area = k.inIcon ? RECTL{37, 97, 75, 135} : RECTL{3, 77, 109, 99};
      long n = c.count(area, k.colour);
      if (on) {
        EXPECT_GT(n, 0) << k.name << " does not show";
      } else if (k.colour != rgb(theme::kCursor)) {  // the label's own text is black
        EXPECT_EQ(n, 0) << k.name << " shows without the emphasis";
      }
    }
  }
}

TEST(PaintContainer, TitleSeparatorAndDropFeedback) {
  Canvas c(200, 160);
  ContainerView v;
  v.cx = 200;
  v.cy = 160;
  v.titleShown = true;
  v.title = "Take a 'table' and drop it on the other window";
  v.titleRect = {0, 138, 200, 160};
  v.separatorShown = true;
  v.separatorRect = {0, 136, 200, 138};
  v.gridRect = {0, 0, 200, 136};
  v.dropTarget = true;
  {
    Painter p(c.cr(), 200, 160);
    paintContainer(p, v);
  }
  EXPECT_EQ(c.count({0, 136, 200, 138}, rgb(theme::kSeparator)), 200);
  EXPECT_GT(c.dark(v.titleRect), 20) << "no title text";
  EXPECT_EQ(c.at(0, 50), rgb(theme::kDropTarget));
  EXPECT_EQ(c.at(199, 50), rgb(theme::kDropTarget));
  EXPECT_EQ(c.at(100, 50), 0xFFFFFFu);
}

TEST(PaintListBox, AsksOnlyForTheVisibleItems) {
  Canvas c(200, 100);
  std::vector<long> asked;
  std::string line = "a line";
  ListBoxView v;
  v.cx = 200;
  v.cy = 100;
  v.list = {1, 1, 184, 99};
  v.itemCy = 16;
  v.count = 100000;
  v.top = 500;
  v.text = [&](long i) {
    asked.push_back(i);
    return std::string_view(line);
  };
  v.selected = [](long i) { return i == 501; };
  v.vert = {{184, 0, 200, 100}, {184, 84, 200, 100}, {184, 0, 200, 16}, {184, 60, 200, 70}, true};
  {
    Painter p(c.cr(), 200, 100);
    paintListBox(p, v);
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 500);
  EXPECT_LE(asked.back(), 500 + 98 / 16 + 1);
  // Item 501 is the second line from the top: rows 67..82.
  EXPECT_GT(c.count({150, 67, 180, 82}, rgb(theme::kSelection)), 300);
  EXPECT_EQ(c.count({150, 51, 180, 66}, rgb(theme::kSelection)), 0);
  EXPECT_EQ(c.at(192, 65), rgb(theme::kFace)) << "thumb";
}

}  // namespace

// Text is laid out once and kept; what it is kept for must not outlive a change of
// the text (found by content) or of the desktop's font and resolution.
TEST(PainterText, KeptLayoutsFollowTheTextAndTheDesktopSettings) {
  pm::desktop::reset();
  char label[64] = "dbase_1:Customers";
  const TextSize first = Painter::measure(label);
  EXPECT_EQ(Painter::measure(label).cx, first.cx) << "the same text measures the same";
  std::strcpy(label, "dbase_1:Customers and more");  // same address, longer text
  EXPECT_GT(Painter::measure(label).cx, first.cx);
  std::strcpy(label, "dbase_1:Customers");

  pm::desktop::Settings bigger = pm::desktop::current();
  bigger.dpi = 2 * pm::desktop::kBaseDpi;
  ASSERT_TRUE(pm::desktop::set(bigger));
  EXPECT_GT(Painter::measure(label).cx, first.cx * 3 / 2) << "a higher resolution";
  pm::desktop::Settings font = pm::desktop::current();
  font.dpi = pm::desktop::kBaseDpi;
  font.font = "Sans 20";
  ASSERT_TRUE(pm::desktop::set(font));
  EXPECT_GT(Painter::measure(label).cx, first.cx * 3 / 2) << "a larger font";
  pm::desktop::reset();
  EXPECT_EQ(Painter::measure(label).cx, first.cx);
}

// Each font's row height and character width are measured when first asked for: a
// change of the desktop's font reaches every font, whichever was asked about since,
// and a font first asked about after the change is measured in the new font.
TEST(PainterText, RowsAndWidthsOfEveryFontFollowTheDesktopFont) {
  const Font fonts[] = {Font::Normal, Font::Bold, Font::Small, Font::Mono};
  struct Size {
    long row, width;
  };
  auto sizeOf = [](Font f) { return Size{rowCy(1, f, 0), charCx(1, f)}; };
  pm::desktop::reset();
  std::vector<Size> usual;
  for (Font f : fonts) usual.push_back(sizeOf(f));
  pm::desktop::Settings large = pm::desktop::current();
  large.font = "Sans 20";
  for (size_t asked = 0; asked < std::size(fonts); ++asked) {
    SCOPED_TRACE(asked);
    // One font asked about at the platform's size, then the desktop's font changes.
    pm::desktop::reset();
    sizeOf(fonts[asked]);
    ASSERT_TRUE(pm::desktop::set(large));
    for (size_t n = 0; n < std::size(fonts); ++n) {
      const size_t i = (asked + n) % std::size(fonts);
      const Size s = sizeOf(fonts[i]);
      EXPECT_GT(s.row, usual[i].row * 3 / 2) << "font " << i;
      EXPECT_GT(s.width, usual[i].width * 3 / 2) << "font " << i;
    }
    pm::desktop::reset();
    for (size_t i = 0; i < std::size(fonts); ++i) {
      EXPECT_EQ(sizeOf(fonts[i]).row, usual[i].row) << "font " << i;
      EXPECT_EQ(sizeOf(fonts[i]).width, usual[i].width) << "font " << i;
    }
  }
}

// The desktop's font name comes from another program: one without a size, or with
// a size no one can read or no window can hold, is drawn at the platform's size.
TEST(PainterText, AFontSizeOutOfReasonIsThePlatformsSize) {
  pm::desktop::reset();
  const TextSize usual = Painter::measure("dbase_1:Customers");
  for (const char* name : {"Sans", "Sans 0.5", "Sans 3", "Sans 500", "Sans 20px"}) {
    pm::desktop::Settings s = pm::desktop::current();
    s.font = name;
    ASSERT_TRUE(pm::desktop::set(s));
    EXPECT_EQ(Painter::measure("dbase_1:Customers").cx, usual.cx) << name;
  }
  pm::desktop::reset();
}

// Kept text is drawn from a mask made once from its glyphs: it shows what the glyphs
// show, in whatever colour it is drawn, and subpixel antialiasing (which a mask
// cannot hold) draws the glyphs themselves.
TEST(PainterText, TextFromItsKeptMaskLooksLikeItsGlyphs) {
  pm::desktop::reset();
  const char* label = "dbase_1:Customers";
  auto drawn = [&](bool glyphs, Color c) {
    auto canvas = std::make_unique<Canvas>(160, 30);
    cairo_set_source_rgb(canvas->cr(), 1, 1, 1);
    cairo_paint(canvas->cr());
    if (glyphs) {
      cairo_set_source_rgba(canvas->cr(), c.r, c.g, c.b, c.a);
      cairo_move_to(canvas->cr(), 5, 30 - 25);
      pango_cairo_show_layout(canvas->cr(), text::layout({label}));
    } else {
      Painter p(canvas->cr(), 160, 30);
      p.text(5, 25, label, c);
    }
    return canvas;
  };
  ASSERT_NE(text::drawn({label}).mask, nullptr);
  auto fromMask = drawn(false, {0, 0, 0});
  auto fromGlyphs = drawn(true, {0, 0, 0});
  long inked = 0, apart = 0;
  for (long y = 0; y < 30; ++y)
    for (long x = 0; x < 160; ++x) {
      const uint32_t a = fromMask->at(x, y), b = fromGlyphs->at(x, y);
      inked += a != 0xFFFFFF;
      if (std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF)) > 2) ++apart;
    }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(apart, 0);

  auto red = drawn(false, {1, 0, 0});
  long reddish = 0, other = 0;
  for (long y = 0; y < 30; ++y)
    for (long x = 0; x < 160; ++x) {
      const uint32_t p = red->at(x, y);
      if (p == 0xFFFFFF) continue;
      ((p >> 16) == 0xFF && ((p >> 8) & 0xFF) == (p & 0xFF) ? reddish : other)++;
    }
  EXPECT_GT(reddish, 50);
  EXPECT_EQ(other, 0);

  pm::desktop::Settings subpixel = pm::desktop::current();
  subpixel.antialias = 1;
  subpixel.rgba = "rgb";
  ASSERT_TRUE(pm::desktop::set(subpixel));
  EXPECT_EQ(text::drawn({label}).mask, nullptr);
  pm::desktop::reset();
}

// A desktop that keeps naming new fonts: what the font system keeps for the fonts
// of earlier names goes with them, so the heap stays where it was after the first
// few names, whatever number follow.
TEST(PainterText, ManyDesktopFontsLeaveNothingOfTheEarlierOnes) {
  auto heap = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
  };
  auto use = [](int i) {
    pm::desktop::Settings s = pm::desktop::current();
    s.font = "Family" + std::to_string(i) + (i % 2 ? " Bold " : " ") + std::to_string(8 + i % 9);
    pm::desktop::set(s);
    for (Font f : {Font::Normal, Font::Bold, Font::Small, Font::Mono})
      Painter::measure("dbase_1:Customers \xC3\xBC", f);
  };
  pm::desktop::reset();
  for (int i = 0; i < 50; ++i) use(i);
  const long before = heap();
  for (int i = 50; i < 350; ++i) use(i);
  const long grew = heap() - before;
  pm::desktop::reset();
  // Kept, they grew the heap by some 27 KB a name (8 MB here); let go, by 55 KB
  // over a thousand names.
  EXPECT_LT(grew, 1L << 20) << "the heap grew " << grew / 1000 << " KB over 300 fonts";
}
