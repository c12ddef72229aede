// The icon view's gestures in the built program on a private X server, with real
// pointer and key input (XTest): a rubber band dragged across two tables selects
// them and is drawn while it is dragged (with Ctrl held, in addition to those
// selected before), Ctrl+A selects all, and typing the start of a label moves the
// cursor (and the selection) to that table. What is selected
// is read from the screen: a selected label is drawn on the selection colour.
#include <gtest/gtest.h>  // before Xlib, whose None macro breaks it

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "pm/draw/theme.h"
#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"
#include "xserver.h"

namespace {

using pmtest::FixtureDir;
using pmtest::kDragInScript;
using pmtest::kDragTitle;
using pmtest::kDropTitle;
using pmtest::pause;
using pmtest::Point;
using pmtest::Program;
using pmtest::XServer;

const char kDatabase[] =
    "TABLEKEY=>Customers\nMiller London\n"
    "TABLEKEY=>Orders\nMiller 3 chairs\n"
    "TABLEKEY=>Parts\nchair\n"
    "TABLEKEY=>Prices\nchair 20\n"
    "TABLEKEY=>end_of_database\n";
const char* const kTables[] = {"dbase_1:Customers", "dbase_1:Orders", "dbase_1:Parts",
                               "dbase_1:Prices"};

uint32_t selectionColour() {
  const pm::draw::Color c = pm::draw::theme::kSelection;
  auto ch = [](double v) { return static_cast<uint32_t>(v * 65535 + 0.5) >> 8; };
  return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

class GesturesTest : public pmtest::ProgramFixture {
 protected:
  GesturesTest() : ProgramFixture(kDatabase) {}

  void SetUp() override {
    ProgramFixture::SetUp();
    if (setUpStopped()) return;
    std::string script;
    for (const char* t : kTables)
      script += std::string("where ") + kDragInScript + " \"" + t + "\"\n";
    script +=
        std::string("waitrecords ") + kDragInScript + " 99 60000\n";  // stays open for the test
    ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));
    size_t from = 0;
    for (Point& p : at_) {
      auto line = program_.waitLine("point ", from, 20000);
      ASSERT_TRUE(line) << "no answer from the program";
      std::istringstream(program_.lines()[*line].substr(6)) >> p.x >> p.y;
      from = *line + 1;
    }
    pause(300);  // the first paint
  }

  void TearDown() override {
    ProgramFixture::TearDown();
    for (const char* frame : {kDropTitle, kDragTitle})
      for (Window w : server_.topLevelsNamed(frame)) server_.requestClose(w);
    program_.wait(20000);
  }

  // The tables whose labels show selected, as "0 1 ..." (indexes into kTables).
  std::string selectedOnScreen() {
    static const uint32_t blue = selectionColour();
    std::string out;
    for (size_t i = 0; i < std::size(at_); ++i) {
      const Point p = at_[i];
      long n = 0;
      for (int y = p.y - 40; y < p.y - 16; ++y)
        for (int x = p.x - 40; x < p.x + 40; ++x) n += server_.pixel(x, y) == blue;
      if (n > 20) out += (out.empty() ? "" : " ") + std::to_string(i);
    }
    return out;
  }
  // Waits for the screen to show `want` selected; what it shows in the end.
  std::string waitSelected(const std::string& want) {
    std::string now;
    pmtest::waitFor([&] { return (now = selectedOnScreen()) == want; }, 5000);
    return now;
  }

  // Types `text` with the keyboard, Shift where the character needs it.
  void type(const std::string& text) {
    for (char c : text) {
      const KeySym ks = static_cast<unsigned char>(c);
      const KeyCode code = XKeysymToKeycode(server_.dpy(), ks);
      const bool shift = XkbKeycodeToKeysym(server_.dpy(), code, 0, 0) != ks;
      if (shift) server_.key(XK_Shift_L, true);
      server_.tap(ks);
      if (shift) server_.key(XK_Shift_L, false);
      pause(20);
    }
  }

  Program program_;
  Point at_[4];  // icon centres of kTables, one row from left to right
};

TEST_F(GesturesTest, RubberBandCtrlAAndTypeAhead) {
  // From beside the icon of Orders to below the label of Parts: both, and only
  // they, are touched.
  const Point from{at_[1].x - 45, at_[1].y + 10};
  const Point to{at_[2].x + 45, at_[2].y - 70};
  auto band = [&] {
    server_.moveTo(from.x, from.y);
    pause(50);
    server_.button(1, true);
    for (int i = 1; i <= 10; ++i) {
      server_.moveTo(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
      pause(30);
    }
  };
  band();
  // While it is dragged, the band is drawn: a tint over the empty space inside it
  // and its edge in the selection colour.
  const Point inside{(at_[1].x + at_[2].x) / 2, to.y + 5};
  const uint32_t blue = selectionColour();
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        const unsigned long p = server_.pixel(inside.x, inside.y);
        return p != 0xFFFFFF && (p & 0xFF) > ((p >> 16) & 0xFF) &&
               server_.pixel(inside.x, to.y) == blue;
      },
      5000))
      << "no band on the screen";
  EXPECT_EQ(waitSelected("1 2"), "1 2") << "while the band is dragged";
  server_.button(1, false);
  EXPECT_EQ(waitSelected("1 2"), "1 2");
  EXPECT_TRUE(pmtest::waitFor([&] { return server_.pixel(inside.x, inside.y) == 0xFFFFFF; }, 5000))
      << "the band stays after the release";

  server_.key(XK_Control_L, true);
  server_.tap(XK_a);
  server_.key(XK_Control_L, false);
  EXPECT_EQ(waitSelected("0 1 2 3"), "0 1 2 3") << "Ctrl+A";

  // Every label begins with the database's name; "dbase_1:pr" can only be Prices.
  type("dbase_1:pr");
  EXPECT_EQ(waitSelected("3"), "3") << "type-ahead";

  // With Ctrl held the band adds to what is selected.
  server_.key(XK_Control_L, true);
  band();
  server_.button(1, false);
  server_.key(XK_Control_L, false);
  EXPECT_EQ(waitSelected("1 2 3"), "1 2 3") << "Ctrl and the band";
}

}  // namespace
