// The built program on a private X server, used with the real pointer and keyboard
// (XTest): select two tables, drag them from the left window to the right one,
// double-click one, drag a third while its viewer is open, F3, and close from the
// window manager's message. The script only observes (where, waitrecords, waitwindow,
// records, items, windows, screenshot); what the user does comes from the test.
//
// A second run under openbox checks the placement of the two windows as the window
// manager's frames show it, and closing through it.
#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"

#include <X11/keysym.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "pm/draw/theme.h"
#include "tests/support/shop_db.h"
#include "xserver.h"

namespace {

using pmtest::FixtureDir;
using pmtest::pause;
using pmtest::Point;
using pmtest::Program;
using pmtest::rgb;
using pmtest::XServer;

using pmtest::kDragTitle;
using pmtest::kDropTitle;

struct WindowLine {
  std::string title;
  long x = 0, y = 0, cx = 0, cy = 0;
  bool active = false;
};

Point parsePoint(const std::string& line) {
  Point p;
  std::istringstream in(line.substr(6));
  in >> p.x >> p.y;
  return p;
}

std::optional<WindowLine> parseWindow(const std::string& line) {
  // window "TEXT" X Y CX CY[ active]
  if (line.rfind("window \"", 0) != 0) return std::nullopt;
  size_t end = line.find('"', 8);
  if (end == std::string::npos) return std::nullopt;
  WindowLine w;
  w.title = line.substr(8, end - 8);
  std::istringstream in(line.substr(end + 1));
  in >> w.x >> w.y >> w.cx >> w.cy;
  w.active = line.find(" active", end) != std::string::npos;
  return w;
}

std::vector<WindowLine> windowsIn(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::vector<WindowLine> out;
  for (size_t i = from; i < to && i < lines.size(); ++i)
    if (auto w = parseWindow(lines[i])) out.push_back(*w);
  return out;
}

class Png {
 public:
  explicit Png(const std::string& path) : s_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(s_); }
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  int cy() const { return cairo_image_surface_get_height(s_); }
  // At a platform point (origin lower left).
  uint32_t at(long x, long y) const {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s_) +
                                            (cy() - 1 - y) * cairo_image_surface_get_stride(s_));
    return row[x] & 0xFFFFFF;
  }
  void saveLowerHalf(const std::string& path) const {
    int cx = cairo_image_surface_get_width(s_);
    cairo_surface_t* half = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cx, cy() / 2);
    cairo_t* cr = cairo_create(half);
    cairo_set_source_surface(cr, s_, 0, -(cy() - cy() / 2));
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(half, path.c_str());
    cairo_surface_destroy(half);
  }
  long count(long x0, long y0, long x1, long y1, bool (*pred)(uint32_t)) const {
    long n = 0;
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) n += pred(at(x, y));
    return n;
  }

 private:
  cairo_surface_t* s_;
};

class ProgramTest : public pmtest::ProgramFixture {
 protected:
  ProgramTest() : ProgramFixture(pmtest::kShopDbWithParts) {}

  // Keeps the lower half of a screenshot (where the windows are) for the README.
  void keep(const Png& shot, const std::string& as) {
    std::error_code ec;
    std::string dir = testing::TempDir() + "/pm_screenshots";
    std::filesystem::create_directories(dir, ec);
    shot.saveLowerHalf(dir + "/" + as);
  }

  Program program_;
};

