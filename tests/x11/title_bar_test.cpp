// The title bar the platform draws itself on an X server without a window manager,
// used with the real pointer and keys (XTest): a viewer is moved by its title and
// resized by its corner, closed by its close button, opened again and closed with
// Alt+F4. The places are those of pm/draw/title_bar.h, which the platform paints
// and hit-tests with.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "pm/draw/controls.h"
#include "pm/draw/title_bar.h"
#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "xserver.h"

namespace {

using pmtest::pause;
using pmtest::Point;

const char kDatabase[] =
    "TABLEKEY=>Parts\n"
    "chair\n"
    "table\n"
    "TABLEKEY=>end_of_database\n";

const char kViewer[] = "dbase_1:Parts";

class TitleBarTest : public pmtest::ProgramFixture {
 protected:
  TitleBarTest() : ProgramFixture(kDatabase) {}

  // The viewer's X window, once it shows.
  Window viewer() {
    Window w = 0;
    pmtest::waitFor(
        [&] {
          auto all = server_.topLevelsNamed(kViewer);
          return !all.empty() && (w = all[0]) != 0;
        },
        20000);
    return w;
  }

  // The viewer's decorations where it is now, in screen coordinates.
  pm::draw::TitleBarLayout layout(Window w, pmtest::XServer::Rect& r) {
    r = server_.outerRect(w);
    pm::draw::TitleBarLayout l = pm::draw::titleBarLayout({r.cx, r.cy, true, true, true, true});
    for (RECTL* part : {&l.bar, &l.close, &l.title})
      *part = {part->xLeft + r.x, part->yBottom + r.y, part->xRight + r.x, part->yTop + r.y};
    return l;
  }

  static Point centre(const RECTL& r) {
    return {static_cast<int>((r.xLeft + r.xRight) / 2), static_cast<int>((r.yBottom + r.yTop) / 2)};
  }

  // Presses button 1 at `from`, moves to `to` in steps, releases.
  void dragPointer(Point from, Point to) {
    server_.moveTo(static_cast<int>(from.x), static_cast<int>(from.y));
    server_.button(1, true);
    for (int i = 1; i <= 8; ++i) {
      server_.moveTo(static_cast<int>(from.x + (to.x - from.x) * i / 8),
                     static_cast<int>(from.y + (to.y - from.y) * i / 8));
      pause(20);
    }
    server_.button(1, false);
  }

  pmtest::Program program_;
};

TEST_F(TitleBarTest, AViewerMovesResizesAndClosesByItsTitleBarAndAltF4) {
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                             "drag \"'Drag' Container\" \"dbase_1:Parts\" \"'Drop' Container\"\n"
                             "waitrecords \"'Drop' Container\" 1 30000\n"
                             "where \"'Drop' Container\" \"dbase_1:Parts\"\n"
                             "open \"'Drop' Container\" \"dbase_1:Parts\"\n"
                             "waitrecords \"'Drag' Container\" 99 60000\n"));
  Window w = viewer();
  ASSERT_NE(w, 0u) << "no viewer";
  pmtest::XServer::Rect r;
  pm::draw::TitleBarLayout l = layout(w, r);
  const pmtest::XServer::Rect before = r;

  // Moved by its title.
  const Point title = centre(l.title);
  dragPointer(title, {title.x + 60, title.y - 40});
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        r = server_.outerRect(w);
        return r.x == before.x + 60 && r.y == before.y - 40;
      },
      10000))
      << "at " << r.x << "," << r.y << " from " << before.x << "," << before.y;
  EXPECT_EQ((std::array{r.cx, r.cy}), (std::array{before.cx, before.cy}));

  // Resized by its lower right corner: the right edge and the bottom follow it.
  const pmtest::XServer::Rect moved = r;
  const int right = static_cast<int>(moved.x + moved.cx), bottom = static_cast<int>(moved.y);
  dragPointer({right - 2, bottom + 1}, {right + 48, bottom - 29});
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        r = server_.outerRect(w);
        return r.cx == moved.cx + 50 && r.cy == moved.cy + 30;
      },
      10000))
      << r.cx << "x" << r.cy << " from " << moved.cx << "x" << moved.cy;
  EXPECT_EQ((std::array{r.x, r.y + r.cy}), (std::array{moved.x, moved.y + moved.cy}))
      << "the top left corner moved";

  // Closed by its button.
  l = layout(w, r);
  const Point close = centre(l.close);
  server_.click(static_cast<int>(close.x), static_cast<int>(close.y));
  EXPECT_TRUE(pmtest::waitFor([&] { return server_.topLevelsNamed(kViewer).empty(); }, 10000))
      << "the close button did not close the viewer";

  // Opened again with a double-click, closed with Alt+F4.
  auto at = program_.waitLine("point ", 0, 1000);
  ASSERT_TRUE(at);
  std::istringstream in(program_.lines()[*at].substr(6));
  Point record;
  in >> record.x >> record.y;
  pause(600);
  server_.click(static_cast<int>(record.x), static_cast<int>(record.y));
  server_.click(static_cast<int>(record.x), static_cast<int>(record.y));
  ASSERT_NE(viewer(), 0u) << "the viewer did not open again";
  pause(300);
  server_.key(XK_Alt_L, true);
  server_.tap(XK_F4);
  server_.key(XK_Alt_L, false);
  EXPECT_TRUE(pmtest::waitFor([&] { return server_.topLevelsNamed(kViewer).empty(); }, 10000))
      << "Alt+F4 did not close the viewer";
  EXPECT_FALSE(server_.topLevelsNamed("'Drag' Container").empty()) << "Alt+F4 closed more";

  for (const char* t : {"'Drop' Container", "'Drag' Container"})
    for (Window f : server_.topLevelsNamed(t)) server_.requestClose(f);
  auto status = program_.wait(20000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
}

}  // namespace
