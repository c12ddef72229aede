// The program among other desktop programs on a private Xvfb. Under a real settings
// manager (xsettingsd): the desktop's resolution changed from 96 to 192 dots per
// inch while it runs doubles its icons and label text on the screen, drawn from the
// images made for that size; a longer double-click time makes a slower double-click
// open a viewer. In a viewer: Ctrl+C puts the selected line on the clipboard, which
// another program (xclip) reads back, and columns aligned with blanks stay aligned.
// Without a manager the Xft.dpi resource sets the resolution; the manager's UI font,
// smoothing and hinting reach the text on the screen, and its drag threshold the
// pointer.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "program.h"
#include "program_fixture.h"
#include "settings_owner.h"
#include "test_helpers.h"
#include "xserver.h"

namespace {

using pmtest::FixtureDir;
using pmtest::pause;
using pmtest::Program;
using pmtest::XServer;

const char kDatabase[] =
    "TABLEKEY=>Customers\n"
    "Miller London\n"
    "TABLEKEY=>Orders\n"
    "Miller 3 chairs\n"
    "TABLEKEY=>Parts\n"
    "chair\n"
    "TABLEKEY=>Columns\n"
    "M\xC3\xBCller\n"
    "i    |\n"
    "WWWW |\n"
    "TABLEKEY=>end_of_database\n";

constexpr unsigned long kOutline = 0x203040;  // the outline of the program's table icon

struct Box {
  long left = 0, top = 0, right = -1, bottom = -1;  // X coordinates, inclusive
  long cx() const { return right - left + 1; }
  long cy() const { return bottom - top + 1; }
  bool empty() const { return right < left; }
  void add(long x, long y) {
    if (empty()) {
      left = right = x, top = bottom = y;
      return;
    }
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// The lower half of the screen, where the program's windows are, in X coordinates
// (origin at the upper left of the screen).
class Shot {
 public:
  explicit Shot(const XServer& x) : top_(x.cy() / 2) {
    img_ = XGetImage(x.dpy(), DefaultRootWindow(x.dpy()), 0, top_, static_cast<unsigned>(x.cx()),
                     static_cast<unsigned>(x.cy() - top_), AllPlanes, ZPixmap);
  }
  ~Shot() {
    if (img_) XDestroyImage(img_);
  }
  bool ok() const { return img_ != nullptr; }
  long cx() const { return img_->width; }
  long bottom() const { return top_ + img_->height; }
  unsigned long at(long x, long y) const {
    if (x < 0 || x >= img_->width || y < top_ || y >= bottom()) return 0xFFFFFF;
    return XGetPixel(img_, static_cast<int>(x), static_cast<int>(y - top_)) & 0xFFFFFF;
  }

  // The icons in the rectangle: connected runs of the outline colour, top row first.
  std::vector<Box> icons(long x0, long x1) const {
    std::vector<Box> found;
    std::set<std::pair<long, long>> seen;
    for (long y = top_; y < bottom(); ++y)
      for (long x = x0; x < x1; ++x) {
        if (at(x, y) != kOutline || seen.count({x, y})) continue;
        Box b;
        std::vector<std::pair<long, long>> todo{{x, y}};
        seen.insert({x, y});
        while (!todo.empty()) {
          auto [px, py] = todo.back();
          todo.pop_back();
          b.add(px, py);
          for (auto [dx, dy] : {std::pair{1L, 0L}, {-1L, 0L}, {0L, 1L}, {0L, -1L}}) {
            long nx = px + dx, ny = py + dy;
            if (nx < x0 || nx >= x1 || at(nx, ny) != kOutline || seen.count({nx, ny})) continue;
            seen.insert({nx, ny});
            todo.push_back({nx, ny});
          }
        }
        if (b.cx() >= 16) found.push_back(b);  // not a stray pixel of another picture
      }
    return found;
  }

  // Dark (text) pixels in a rectangle.
  Box ink(long x0, long y0, long x1, long y1) const {
    Box b;
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) {
        unsigned long p = at(x, y);
        if ((p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80) b.add(x, y);
      }
    return b;
  }

 private:
  long top_;
  XImage* img_ = nullptr;
};

class DesktopProgramTest : public pmtest::ProgramFixture {
 protected:
  // Windows of 800 by 600: at twice the resolution the first row still holds three
  // icons with their labels.
  DesktopProgramTest() : ProgramFixture(kDatabase, 1600, 1200) {}

  void closeProgram() {
    for (const char* frame : {"'Drop' Container", "'Drag' Container"})
      for (Window w : server_.topLevelsNamed(frame)) server_.requestClose(w);
    auto status = program_.wait(20000);
    EXPECT_TRUE(status) << "the program did not end";
  }

  Program program_;
};

// The second icon of the 'Drag' window (the first has the keyboard cursor's frame
// around its label) and the ink of its label.
struct Measured {
  Box icon;
  Box label;
};

// The icon `index` of the 'Drag' window, left to right and top to bottom; the third,
// "dbase_1:Parts", has a label that fits at either resolution.
std::optional<Measured> measure(const Shot& shot, size_t index = 2) {
  auto icons = shot.icons(0, shot.cx() / 2);
  if (icons.size() <= index) return std::nullopt;
  Measured m;
  m.icon = icons[index];
  const double scale = m.icon.cx() / 28.0;  // the table's outline is 28 pixels wide at 32
  const long centre = (m.icon.left + m.icon.right) / 2;
  const long half = static_cast<long>(50 * scale);
  m.label = shot.ink(centre - half, m.icon.bottom + 1, centre + half,
                     m.icon.bottom + static_cast<long>(40 * scale));
  if (m.label.empty()) return std::nullopt;
  return m;
}

void keep(const std::string& from, const std::string& as) {
  std::error_code ec;
  std::string dir = testing::TempDir() + "/pm_screenshots";
  std::filesystem::create_directories(dir, ec);
  std::filesystem::copy_file(from, dir + "/" + as,
                             std::filesystem::copy_options::overwrite_existing, ec);
}

TEST_F(DesktopProgramTest, TwiceTheResolutionDoublesIconsAndText) {
  std::string why;
  if (!server_.startSettingsManager("Xft/DPI 98304\n", &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                             "waitrecords \"'Drag' Container\" 99 60000\n"));
  std::optional<Measured> at1;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        Shot shot(server_);
        at1 = measure(shot);
        return at1 && at1->icon.cx() == 28;
      },
      20000))
      << "no icon of 28 pixels in the 'Drag' window";
  server_.savePng(dir_.path() + "/1x.png", true);
  {
    // The row holds a label that fits ("dbase_1:Orders") and one too long for its
    // place ("dbase_1:Columns", shortened): one font, one line, so their ink shares
    // its top (the ascenders) and its bottom (the underscore).
    Shot shot(server_);
    auto fits = measure(shot, 1), shortened = measure(shot, 3);
    ASSERT_TRUE(fits && shortened);
    EXPECT_EQ(fits->icon.top, shortened->icon.top) << "not one row";
    EXPECT_NEAR(shortened->label.top, fits->label.top, 1);
    EXPECT_NEAR(shortened->label.bottom, fits->label.bottom, 1);
    // Resting on the shortened one shows it whole in a tooltip over its place.
    const Box& icon = shortened->icon;
    server_.moveTo(static_cast<int>((icon.left + icon.right) / 2),
                   static_cast<int>(server_.cy() - 1 - (icon.top + icon.bottom) / 2));
    Box tip;
    EXPECT_TRUE(pmtest::waitFor(
        [&] {
          Shot s(server_);
          tip = Box{};
          for (long y = 0; y < s.bottom(); ++y)
            for (long x = 0; x < s.cx() / 2; ++x)
              if (const unsigned long p = s.at(x, y);
                  (p >> 8) == 0xFFFF && (p & 0xFF) >= 0xD8 && (p & 0xFF) <= 0xE8)
                tip.add(x, y);
          return !tip.empty();
        },
        20000))
        << "no tooltip";
    server_.savePng(dir_.path() + "/tooltip.png", true);
    keep(dir_.path() + "/tooltip.png", "tooltip.png");
    EXPECT_GE(tip.cx(), shortened->label.cx() + 10) << "the tooltip is no wider than the label";
    EXPECT_LT(std::abs((tip.left + tip.right) / 2 - (icon.left + icon.right) / 2), 3);
    server_.moveTo(static_cast<int>(server_.cx() - 1), 0);
  }