TEST_F(ProgramTest, DragTwoTablesOpenOneCloseWithF3AndFromTheWindowManager) {
  const std::string drag = std::string("\"") + kDragTitle + "\"";
  const std::string drop = std::string("\"") + kDropTitle + "\"";
  const std::string script =
      "windows\n"
      "where " +
      drag +
      " \"dbase_1:Customers\"\n"
      "where " +
      drag +
      " \"dbase_1:Orders\"\n"
      "waitrecords " +
      drop +
      " 2 60000\n"
      "records " +
      drop +
      "\n"
      "cnrtitle " +
      drop +
      "\n"
      "where " +
      drop +
      " \"dbase_1:Customers\"\n"
      "screenshot \"dropped.png\"\n"
      // The test double-clicks a dropped table meanwhile.
      "waitwindow \"dbase_1:Customers\" 30000\n"
      "windows\n"
      "items \"dbase_1:Customers\"\n"
      "records " +
      drop +
      "\n"
      "screenshot \"viewer.png\"\n"
      "waitrecords " +
      drag + " 99 60000\n";
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));

  // Where things are, from the program itself.
  auto p1 = program_.waitLine("point ", 0, 20000);
  ASSERT_TRUE(p1) << "no answer from the program";
  auto p2 = program_.waitLine("point ", *p1 + 1, 5000);
  ASSERT_TRUE(p2);
  auto lines = program_.lines();
  Point customers = parsePoint(lines[*p1]);
  Point orders = parsePoint(lines[*p2]);
  auto shown = windowsIn(lines, 0, *p1);
  ASSERT_EQ(shown.size(), 2u);
  // Without a window manager the frames are the X windows: half the screen each.
  for (const WindowLine& w : shown) {
    // What the program tells may reach the test before its windows reach the server.
    std::vector<Window> xs;
    ASSERT_TRUE(
        pmtest::waitFor([&] { return (xs = server_.topLevelsNamed(w.title)).size() == 1; }, 5000))
        << w.title;
    auto r = server_.outerRect(xs[0]);
    EXPECT_EQ((std::array{r.x, r.y, r.cx, r.cy}), (std::array{w.x, w.y, w.cx, w.cy})) << w.title;
    EXPECT_EQ((std::array{r.x, r.y, r.cx, r.cy}),
              (std::array{w.title == kDragTitle ? 0L : 512L, 0L, 512L, 384L}))
        << w.title;
  }
  Point dropCentre{512 + 256, 150};

  // Select Customers, add Orders with Ctrl, and drag both to the right window.
  server_.click(customers.x, customers.y);
  pause(600);  // not a double-click
  server_.key(XK_Control_L, true);
  server_.click(orders.x, orders.y);
  server_.key(XK_Control_L, false);
  pause(600);
  long feedback = 0, sourceMarks = 0;
  static uint32_t orange = rgb(pm::draw::theme::kSource);
  auto sourceAround = [&](const Png* shot, Point p) {
    long n = 0;
    for (int y = p.y - 40; y < p.y + 30; ++y)
      for (int x = p.x - 60; x < p.x + 60; ++x)
        n += (shot ? shot->at(x, y) : server_.pixel(x, y)) == orange;
    return n;
  };
  pmtest::dragWithMouse(server_, orders, dropCentre, 300, [&] {
    // Both dragged records are marked as the drag's source.
    sourceMarks = std::min(sourceAround(nullptr, customers), sourceAround(nullptr, orders));
    // The window that will take the drop shows it along the edges of its container.
    static uint32_t green = rgb(pm::draw::theme::kDropTarget);
    for (int x = 512; x < 540; ++x) feedback += server_.pixel(x, 150) == green;
    std::error_code ec;
    std::filesystem::create_directories(testing::TempDir() + "/pm_screenshots", ec);
    server_.savePng(testing::TempDir() + "/pm_screenshots/drag.png", true);
  });

  auto recs = program_.waitLine("record ", *p2 + 1, 30000);
  ASSERT_TRUE(recs) << "the drop did not complete";
  EXPECT_GE(feedback, 2) << "no drop-target feedback during the drag";
  EXPECT_GT(sourceMarks, 20) << "no source emphasis during the drag";
  auto title = program_.waitLine("cnrtitle ", *recs, 5000);
  auto where = program_.waitLine("point ", *recs, 5000);
  ASSERT_TRUE(title && where);
  lines = program_.lines();
  EXPECT_EQ(lines[*recs].rfind("record \"dbase_1:Customers\"", 0), 0u) << lines[*recs];
  EXPECT_EQ(lines[*recs + 1].rfind("record \"dbase_1:Orders\"", 0), 0u) << lines[*recs + 1];
  EXPECT_EQ(lines[*recs + 2], "end");
  EXPECT_NE(lines[*title], std::string("cnrtitle \"Go ahead. Drag one of those tables on me!\""));
  Point dropped = parsePoint(lines[*where]);
  int temps = 0;
  for (const auto& n : dir_.names()) temps += n.rfind("TEMP.", 0) == 0;
  EXPECT_EQ(temps, 2) << "one rendered file per dropped table";

  // The screenshot shows the dropped icon on the right and the selected labels on
  // the left.
  // Read once the program has written it whole.
  ASSERT_TRUE(pmtest::waitFor([&] { return Png(dir_.path() + "/dropped.png").ok(); }, 5000));
  {
    Png shot(dir_.path() + "/dropped.png");
    ASSERT_TRUE(shot.ok());
    EXPECT_NE(shot.at(dropped.x, dropped.y), 0xFFFFFFu) << "no icon where the record is";
    static uint32_t selection = rgb(pm::draw::theme::kSelection);
    auto isSelection = [](uint32_t p) { return p == selection; };
    EXPECT_GT(shot.count(customers.x - 40, customers.y - 40, customers.x + 40, customers.y - 16,
                         isSelection),
              20)
        << "the selected label of Customers does not show";
    EXPECT_EQ(sourceAround(&shot, customers), 0) << "source emphasis left after the drag";
  }

  // Double-click the dropped Customers: its viewer opens on top.
  server_.click(dropped.x, dropped.y);
  pause(80);
  server_.click(dropped.x, dropped.y);
  ASSERT_TRUE(
      pmtest::waitFor([&] { return !server_.topLevelsNamed("dbase_1:Customers").empty(); }, 30000))
      << "no viewer";
  auto items = program_.waitLine("item ", *where, 30000);
  ASSERT_TRUE(items) << "no list items";
  ASSERT_TRUE(program_.waitLine("end", *items, 5000));
  auto recs2 = program_.waitLine("record ", *items, 5000);
  ASSERT_TRUE(recs2);
  ASSERT_TRUE(program_.waitLine("end", *recs2, 5000));
  lines = program_.lines();
  EXPECT_EQ(lines[*items], "item \"Miller London\"");
  EXPECT_EQ(lines[*items + 1], "item \"Jones Paris\"");
  EXPECT_EQ(lines[*recs2].find("dbase_1:Customers"), 8u);
  EXPECT_NE(lines[*recs2].find(" inuse"), std::string::npos) << lines[*recs2];
  auto after = windowsIn(lines, *where, *items);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].title, "dbase_1:Customers") << "the viewer is not on top";
  EXPECT_EQ((std::array{after[0].x, after[0].y, after[0].cx, after[0].cy}),
            (std::array{100L, 100L, 400L, 200L}));
  EXPECT_TRUE(after[0].active);
  // The desktop's conventions: the frames' icons, no task bar entry for the viewer.
  auto skips = [&](Window w) {
    auto st = server_.property(w, "_NET_WM_STATE");
    return std::find(st.begin(), st.end(), server_.atom("_NET_WM_STATE_SKIP_TASKBAR")) != st.end();
  };
  for (const char* frame : {kDragTitle, kDropTitle}) {
    auto w = server_.topLevelsNamed(frame);
    ASSERT_EQ(w.size(), 1u);
    // Images of 32 and 64 pixels, one after the other, each its size and pixels.
    auto icon = server_.property(w[0], "_NET_WM_ICON");
    std::vector<unsigned long> sizes;
    for (size_t at = 0; at + 2 <= icon.size(); at += 2 + icon[at] * icon[at + 1])
      sizes.push_back(icon[at]);
    EXPECT_EQ(sizes, (std::vector<unsigned long>{32, 64})) << frame;
    EXPECT_EQ(icon.size(), 2 + 32 * 32 + 2 + 64 * 64) << frame;
    EXPECT_FALSE(skips(w[0])) << frame;
  }
  EXPECT_TRUE(skips(server_.topLevelsNamed("dbase_1:Customers").at(0)));
  // Read once the program has written it whole.
  ASSERT_TRUE(pmtest::waitFor([&] { return Png(dir_.path() + "/viewer.png").ok(); }, 5000));
  {
    Png shot(dir_.path() + "/viewer.png");
    ASSERT_TRUE(shot.ok());
    keep(shot, "vorlante.png");
    auto dark = [](uint32_t p) { return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60; };
    EXPECT_GT(shot.count(110, 200, 300, 270, dark), 30) << "no text in the viewer";
  }

  // F3 in the right window closes it; the left one stays.
  server_.click(dropCentre.x, dropCentre.y - 100);
  pause(600);
  server_.tap(XK_F3);
  EXPECT_TRUE(pmtest::waitFor([&] { return server_.topLevelsNamed(kDropTitle).empty(); }, 10000))
      << "F3 did not close the 'Drop' window";
  EXPECT_FALSE(server_.topLevelsNamed(kDragTitle).empty());

  // Closing the last container window from the window manager ends the program,
  // which deletes its temporary files.
  auto left = server_.topLevelsNamed(kDragTitle);
  ASSERT_EQ(left.size(), 1u);
  server_.requestClose(left[0]);
  auto status = program_.wait(20000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
  for (const auto& n : dir_.names()) EXPECT_NE(n.rfind("TEMP", 0), 0u) << n << " left behind";
}

