// The program with a real file manager on the same compositor: thunar, a GTK 3
// program run natively, shows a folder holding one file. A table dragged from
// 'Drag' onto thunar's folder view becomes the file Customers.txt there with the
// table's bytes; the file dragged from thunar onto 'Drop' becomes a record labelled
// FOLDER:FILE whose viewer lists the file's lines, and the file stays as it was.
//
// Thunar runs without a session bus (its settings daemon and the accessibility bus
// would outlive it) and with a home of its own in the test's folder. Its icon is
// found in a screenshot: the view is the white area right of and below the window's
// middle, the one file the first thing drawn in its upper left corner.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>

#include "pm/draw/theme.h"
#include "program_fixture.h"

namespace {

using pmtest::Compositor;
using pmtest::FixtureDir;
using pmtest::Program;

const auto& kDrag = pmtest::kDragTitle;
const auto& kDrop = pmtest::kDropTitle;
const char kThunar[] = "my notes - Thunar";
const char kCustomers[] = "M\xFCller London\nJones Paris\n";
const char kNotes[] = "buy milk\ncall Jones\n";

struct Point {
  double x = 0, y = 0;
};

// Where thunar's view is empty and where its one icon is, in the compositor's
// coordinates; nothing when the screenshot does not show them.
struct ThunarView {
  Point empty, icon;
};

std::optional<ThunarView> findView(const std::string& png, const Compositor::Rect& w) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::optional<ThunarView> found;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const long cx = cairo_image_surface_get_width(s), cy = cairo_image_surface_get_height(s);
    auto white = [&](long x, long y) {
      if (x < 0 || y < 0 || x >= cx || y >= cy) return false;
      auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * cairo_image_surface_get_stride(s));
      return (row[x] & 0xFFFFFF) == 0xFFFFFF;
    };
    // A point right of and below the icon and its name, in the view.
    const long mx = static_cast<long>(w.x + w.cx * 0.8), my = static_cast<long>(w.y + w.cy * 0.7);
    long left = mx, top = my;
    while (white(left - 1, my)) --left;
    while (white(mx, top - 1)) --top;
    // The first row below the view's top edge with something drawn, and what is
    // drawn across the 40 rows from there: the icon (its name lies further down).
    long first = -1, x0 = mx, x1 = left;
    for (long y = top; y < my && first < 0; ++y)
      for (long x = left; x < mx; ++x)
        if (!white(x, y)) first = y;
    for (long y = first; first >= 0 && y < first + 40; ++y)
      for (long x = left; x < mx; ++x)
        if (!white(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x);
    if (white(mx, my) && first >= 0 && x0 <= x1)
      found = ThunarView{{double(mx), double(my)}, {(x0 + x1) / 2.0, first + 20.0}};
  }
  cairo_surface_destroy(s);
  return found;
}

struct Case {
  const char* name;
  bool toThunar;  // a table into the folder, or the folder's file onto 'Drop'
};

const Case kCases[] = {{"TableIntoFolder", true}, {"FileOntoDrop", false}};

class WithThunar : public ::testing::TestWithParam<Case>, protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (access("/usr/bin/thunar", X_OK) != 0)
      GTEST_SKIP() << "thunar is not installed (scripts/setup.sh installs it)";
    // The exchange is thunar's timing against ours: under the sanitizers on a loaded
    // machine thunar now and then draws its view later than any bound a test can
    // wait, and our side of it is the same code the GTK cases run there.
    if (pmtest::sanitized()) GTEST_SKIP() << "thunar's exchange runs in the normal build only";
    if (!startCompositor(
            1, std::string("TABLEKEY=>Customers\n") + kCustomers + "TABLEKEY=>end_of_database\n",
            &why))
      GTEST_SKIP() << why;
  }
  void TearDown() override { showOutputOnFailure(); }
};

