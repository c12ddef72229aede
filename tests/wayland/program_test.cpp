// The built program on a private headless sway, used with the seat's real pointer
// and keys, at output scales 1 and 2: both windows appear with their icons, a table
// dragged from 'Drag' to 'Drop' becomes a record there, its viewer shows the table's
// lines and copies one to the clipboard, F3 closes the 'Drop' window, and the
// compositor's close of
// the last window ends the program, which deletes its temporary files. The script
// only observes; what the user does comes from the test.
//
// The compositor places the windows; the platform keeps places of its own. A point
// the program names (its `where`) is taken to the compositor's coordinates through
// the window it lies in: the program's rectangle of it (its `windows` line) and the
// compositor's.
#include <cairo.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pm/draw/theme.h"
#include "program_fixture.h"

namespace {

using pmtest::Compositor;

const std::string& kDatabase = pmtest::kShopDb;

const auto& kDrag = pmtest::kDragTitle;
const auto& kDrop = pmtest::kDropTitle;

class WaylandProgramTest : public ::testing::TestWithParam<int>,
                           protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(GetParam(), kDatabase, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override { showOutputOnFailure(); }
};

// The widest run of non-white pixels through a row of a PNG, around x (output pixels).
long runWidth(const std::string& png, double x, double y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  long width = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int cx = cairo_image_surface_get_width(s);
    auto* row = reinterpret_cast<uint32_t*>(
        cairo_image_surface_get_data(s) + static_cast<long>(y) * cairo_image_surface_get_stride(s));
    auto inked = [&](long i) { return i >= 0 && i < cx && (row[i] & 0xFFFFFF) != 0xFFFFFF; };
    long a = static_cast<long>(x), b = a;
    while (inked(a - 1)) --a;
    while (inked(b + 1)) ++b;
    width = inked(static_cast<long>(x)) ? b - a + 1 : 0;
  }
  cairo_surface_destroy(s);
  return width;
}

TEST_P(WaylandProgramTest, BothWindowsADragTheViewerF3AndTheCompositorsClose) {
  const std::string drag = std::string("\"") + kDrag + "\"";
  const std::string drop = std::string("\"") + kDrop + "\"";
  const std::string script = "waitwindow " + drop + " 20000\n" +
                             "windows\n"
                             "where " +
                             drag +
                             " \"dbase_1:Customers\"\n"
                             "waitrecords " +
                             drop +
                             " 1 60000\n"
                             "records " +
                             drop +
                             "\n"
                             "windows\n"
                             "where " +
                             drop +
                             " \"dbase_1:Customers\"\n"
                             "waitwindow \"dbase_1:Customers\" 30000\n"
                             "items \"dbase_1:Customers\"\n"
                             "waitrecords " +
                             drag + " 99 60000\n";
  ASSERT_TRUE(startProgram(script));

  auto p1 = program_.waitLine("point ", 0, 30000);
  ASSERT_TRUE(p1) << "no answer from the program";
  // Both windows are there as the compositor shows them; the user puts them side by
  // side across the lower half, where the program asked for them.
  ASSERT_TRUE(pmtest::waitFor([&] { return sway_.window(kDrag) && sway_.window(kDrop); }, 10000));
  sway_.swaymsg("[title=\"^'Drag' Container$\"] move absolute position 0 384");
  sway_.swaymsg("[title=\"^'Drop' Container$\"] move absolute position 512 384");
  auto customers = pmtest::pointLine(program_.lines(), *p1);
  ASSERT_TRUE(customers);
  std::optional<std::pair<double, double>> from, to;
  // The compositor's sizes reach the program as it lays out: the point holds once
  // its windows line agrees with the compositor.
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        return (from = onCompositor(customers->first, customers->second, kDrag, 0)).has_value();
      },
      5000));
  auto dropWin = sway_.window(kDrop);
  to = std::pair{dropWin->x + dropWin->cx / 2, dropWin->y + dropWin->cy / 2};

  // The icon is drawn at the output's scale: its width in the screenshot's pixels.
  const std::string shot = dir_.path() + "/shot.png";
  ASSERT_TRUE(sway_.screenshot(shot));
  const long iconWidth = runWidth(shot, from->first * scale_, from->second * scale_);
  EXPECT_GE(iconWidth, 20 * scale_) << "the icon is not drawn at scale " << scale_;
  EXPECT_LE(iconWidth, 34 * scale_) << "the icon is not drawn at scale " << scale_;

  // A drag with the seat's pointer, the left button held, from 'Drag' to 'Drop'.
  sway_.moveTo(from->first, from->second);
  sway_.button(1, true);
  for (int i = 1; i <= 12; ++i)
    sway_.moveTo(from->first + (to->first - from->first) * i / 12,
                 from->second + (to->second - from->second) * i / 12);
  // Released once the window under the pointer shows that it takes the drop, as a
  // user would see it.
  static const uint32_t green = pmtest::rgb(pm::draw::theme::kDropTarget);
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        return sway_.screenshot(shot) && pmtest::countColour(shot, *dropWin, scale_, green) > 20;
      },
      20000))
      << "no drop-target feedback during the drag";
  sway_.button(1, false);

  auto recs = program_.waitLine("record ", *p1, 30000);
  ASSERT_TRUE(recs) << "the drop did not complete";
  auto lines = program_.lines();
  EXPECT_EQ(lines[*recs].rfind("record \"dbase_1:Customers\"", 0), 0u) << lines[*recs];
  auto where = program_.waitLine("point ", *recs, 5000);
  ASSERT_TRUE(where);
  auto dropped = pmtest::pointLine(program_.lines(), *where);
  auto at = onCompositor(dropped->first, dropped->second, kDrop, *recs);
  ASSERT_TRUE(at);

  // A double-click on the dropped record opens its viewer with the table's lines.
  sway_.moveTo(at->first, at->second);
  for (int i = 0; i < 2; ++i) {
    sway_.button(1, true);
    sway_.button(1, false);
  }
  auto items = program_.waitLine("item ", *where, 30000);
  ASSERT_TRUE(items) << "no viewer";
  ASSERT_TRUE(program_.waitLine("end", *items, 5000));
  lines = program_.lines();
  EXPECT_EQ(lines[*items], "item \"Miller London\"");
  EXPECT_EQ(lines[*items + 1], "item \"Jones Paris\"");
  ASSERT_TRUE(
      pmtest::waitFor([&] { return sway_.window("dbase_1:Customers").has_value(); }, 10000));

  // Ctrl+C in the viewer puts its selected line on the clipboard; another program pastes.
  sway_.key("Down");
  sway_.key("Control_L+c");
  std::optional<std::string> pasted;
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        pasted = sway_.run({"wl-paste", "--no-newline"});
        return pasted && (*pasted == "Miller London" || *pasted == "Jones Paris");
      },
      10000))
      << "pasted: " << pasted.value_or("(nothing)");

  // F3 in the 'Drop' window closes it.
  sway_.swaymsg("[title=\"^'Drop' Container$\"] focus");
  sway_.key("F3");
  EXPECT_TRUE(pmtest::waitFor([&] { return !sway_.window(kDrop); }, 10000))
      << "F3 did not close the 'Drop' window";
  EXPECT_TRUE(sway_.window(kDrag));

  // The compositor's close of the last container window ends the program, which
  // deletes its temporary files.
  sway_.swaymsg("[title=\"^'Drag' Container$\"] kill");
  auto status = program_.wait(20000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
  for (const auto& n : dir_.names()) EXPECT_NE(n.rfind("TEMP", 0), 0u) << n << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandProgramTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

}  // namespace