TEST_F(ProgramTest, PlacementAndClosingUnderAWindowManager) {
  std::string why;
  if (!server_.startWindowManager(&why)) GTEST_SKIP() << why;
  // After the window manager has settled, the program's own choice still holds: the
  // 'Drag' window is active, with the keyboard focus in its container. Then a
  // viewer, laid out inside the manager's frame. The script gives the manager its
  // time first: the records' places are known to the program only once it has seen
  // the manager's frames, and nothing the script can wait for tells that.
  const std::string left = std::string("\"") + kDragTitle + "\"";
  const std::string right = std::string("\"") + kDropTitle + "\"";
  const std::string script = "waitrecords " + left + " 99 1500\n" + "windows\n" + "drag " + left +
                             " \"dbase_1:Parts\" " + right + "\n" + "waitrecords " + right +
                             " 1 30000\n" + "open " + right + " \"dbase_1:Parts\"\n" +
                             "waitrecords " + left + " 99 60000\n";
  ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));
  Window drag = 0, drop = 0;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        auto a = server_.topLevelsNamed(kDragTitle), b = server_.topLevelsNamed(kDropTitle);
        if (a.empty() || b.empty()) return false;
        drag = a[0], drop = b[0];
        auto l = server_.outerRect(drag), r = server_.outerRect(drop);
        return l.x == 0 && l.y == 0 && l.cx == 512 && l.cy == 384 && r.x == 512 && r.y == 0 &&
               r.cx == 512 && r.cy == 384;
      },
      20000));
  auto l = server_.outerRect(drag), r = server_.outerRect(drop);
  EXPECT_EQ((std::array{l.x, l.y, l.cx, l.cy}), (std::array{0L, 0L, 512L, 384L}));
  EXPECT_EQ((std::array{r.x, r.y, r.cx, r.cy}), (std::array{512L, 0L, 512L, 384L}));
  EXPECT_LT(server_.clientRect(drag).cy, 384) << "no frame from the window manager";
  // Read before the viewer can open (after the script's drop), which takes the focus.
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        Window focus;
        int revert;
        XGetInputFocus(server_.dpy(), &focus, &revert);
        return focus == drag;
      },
      10000))
      << "X's focus is not in the 'Drag' window";
  auto listed = program_.waitLine("window ", 0, 20000);
  ASSERT_TRUE(listed);
  ASSERT_TRUE(program_.waitLine("window ", *listed + 1, 5000));
  auto shown = windowsIn(program_.lines(), 0, *listed + 2);
  ASSERT_EQ(shown.size(), 2u);
  for (const WindowLine& w : shown) EXPECT_EQ(w.active, w.title == kDragTitle) << w.title;

  // The viewer's list box starts right under the manager's title bar: the up arrow
  // of its scroll bar shows at the top right of the window.
  std::vector<Window> viewer;
  ASSERT_TRUE(pmtest::waitFor(
      [&] { return !(viewer = server_.topLevelsNamed("dbase_1:Parts")).empty(); }, 10000));
  auto arrowPixels = [&] {
    auto c = server_.clientRect(viewer[0]);
    int dark = 0;
    for (long y = c.y + c.cy - 16; y < c.y + c.cy; ++y)
      for (long x = c.x + c.cx - 16; x < c.x + c.cx; ++x)
        dark += (server_.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFF) < 0x40;
    return dark;
  };
  EXPECT_TRUE(pmtest::waitFor([&] { return arrowPixels() > 3; }, 10000))
      << "the list box's top lies under the window manager's frame";
  server_.savePng(testing::TempDir() + "/pm_screenshots/openbox.png", true);
  server_.requestClose(viewer[0]);

  // Closing one leaves the other; closing the last ends the program.
  server_.requestClose(drop);
  EXPECT_TRUE(pmtest::waitFor([&] { return server_.topLevelsNamed(kDropTitle).empty(); }, 10000));
  EXPECT_FALSE(server_.topLevelsNamed(kDragTitle).empty());
  server_.requestClose(drag);
  auto status = program_.wait(20000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
}

// No X server on the display: the program cannot start, says so, beeps, and ends
// with exit code 1; the user's file with a temporary file's name stays.
TEST_F(ProgramTest, WithoutADisplayItCannotStart) {
  dir_.write("TEMP.7", "left over\n");
  ASSERT_TRUE(program_.start(binary_, dir_.path(), ":9999", "windows\n"));
  auto status = program_.wait(20000);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  std::ifstream err(dir_.path() + "/stderr.txt");
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("WinInitialize failed!\n"), std::string::npos) << text;
  auto lines = program_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "beep 1000 100"), lines.end());
  EXPECT_TRUE(dir_.exists("TEMP.7"));
}

}  // namespace