  ASSERT_TRUE(server_.changeSettings("Xft/DPI 196608\n"));
  std::optional<Measured> at2;
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        Shot shot(server_);
        at2 = measure(shot);
        return at2 && at2->icon.cx() == 56;
      },
      20000))
      << "the icon is " << (at2 ? at2->icon.cx() : 0) << " pixels wide, not 56";
  ASSERT_TRUE(at2);
  server_.savePng(dir_.path() + "/2x.png", true);
  keep(dir_.path() + "/1x.png", "hidpi-1x.png");
  keep(dir_.path() + "/2x.png", "hidpi-2x.png");
  EXPECT_EQ(at2->icon.cy(), 2 * at1->icon.cy());
  const double wide = double(at2->label.cx()) / at1->label.cx();
  const double high = double(at2->label.cy()) / at1->label.cy();
  // Hinting draws the small text a little tighter (93 by 13 pixels for 200 by 30).
  EXPECT_NEAR(wide, 2.0, 0.4) << at1->label.cx() << " -> " << at2->label.cx();
  EXPECT_NEAR(high, 2.0, 0.4) << at1->label.cy() << " -> " << at2->label.cy();
  // Drawn from the 64-pixel image, not the 32-pixel one enlarged: its grid lines are
  // as thin as the 32-pixel image's would be doubled, but its cells hold a line of
  // text (a colour the 32-pixel image does not have).
  Shot shot(server_);
  long text = 0;
  for (long y = at2->icon.top; y <= at2->icon.bottom; ++y)
    for (long x = at2->icon.left; x <= at2->icon.right; ++x) text += shot.at(x, y) == 0x8890A0;
  EXPECT_GT(text, 20) << "not the image made for 64 pixels";
  closeProgram();
}