TEST_P(WithThunar, Exchanges) {
  const bool toThunar = GetParam().toThunar;
  const std::string folder = dir_.path() + "/my notes";
  const std::string home = dir_.path() + "/thunar";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(home);
  const std::string file = folder + "/todo.txt";
  std::ofstream(file) << kNotes;
  Compositor::giveToUser(dir_.path());

  const std::string ours = toThunar ? kDrag : kDrop;
  const std::string window = "\"" + ours + "\"";
  const std::string label = "\"my notes:todo.txt\"";
  ASSERT_TRUE(startProgram(
      "waitwindow \"'Drop' Container\" 20000\nwindows\n" +
          (toThunar
               ? "where " + window + " \"dbase_1:Customers\"\nwaitrecords " + window + " 99 60000\n"
               : "waitrecords " + window + " 1 60000\nrecords " + window + "\nwhere " + window +
                     " " + label + "\nwaitwindow " + label + " 30000\nitems " + label + "\n"),
      {"PM_TRACE=input,wayland"}));
  FixtureDir thunarDir;
  Program thunar;
  std::vector<std::string> words = sway_.launcher();
  words.insert(words.end(), {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                             "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
                             "NO_AT_BRIDGE=1", "GDK_BACKEND=wayland", "thunar"});
  ASSERT_TRUE(thunar.start(folder, thunarDir.path(), "", "", {}, words));
  ASSERT_TRUE(pmtest::waitFor([&] { return sway_.window(kThunar) && sway_.window(ours); }, 20000))
      << "the windows did not appear";
  sway_.swaymsg("[app_id=\"^thunar$\"] resize set 480 360, move absolute position 0 0");
  // Ours beside thunar, the other one under thunar (the program opens the two on
  // top of each other).
  const std::string other = toThunar ? kDrop : kDrag;
  sway_.swaymsg("[title=\"^" + ours + "$\"] move absolute position 520 384");
  sway_.swaymsg("[title=\"^" + other + "$\"] move absolute position 0 400");

  // Thunar's icon and its empty view, once it has drawn them where it was moved.
  const std::string shot = dir_.path() + "/shot.png";
  std::optional<ThunarView> view;
  std::optional<Compositor::Rect> t;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        return (t = sway_.window(kThunar)) && t->x < 100 && sway_.screenshot(shot) &&
               (view = findView(shot, *t));
      },
      60000))
      << "thunar's view and icon are not in its screenshot";
  Point from, to;
  if (toThunar) {
    auto p = program_.waitLine("point ", 0, 30000);
    ASSERT_TRUE(p);
    auto customers = pmtest::pointLine(program_.lines(), *p);
    std::optional<std::pair<double, double>> at;
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          return (at = onCompositor(customers->first, customers->second, kDrag, 0)).has_value();
        },
        30000));
    from = {at->first, at->second};
    to = view->empty;
  } else {
    auto drop = sway_.window(kDrop);
    ASSERT_TRUE(drop);
    from = view->icon;
    to = {drop->x + drop->cx / 2, drop->y + drop->cy / 2};
  }

  // The seat's pointer drags; released once the target takes the drop (our trace's
  // last answer from thunar, which refuses on each motion until it has read the
  // offered file list; or the green frame on 'Drop').
  static const uint32_t green = pmtest::rgb(pm::draw::theme::kDropTarget);
  auto drop = sway_.window(kDrop);
  sway_.moveTo(from.x, from.y);
  sway_.button(1, true);
  for (int i = 1; i <= 12; ++i)
    sway_.moveTo(from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12);
  int polls = 0;
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        if (polls++ % 25 == 0) {  // GTK asks again only when the pointer moves
          sway_.moveTo(to.x + 1, to.y);
          sway_.moveTo(to.x, to.y);
        }
        if (!toThunar)
          return sway_.screenshot(shot) && pmtest::countColour(shot, *drop, 1, green) > 20;
        const std::string trace = pmtest::readFile(dir_.path() + "/stderr.txt");
        const size_t last = trace.rfind("DesktopStatus ");
        return last != std::string::npos && trace.compare(last, 18, "DesktopStatus drop") == 0;
      },
      20000))
      << "the target did not take the drop";
  sway_.button(1, false);

  if (toThunar) {
    const std::string got = folder + "/Customers.txt";
    EXPECT_TRUE(pmtest::waitFor([&] { return pmtest::readFile(got) == kCustomers; }, 20000))
        << "it got: \"" << pmtest::readFile(got) << "\"";
    program_.signal(SIGTERM);
  } else {
    EXPECT_EQ(openRecord(label),
              (std::vector<std::string>{"item \"buy milk\"", "item \"call Jones\"", "end"}));
  }
  auto status = program_.wait(20000);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(pmtest::readFile(file), kNotes);
  EXPECT_EQ(pmtest::tempFiles(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Thunar, WithThunar, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
