// The program with other Wayland programs on the same compositor: a file dragged
// from a GTK 3 window (a stand-in for a file manager's icon, gtk_drag_source.py)
// onto 'Drop' becomes a record labelled FOLDER:FILE whose viewer lists the file's
// lines, the user's file as it was and our copy gone at exit, and text dragged out
// of a GTK 3 text view a record labelled by its first words; a table dragged onto
// a GTK 3 text view gives it the table's lines, and onto a window that takes files
// (gtk_drop_target.py) the file Customers.txt with the table's bytes.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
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
const char kSource[] = "pm drag source";
const char kTarget[] = "pm drop target";
// A Latin-1 table: a file gets its bytes, a text view its text (in UTF-8).
const char kCustomers[] = "M\xFCller London\nJones Paris\n";
const char kCustomersText[] = "M\xC3\xBCller London\nJones Paris\n";

class OtherProgramsTest : public ::testing::Test, protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(
            1, std::string("TABLEKEY=>Customers\n") + kCustomers + "TABLEKEY=>end_of_database\n",
            &why))
      GTEST_SKIP() << why;
    if (std::system(
            "/usr/bin/python3 -c 'import gi; gi.require_version(\"Gtk\", \"3.0\")' 2>/dev/null"))
      GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
  }
  void TearDown() override { showOutputOnFailure(); }
};

// What a GTK program drags onto 'Drop': the file itself, or its text out of a
// text view.
struct Dragged {
  const char* name;
  const char* mode;   // of gtk_drag_source.py
  const char* label;  // of the record
};

const Dragged kDragged[] = {{"AFile", "file", "my notes:todo.txt"},
                            {"Text", "text", "text:buy milk call Jones"}};

class FromAGtkProgram : public OtherProgramsTest, public ::testing::WithParamInterface<Dragged> {};