// The double-click time follows the settings manager: two clicks 700 ms apart are
// no double-click under a limit of 400 ms, and open the viewer under one of 1500 ms.
TEST_F(DesktopProgramTest, TheDoubleClickTimeFollowsTheSettingsManager) {
  std::string why;
  if (!server_.startSettingsManager("Net/DoubleClickTime 400\n", &why)) GTEST_SKIP() << why;
  const std::string script =
      "drag \"'Drag' Container\" \"dbase_1:Parts\" \"'Drop' Container\"\n"
      "waitrecords \"'Drop' Container\" 1 30000\n"
      "where \"'Drop' Container\" \"dbase_1:Parts\"\n"
      "waitrecords \"'Drag' Container\" 99 60000\n";
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));
  auto where = program_.waitLine("point ", 0, 30000);
  ASSERT_TRUE(where) << "the drop did not happen";
  int x = 0, y = 0;
  std::istringstream(program_.lines()[*where].substr(6)) >> x >> y;
  auto slowDoubleClick = [&] {
    server_.click(x, y);
    pause(700);
    server_.click(x, y);
    return pmtest::waitFor([&] { return !server_.topLevelsNamed("dbase_1:Parts").empty(); }, 1500);
  };
  EXPECT_FALSE(slowDoubleClick()) << "a viewer opened on two clicks 700 ms apart";
  ASSERT_TRUE(server_.changeSettings("Net/DoubleClickTime 1500\n"));
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    pause(300);  // apart from the clicks before
    opened = slowDoubleClick();
  }
  EXPECT_TRUE(opened) << "two clicks 700 ms apart did not open the viewer";
  closeProgram();
}

// The settings manager's resolution before the X resources, the resources without a
// manager, and the platform's own 96 dots per inch without either: the icons follow
// each step while the program runs.
TEST_F(DesktopProgramTest, TheResolutionFallsBackToTheXftDpiResourceAndThenTheDefault) {
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                             "waitrecords \"'Drag' Container\" 99 60000\n"));
  long wide = 0;
  auto iconIs = [&](long cx) {
    return pmtest::waitFor(
        [&] {
          Shot shot(server_);
          auto m = measure(shot);
          wide = m ? m->icon.cx() : 0;
          return wide == cx;
        },
        20000);
  };
  ASSERT_TRUE(iconIs(28)) << "without settings the icon is " << wide << " pixels wide";
  server_.setResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
  EXPECT_TRUE(iconIs(56)) << "under Xft.dpi 192 the icon is " << wide << " pixels wide";
  std::string why;
  if (!server_.startSettingsManager("Xft/DPI 98304\n", &why)) GTEST_SKIP() << why;
  EXPECT_TRUE(iconIs(28)) << "the manager's 96 dpi: the icon is " << wide << " pixels wide";
  ASSERT_TRUE(server_.stopSettingsManager());
  EXPECT_TRUE(iconIs(56)) << "the manager ended: the icon is " << wide << " pixels wide";
  server_.setResources("");
  EXPECT_TRUE(iconIs(28)) << "no resources: the icon is " << wide << " pixels wide";
  closeProgram();
}

