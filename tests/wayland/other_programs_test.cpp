// The program with another Wayland program on the same compositor: a file dragged
// from a GTK 3 window (a stand-in for a file manager's icon, gtk_drag_source.py)
// onto 'Drop' becomes a record labelled FOLDER:FILE whose viewer lists the file's
// lines; the user's file stays as it was and our copy goes at exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pm/draw/theme.h"
#include "program_fixture.h"

namespace {

using pmtest::Compositor;
using pmtest::FixtureDir;
using pmtest::Program;

const char kDrop[] = "'Drop' Container";
const char kSource[] = "pm drag source";

class OtherProgramsTest : public ::testing::Test, protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(1, "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>end_of_database\n",
                         &why))
      GTEST_SKIP() << why;
    if (std::system(
            "/usr/bin/python3 -c 'import gi; gi.require_version(\"Gtk\", \"3.0\")' 2>/dev/null"))
      GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
  }
  void TearDown() override { showOutputOnFailure(); }
};

TEST_F(OtherProgramsTest, AFileFromAGtkProgramBecomesARecord) {
  const std::string folder = dir_.path() + "/my notes";  // escaped in a URI
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/todo.txt";
  const char kText[] = "buy milk\ncall Jones\n";
  std::ofstream(file) << kText;
  const std::string source = dir_.path() + "/gtk_drag_source.py";
  std::filesystem::copy_file(PM_TEST_SOURCE_DIR "/gtk_drag_source.py", source);
  Compositor::giveToUser(dir_.path());

  const std::string drop = std::string("\"") + kDrop + "\"";
  ASSERT_TRUE(startProgram("waitwindow " + drop + " 20000\nwindows\n" + "waitrecords " + drop +
                           " 1 60000\nrecords " + drop + "\nwhere " + drop +
                           " \"my notes:todo.txt\"\nwaitwindow \"my notes:todo.txt\" 30000\n"
                           "items \"my notes:todo.txt\"\n"));
  // The GTK program, as the compositor's user too; its last word is the file.
  FixtureDir gtkDir;
  Program gtk;
  std::vector<std::string> words = sway_.launcher();
  words.insert(words.end(), {"GDK_BACKEND=wayland", "/usr/bin/python3", source, kSource});
  ASSERT_TRUE(gtk.start(file, gtkDir.path(), "", "", {}, words));
  ASSERT_TRUE(pmtest::waitFor([&] { return sway_.window(kSource) && sway_.window(kDrop); }, 20000))
      << "the windows did not appear";
  sway_.swaymsg("[title=\"^pm drag source$\"] move absolute position 0 0");
  sway_.swaymsg("[title=\"^'Drop' Container$\"] move absolute position 512 384");
  auto from = sway_.window(kSource);
  auto to = sway_.window(kDrop);
  ASSERT_TRUE(from && to);

  // The seat's pointer drags the file from the GTK window onto 'Drop'.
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

  auto listed = program_.waitLine("record \"my notes:todo.txt\"", 0, 15000);
  auto at = listed ? program_.waitLine("point ", *listed, 5000) : listed;
  ASSERT_TRUE(at) << "no record";
  auto record = pmtest::pointLine(program_.lines(), *at);
  auto onScreen = onCompositor(record->first, record->second, kDrop, 0);
  ASSERT_TRUE(onScreen);
  sway_.moveTo(onScreen->first, onScreen->second);
  for (int i = 0; i < 2; ++i) {
    sway_.button(1, true);
    sway_.button(1, false);
  }
  auto first = program_.waitLine("item ", 0, 15000);
  ASSERT_TRUE(first) << "no viewer";
  ASSERT_TRUE(program_.waitLine("end", *first, 5000));
  auto lines = program_.lines();
  std::vector<std::string> items(lines.begin() + *first, lines.end());
  EXPECT_EQ(items, (std::vector<std::string>{"item \"buy milk\"", "item \"call Jones\"", "end"}));
  // The script's end ends the program.
  auto status = program_.wait(20000);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(pmtest::readFile(file), kText);
  EXPECT_EQ(pmtest::tempFiles(dir_), std::vector<std::string>{});
}

}  // namespace