TEST_P(FromAGtkProgram, BecomesARecord) {
  const std::string label = GetParam().label;
  const std::string folder = dir_.path() + "/my notes";  // escaped in a URI
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/todo.txt";
  const char kText[] = "buy milk\ncall Jones\n";
  std::ofstream(file) << kText;
  const std::string source = dir_.path() + "/gtk_drag_source.py";
  std::filesystem::copy_file(PM_TEST_SOURCE_DIR "/gtk_drag_source.py", source);
  Compositor::giveToUser(dir_.path());

  const std::string drop = std::string("\"") + kDrop + "\"";
  const std::string quoted = "\"" + label + "\"";
  ASSERT_TRUE(startProgram("waitwindow " + drop + " 20000\nwindows\n" + "waitrecords " + drop +
                           " 1 60000\nrecords " + drop + "\nwhere " + drop + " " + quoted +
                           "\nwaitwindow " + quoted + " 30000\nitems " + quoted + "\n"));
  // The GTK program, as the compositor's user too; its last word is the file.
  FixtureDir gtkDir;
  Program gtk;
  std::vector<std::string> words = sway_.launcher();
  words.insert(words.end(),
               {"GDK_BACKEND=wayland", "/usr/bin/python3", source, GetParam().mode, kSource});
  ASSERT_TRUE(gtk.start(file, gtkDir.path(), "", "", {}, words));
  ASSERT_TRUE(pmtest::waitFor([&] { return sway_.window(kSource) && sway_.window(kDrop); }, 20000))
      << "the windows did not appear";
  sway_.swaymsg("[title=\"^pm drag source$\"] move absolute position 0 0");
  sway_.swaymsg("[title=\"^'Drop' Container$\"] move absolute position 512 384");
  // Where the compositor has put both windows once the moves took.
  auto from = sway_.window(kSource);
  auto to = sway_.window(kDrop);
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        from = sway_.window(kSource);
        to = sway_.window(kDrop);
        return from && to && std::abs(from->x) < 50 && std::abs(from->y) < 50 &&
               std::abs(to->x - 512) < 50 && std::abs(to->y - 384) < 50;
      },
      20000))
      << "the windows were not moved";

  // The seat's pointer drags the file (or the text) from the GTK window onto 'Drop'.
  const double fx = from->x + from->cx / 2, fy = from->y + from->cy / 2;
  const double tx = to->x + to->cx / 2, ty = to->y + to->cy / 2;
  sway_.moveTo(fx, fy);
  sway_.button(1, true);
  for (int i = 1; i <= 12; ++i) sway_.moveTo(fx + (tx - fx) * i / 12, fy + (ty - fy) * i / 12);
  static const uint32_t green = pmtest::rgb(pm::draw::theme::kDropTarget);
  const std::string shot = dir_.path() + "/shot.png";
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        sway_.moveTo(tx + 1, ty);  // GTK asks again only when the pointer moves
        sway_.moveTo(tx, ty);
        return sway_.screenshot(shot) && pmtest::countColour(shot, *to, 1, green) > 20;
      },
      20000))
      << "no drop-target feedback during the drag";
  sway_.button(1, false);

  EXPECT_EQ(openRecord(quoted),
            (std::vector<std::string>{"item \"buy milk\"", "item \"call Jones\"", "end"}));
  // The script's end ends the program.
  auto status = program_.wait(20000);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(pmtest::readFile(file), kText);
  EXPECT_EQ(pmtest::tempFiles(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Dragged, FromAGtkProgram, ::testing::ValuesIn(kDragged),
                         [](const auto& info) { return std::string(info.param.name); });

struct Peer {
  const char* name;
  const char* mode;  // of gtk_drop_target.py
};

const Peer kPeers[] = {{"TextView", "text"}, {"Folder", "files"}};

class TableOntoAGtkProgram : public OtherProgramsTest,
                             public ::testing::WithParamInterface<Peer> {};

TEST_P(TableOntoAGtkProgram, GetsTheTable) {
  const std::string target = dir_.path() + "/gtk_drop_target.py";
  std::filesystem::copy_file(PM_TEST_SOURCE_DIR "/gtk_drop_target.py", target);
  const bool text = std::string(GetParam().mode) == "text";
  const std::string out = dir_.path() + (text ? "/text.out" : "/folder");
  if (!text) std::filesystem::create_directories(out);
  Compositor::giveToUser(dir_.path());
  const std::string drag = std::string("\"") + kDrag + "\"";
  ASSERT_TRUE(startProgram("waitwindow \"'Drop' Container\" 20000\nwindows\nwhere " + drag +
                               " \"dbase_1:Customers\"\nwaitrecords " + drag + " 99 60000\n",
                           {"PM_TRACE=input"}));
  FixtureDir gtkDir;
  Program gtk;
  std::vector<std::string> words = sway_.launcher();
  words.insert(words.end(),
               {"GDK_BACKEND=wayland", "/usr/bin/python3", target, GetParam().mode, kTarget});
  ASSERT_TRUE(gtk.start(out, gtkDir.path(), "", "", {}, words));
  auto p = program_.waitLine("point ", 0, 30000);
  ASSERT_TRUE(p);
  ASSERT_TRUE(pmtest::waitFor([&] { return sway_.window(kTarget) && sway_.window(kDrag); }, 20000))
      << "the windows did not appear";
  sway_.swaymsg("[title=\"^'Drag' Container$\"] move absolute position 0 384");
  sway_.swaymsg("[title=\"^pm drop target$\"] move absolute position 600 400");
  auto customers = pmtest::pointLine(program_.lines(), *p);
  std::optional<std::pair<double, double>> from;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        return (from = onCompositor(customers->first, customers->second, kDrag, 0)).has_value();
      },
      5000));
  // Where the compositor has put the other program's window once the move took (on
  // a slow machine it may first be seen where it opened, under ours).
  auto to = sway_.window(kTarget);
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        to = sway_.window(kTarget);
        return to && std::abs(to->x - 600) < 50 && std::abs(to->y - 400) < 50;
      },
      20000))
      << "the other program's window was not moved";
  const double tx = to->x + to->cx / 2, ty = to->y + to->cy / 2;

  // Released once the other program has said it takes the drop.
  sway_.moveTo(from->first, from->second);
  sway_.button(1, true);
  for (int i = 1; i <= 12; ++i)
    sway_.moveTo(from->first + (tx - from->first) * i / 12,
                 from->second + (ty - from->second) * i / 12);
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        sway_.moveTo(tx + 1, ty);
        sway_.moveTo(tx, ty);
        return pmtest::readFile(dir_.path() + "/stderr.txt").find("DesktopStatus drop") !=
               std::string::npos;
      },
      20000))
      << "the other program did not take the drop";
  sway_.button(1, false);

  const std::string got = text ? out : out + "/Customers.txt";
  const std::string want = text ? kCustomersText : kCustomers;
  EXPECT_TRUE(pmtest::waitFor([&] { return pmtest::readFile(got) == want; }, 20000))
      << "it got: \"" << pmtest::readFile(got) << "\"";
  // The program ends; its private copy of the table goes with it.
  program_.signal(SIGTERM);
  auto status = program_.wait(20000);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  std::error_code ec;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(sway_.runtimeDir() + "/.cache", ec))
    EXPECT_FALSE(e.is_regular_file()) << e.path() << " is left";
  EXPECT_EQ(pmtest::tempFiles(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Peers, TableOntoAGtkProgram, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