// The pixels of one line of text on the screen.
struct Text {
  Box box;
  long grey = 0;    // neither black nor white, and no colour: grey smoothing
  long colour = 0;  // coloured fringes: sub-pixel smoothing
  std::vector<unsigned long> pixels;
};

// The heading of a container (the first line of text below its title bar), found
// as the first band of rows with dark pixels that is more than a rule's height.
std::optional<Text> heading(const XServer& x, Window frame) {
  XWindowAttributes wa;
  if (!XGetWindowAttributes(x.dpy(), frame, &wa)) return std::nullopt;
  int fx = 0, fy = 0;
  Window child;
  XTranslateCoordinates(x.dpy(), frame, DefaultRootWindow(x.dpy()), 0, 0, &fx, &fy, &child);
  Shot shot(x);
  // Clear of the title bar's icon and the frame's borders, below the title bar (its
  // buttons' signs are dark too).
  const long x0 = fx + 60, x1 = fx + wa.width - 60;
  long top = fy;
  auto inBar = [&](long y) {
    const unsigned long p = shot.at(fx + 8, y);
    return p == pmtest::rgb(pm::draw::theme::kTitleActive) ||
           p == pmtest::rgb(pm::draw::theme::kTitleInactive);
  };
  while (top < fy + wa.height && !inBar(top)) ++top;
  while (top < fy + wa.height && inBar(top)) ++top;
  if (top >= fy + wa.height) top = fy;  // a window manager's frame: no bar of ours
  long first = -1;
  for (long y = top; y < fy + wa.height; ++y) {
    const bool inked = !shot.ink(x0, y, x1, y + 1).empty();
    if (inked && first < 0) first = y;
    if (!inked && first >= 0) {
      if (y - first > 2) {
        Text t;
        t.box = shot.ink(x0, first, x1, y);
        for (long py = t.box.top; py <= t.box.bottom; ++py)
          for (long px = t.box.left; px <= t.box.right; ++px) {
            const unsigned long p = shot.at(px, py);
            t.pixels.push_back(p);
            const long r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            const long hi = std::max({r, g, b}), lo = std::min({r, g, b});
            if (hi - lo > 0x40)
              ++t.colour;
            else if (lo > 0x20 && hi < 0xE0)
              ++t.grey;
          }
        return t;
      }
      first = -1;
    }
  }
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const Text& t) {
  return os << t.box.cx() << " by " << t.box.cy() << " pixels, " << t.grey << " grey, " << t.colour
            << " coloured";
}

// The UI font and the way text is smoothed and hinted follow the manager while the
// program runs; each case is measured on the 'Drag' window's heading.
TEST_F(DesktopProgramTest, TheUiFontAndTextRenderingFollowTheSettingsManager) {
  std::string why;
  if (!server_.startSettingsManager("Xft/DPI 98304\n", &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                             "waitrecords \"'Drag' Container\" 99 60000\n"));
  ASSERT_TRUE(
      pmtest::waitFor([&] { return !server_.topLevelsNamed("'Drag' Container").empty(); }, 20000));
  const Window frame = server_.topLevelsNamed("'Drag' Container")[0];
  std::optional<Text> base;
  ASSERT_TRUE(pmtest::waitFor(
      [&] { return (base = heading(server_, frame)) && base->box.cx() > 100; }, 20000));
  ASSERT_GT(base->grey, 0) << *base;  // the font system's smoothing, in grey
  ASSERT_EQ(base->colour, 0) << *base;

  struct Case {
    const char* settings;
    const char* expected;
    bool (*holds)(const Text& now, const Text& base, const Text& before);
  };
  const Case cases[] = {
      {"Gtk/FontName \"Sans 12\"\n", "a third larger than the 9 point font",
       [](const Text& t, const Text& b, const Text&) {
         const double high = double(t.box.cy()) / b.box.cy(),
                      wide = double(t.box.cx()) / b.box.cx();
         // Hinting rounds the small font's height up (13 pixels for 12, 15 for 16).
         return high > 1.1 && high < 1.5 && wide > 1.2 && wide < 1.5;
       }},
      {"Gtk/FontName \"Sans 18\"\n", "twice the 9 point font, not cut off",
       [](const Text& t, const Text& b, const Text&) {
         const double high = double(t.box.cy()) / b.box.cy(),
                      wide = double(t.box.cx()) / b.box.cx();
         return high > 1.8 && high < 2.3 && wide > 1.8 && wide < 2.3;
       }},
      {"Xft/Antialias 0\n", "black and white only",
       [](const Text& t, const Text&, const Text&) { return t.grey == 0 && t.colour == 0; }},
      {"Xft/Antialias 1\nXft/RGBA \"rgb\"\n", "coloured fringes",
       [](const Text& t, const Text&, const Text&) { return t.colour > 20; }},
      {"Xft/Antialias 1\nXft/Hinting 0\n", "grey smoothing without hinting",
       [](const Text& t, const Text&, const Text&) { return t.grey > 0 && t.colour == 0; }},
      {"Xft/Antialias 1\nXft/Hinting 1\nXft/HintStyle \"hintfull\"\n",
       "other pixels than without hinting",
       [](const Text& t, const Text&, const Text& before) {
         return t.grey > 0 && t.pixels != before.pixels;
       }},
      {"", "the first heading again",
       [](const Text& t, const Text& b, const Text&) { return t.pixels == b.pixels; }},
  };
  Text before = *base;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ASSERT_TRUE(server_.changeSettings(std::string("Xft/DPI 98304\n") + c.settings));
    std::optional<Text> now;
    EXPECT_TRUE(pmtest::waitFor(
        [&] { return (now = heading(server_, frame)) && c.holds(*now, *base, before); }, 10000))
        << "expected " << c.expected << "; the heading is " << (now ? *now : Text{})
        << " (at first " << *base << ")";
    if (now) before = *now;
  }
  closeProgram();
}

// A program that publishes a new UI font name a thousand times a second, three
// thousand names: the program follows at its own pace, its memory stays near where
// it was, and the name published last is the one its text is drawn in.
TEST_F(DesktopProgramTest, AFloodOfFontNamesEndsInTheLastOneWithoutGrowingMemory) {
  pmtest::SettingsOwner owner;
  ASSERT_TRUE(owner.start(server_.displayName()));
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                             "waitrecords \"'Drag' Container\" 99 120000\n"));
  ASSERT_TRUE(
      pmtest::waitFor([&] { return !server_.topLevelsNamed("'Drag' Container").empty(); }, 20000));
  const Window frame = server_.topLevelsNamed("'Drag' Container")[0];
  std::optional<Text> base;
  ASSERT_TRUE(pmtest::waitFor(
      [&] { return (base = heading(server_, frame)) && base->box.cx() > 100; }, 20000));
  // Past the first change the program has everything it keeps for fonts.
  owner.publish({{"Gtk/FontName", std::string("Sans 10")}});
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        auto now = heading(server_, frame);
        return now && now->pixels != base->pixels;
      },
      10000));
  const long before = pmtest::statusKb(program_.pid(), "VmRSS");
  for (int i = 0; i < 3000; ++i) {
    owner.publish(
        {{"Gtk/FontName", "Family" + std::to_string(i) + " " + std::to_string(6 + i % 12)}});
    if (i % 4 == 0) pmtest::pause(4);
  }
  owner.publish({{"Gtk/FontName", std::string("Sans 18")}});
  std::optional<Text> now;
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        now = heading(server_, frame);
        const double high = now ? double(now->box.cy()) / base->box.cy() : 0;
        return high > 1.8 && high < 2.3;
      },
      20000))
      << "the heading is " << (now ? *now : Text{}) << ", not twice " << *base;
  const long after = pmtest::statusKb(program_.pid(), "VmRSS");
  // Kept for good, the fonts of these names grew it by 24 MB; now by less than 1 MB.
  if (!pmtest::sanitized()) {
    EXPECT_LT(after - before, 8 * 1024) << before << " kB before the flood, " << after << " after";
  }
  closeProgram();
}

// A press moves further than the manager's drag threshold before a drag begins:
// under a threshold of 40 pixels, 20 pixels do not start one and 60 do.
TEST_F(DesktopProgramTest, ADragBeginsBeyondTheManagersThreshold) {
  std::string why;
  if (!server_.startSettingsManager("Net/DndDragThreshold 40\n", &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                             "waitrecords \"'Drag' Container\" 99 60000\n"));
  std::optional<Measured> m;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        Shot shot(server_);
        return (m = measure(shot)).has_value();
      },
      20000));
  // The drag's images travel in an override-redirect window of their own.
  auto dragShown = [&] {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    bool shown = false;
    if (XQueryTree(server_.dpy(), DefaultRootWindow(server_.dpy()), &root, &parent, &children,
                   &n)) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes wa;
        if (XGetWindowAttributes(server_.dpy(), children[i], &wa) && wa.override_redirect &&
            wa.map_state == IsViewable)
          shown = true;
      }
      if (children) XFree(children);
    }
    return shown;
  };
  ASSERT_FALSE(dragShown());
  // In the platform's coordinates (origin at the lower left).
  const int x = static_cast<int>((m->icon.left + m->icon.right) / 2);
  const int y = server_.cy() - 1 - static_cast<int>((m->icon.top + m->icon.bottom) / 2);
  server_.moveTo(x, y);
  server_.button(1, true);
  for (int dx = 5; dx <= 20; dx += 5) {
    server_.moveTo(x + dx, y);
    pause(20);
  }
  EXPECT_FALSE(pmtest::waitFor(dragShown, 1000)) << "a drag began after 20 pixels";
  for (int dx = 25; dx <= 60; dx += 5) {
    server_.moveTo(x + dx, y);
    pause(20);
  }
  EXPECT_TRUE(pmtest::waitFor(dragShown, 5000)) << "no drag after 60 pixels";
  server_.button(1, false);
  EXPECT_TRUE(pmtest::waitFor([&] { return !dragShown(); }, 5000)) << "the drag did not end";
  closeProgram();
}

// The bands of rows with dark pixels in a rectangle of the screen, top first.
std::vector<Box> inkBands(const Shot& shot, long x0, long x1, long y0, long y1) {
  std::vector<Box> bands;
  bool inside = false;
  for (long y = y0; y < y1; ++y) {
    const Box row = shot.ink(x0, y, x1, y + 1);
    if (row.empty()) {
      inside = false;
      continue;
    }
    if (!inside) bands.push_back({});
    inside = true;
    bands.back().add(row.left, y);
    bands.back().add(row.right, y);
  }
  return bands;
}

// A larger UI font makes the rows of a viewer higher, so that its lines do not run
// into each other, and its columns stay aligned in the monospace font of that size.
TEST_F(DesktopProgramTest, AViewersRowsHoldTheDesktopsLargerFont) {
  std::string why;
  if (!server_.startSettingsManager("Gtk/FontName \"Sans 14\"\n", &why)) GTEST_SKIP() << why;
  const std::string script =
      "drag \"'Drag' Container\" \"dbase_1:Columns\" \"'Drop' Container\"\n"
      "waitrecords \"'Drop' Container\" 1 30000\n"
      "open \"'Drop' Container\" \"dbase_1:Columns\"\n"
      "waitwindow \"dbase_1:Columns\" 20000\n"
      "items \"dbase_1:Columns\"\n"
      "waitrecords \"'Drag' Container\" 99 60000\n";
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));
  ASSERT_TRUE(program_.waitLine("end", 0, 30000)) << "no viewer with items";
  std::vector<Window> viewer = server_.topLevelsNamed("dbase_1:Columns");
  ASSERT_EQ(viewer.size(), 1u);
  XWindowAttributes wa;
  XGetWindowAttributes(server_.dpy(), viewer[0], &wa);
  int vx = 0, vy = 0;
  Window child;
  XTranslateCoordinates(server_.dpy(), viewer[0], DefaultRootWindow(server_.dpy()), 0, 0, &vx, &vy,
                        &child);
  // Below the title bar (its text is white) to above the horizontal scroll bar.
  std::vector<Box> lines;
  pmtest::waitFor(
      [&] {
        Shot shot(server_);
        lines = inkBands(shot, vx + 6, vx + wa.width - 24, vy + 30, vy + wa.height - 24);
        return lines.size() >= 3;
      },
      10000);
  // "Müller" may be drawn selected (white on blue, no dark pixels); the last two
  // lines are "i    |" and "WWWW |".
  ASSERT_GE(lines.size(), 2u) << "the lines run into each other";
  const Box& i = lines[lines.size() - 2];
  const Box& w = lines[lines.size() - 1];
  // 14 points at 96 dots per inch: a line of about 22 pixels, rows of more than the
  // platform's 16.
  EXPECT_GE(w.top - i.top, 20) << "rows " << w.top - i.top << " pixels apart";
  EXPECT_GT(i.cy(), 14) << "the line is not in the larger font";
  EXPECT_NEAR(i.right, w.right, 1) << "the columns are not aligned";
  closeProgram();
}

// What another X client reads from the clipboard as `target`.
std::string pasted(const XServer& x, const char* target) {
  std::string cmd = "DISPLAY=" + x.displayName() + " xclip -o -selection clipboard -t " + target;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(xclip did not run)";
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// The x of the rightmost dark column in a band of rows: where a line's last
// character is drawn.
long lastInk(const Shot& shot, long x0, long x1, long y0, long y1) {
  Box b = shot.ink(x0, y0, x1, y1);
  return b.empty() ? -1 : b.right;
}

TEST_F(DesktopProgramTest, AViewerCopiesItsLineAndKeepsColumnsAligned) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
  const std::string script =
      "drag \"'Drag' Container\" \"dbase_1:Columns\" \"'Drop' Container\"\n"
      "waitrecords \"'Drop' Container\" 1 30000\n"
      "open \"'Drop' Container\" \"dbase_1:Columns\"\n"
      "waitwindow \"dbase_1:Columns\" 20000\n"
      "key \"dbase_1:Columns\" Down\n"
      "items \"dbase_1:Columns\"\n"
      "waitrecords \"'Drag' Container\" 99 60000\n";
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));
  auto items = program_.waitLine("end", 0, 30000);
  ASSERT_TRUE(items) << "no viewer with items";
  std::vector<Window> viewer = server_.topLevelsNamed("dbase_1:Columns");
  ASSERT_EQ(viewer.size(), 1u);

  // Ctrl+C with the real keyboard; another program pastes.
  server_.key(XK_Control_L, true);
  server_.tap(XK_c);
  server_.key(XK_Control_L, false);
  std::string utf8;
  EXPECT_TRUE(pmtest::waitFor(
      [&] { return (utf8 = pasted(server_, "UTF8_STRING")) == "M\xC3\xBCller"; }, 10000))
      << "pasted: " << utf8;
  EXPECT_EQ(pasted(server_, "STRING"), "M\xFCller") << "STRING is Latin-1";
  const std::string targets = pasted(server_, "TARGETS");
  for (const char* t : {"UTF8_STRING", "STRING", "TARGETS"})
    EXPECT_NE(targets.find(t), std::string::npos) << targets;

  // "i    |" and "WWWW |": the bars stand one above the other.
  XWindowAttributes wa;
  XGetWindowAttributes(server_.dpy(), viewer[0], &wa);
  int vx = 0, vy = 0;
  Window child;
  XTranslateCoordinates(server_.dpy(), viewer[0], DefaultRootWindow(server_.dpy()), 0, 0, &vx, &vy,
                        &child);
  Shot shot(server_);
  // The list's rows, below the platform's own title bar (no window manager here).
  const long listTop = vy + 22 + 4, row = 16;
  const long x0 = vx + 6, x1 = vx + wa.width - 20;
  const long bar1 = lastInk(shot, x0, x1, listTop + row + 2, listTop + 2 * row - 2);
  const long bar2 = lastInk(shot, x0, x1, listTop + 2 * row + 2, listTop + 3 * row - 2);
  ASSERT_GT(bar1, 0);
  EXPECT_NEAR(bar1, bar2, 1) << "the columns are not aligned";
  closeProgram();
}

}  // namespace
