// Two copies of the built program on one headless sway, each in its own directory:
// tables dragged with the seat's pointer from copy A's 'Drag' window onto copy B's
// 'Drop' window travel through the drag managers' socket as on X11, although here
// only B sees where the pointer is over its windows. Then the source killed while it
// renders a large table: B's item fails, its file goes, and B's windows take the
// next drop. The scripts only observe; the test moves the pointer and closes the
// windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pm/draw/theme.h"
#include "program_fixture.h"

namespace {

using pmtest::block;
using pmtest::Compositor;
using pmtest::FixtureDir;
using pmtest::Program;

const auto& kDrag = pmtest::kDragTitle;
const auto& kDrop = pmtest::kDropTitle;
const std::string kDragQ = std::string("\"") + kDrag + "\"";
const std::string kDropQ = std::string("\"") + kDrop + "\"";

// One run of the two programs: their directories (each with a copy of the program)
// and the processes. A failed test shows their standard error and transcripts.
struct Scene {
  FixtureDir aDir, bDir;
  Program a, b;

  Scene(const std::string& dbA, const std::string& dbB) {
    aDir.write("dbase_1.db", dbA);
    bDir.write("dbase_2.db", dbB);
    for (FixtureDir* d : {&aDir, &bDir}) {
      std::filesystem::copy_file(PM_VORLANTE_BINARY, d->path() + "/vorlante");
      chmod(d->path().c_str(), 0755);
      Compositor::giveToUser(d->path());
    }
  }
  ~Scene() {
    if (!::testing::Test::HasFailure()) return;
    pmtest::showProgramOutput(aDir);
    pmtest::showProgramOutput(bDir);
  }
};

class WaylandTwoProgramsTest : public ::testing::Test, protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(1, "", &why)) GTEST_SKIP() << why;
  }

  // Starts B and then A, and puts A's 'Drag' and B's 'Drop' side by side across the
  // lower half, the other two windows above them.
  void startBoth(Scene& s, const std::string& scriptA, const std::string& scriptB) {
    const std::vector<std::string> env = {"PM_LEAKS=1", "PM_PEER_TIMEOUT_MS=2000",
                                          "PM_TRACE=drag,wayland"};
    const std::string first = "waitwindow " + kDropQ + " 20000\nwindows\n";
    ASSERT_TRUE(s.b.start(s.bDir.path() + "/vorlante", s.bDir.path(), "", first + scriptB, env,
                          sway_.launcher()));
    ASSERT_TRUE(s.a.start(s.aDir.path() + "/vorlante", s.aDir.path(), "", first + scriptA, env,
                          sway_.launcher()));
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          return sway_.window(kDrag, s.a.pid()) && sway_.window(kDrop, s.a.pid()) &&
                 sway_.window(kDrag, s.b.pid()) && sway_.window(kDrop, s.b.pid());
        },
        20000))
        << "the windows did not appear";
    auto place = [&](const char* title, pid_t pid, int x, int y) {
      sway_.swaymsg("[title=\"^" + std::string(title) + "$\" pid=" + std::to_string(pid) +
                    "] move absolute position " + std::to_string(x) + " " + std::to_string(y));
    };
    place(kDrag, s.a.pid(), 0, 384);
    place(kDrop, s.b.pid(), 512, 384);
    place(kDrop, s.a.pid(), 512, 0);
    place(kDrag, s.b.pid(), 0, 0);
  }

  // The point a program named with `where` (its first point line after line `from`),
  // on the compositor through its window `title`.
  std::optional<std::pair<double, double>> pointOf(Program& p, const char* title, size_t from) {
    auto at = p.waitLine("point ", from, 30000);
    if (!at) return std::nullopt;
    auto pt = pmtest::pointLine(p.lines(), *at);
    std::optional<std::pair<double, double>> on;
    pmtest::waitFor(
        [&] { return (on = onCompositor(pt->first, pt->second, title, 0, &p)).has_value(); }, 5000);
    return on;
  }

  // Drags from `from` onto the window `title` of process `to`, released once that
  // window shows that it takes the drop.
  void dragOnto(std::pair<double, double> from, const char* title, pid_t to) {
    auto win = sway_.window(title, to);
    ASSERT_TRUE(win);
    const double tx = win->x + win->cx / 2, ty = win->y + win->cy / 2;
    sway_.moveTo(from.first, from.second);
    sway_.button(1, true);
    for (int i = 1; i <= 12; ++i)
      sway_.moveTo(from.first + (tx - from.first) * i / 12,
                   from.second + (ty - from.second) * i / 12);
    static const uint32_t green = pmtest::rgb(pm::draw::theme::kDropTarget);
    const std::string shot = dir_.path() + "/shot.png";
    EXPECT_TRUE(pmtest::waitFor(
        [&] {
          sway_.moveTo(tx + 1, ty);
          sway_.moveTo(tx, ty);
          return sway_.screenshot(shot) && pmtest::countColour(shot, *win, 1, green) > 20;
        },
        20000))
        << "no drop-target feedback on the window";
    sway_.button(1, false);
  }

  void closeWindows(Program& p) { sway_.swaymsg("[pid=" + std::to_string(p.pid()) + "] kill"); }

  void expectClean(Program& p, FixtureDir& dir, const char* who) {
    auto rc = p.wait(20000);
    ASSERT_TRUE(rc) << who << " did not end";
    EXPECT_EQ(*rc, 0) << who;
    EXPECT_EQ(pmtest::readFile(dir.path() + "/stderr.txt").find("still alive"), std::string::npos)
        << who << " left resources alive";
    EXPECT_TRUE(pmtest::tempFiles(dir).empty()) << who;
  }

  // Nothing of the drag managers is left in the runtime directory.
  void expectRuntimeClean() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sway_.runtimeDir(), ec)) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name.rfind("pm-drag-", 0), 0u) << name;
      EXPECT_NE(name.rfind("pm-render-", 0), 0u) << name;
    }
  }
};

const char kOwnDb[] = "TABLEKEY=>Own\nx\nTABLEKEY=>end_of_database\n";

TEST_F(WaylandTwoProgramsTest, OneAndThreeTablesArriveAsInOneProgram) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<std::string> content;
  } cases[] = {
      {{"dbase_1:Customers"}, {pmtest::kCustomersLines}},
      {{"dbase_1:Customers", "dbase_1:Orders", "dbase_1:Parts"},
       {pmtest::kCustomersLines, pmtest::kOrdersLines, pmtest::kPartsLines}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.labels.size()) + " tables");
    Scene s(pmtest::kShopDbWithParts, kOwnDb);
    std::string viewers = "cnrtitle " + kDropQ + "\n";
    for (const auto& l : c.labels)
      viewers += "open " + kDropQ + " \"" + l + "\"\nwaitwindow \"" + l + "\" 20000\nitems \"" + l +
                 "\"\n";
    startBoth(s,
              "where " + kDragQ + " \"dbase_1:Customers\"\nwaitconversations 1 60000\nrecords " +
                  kDragQ + "\nwaitrecords " + kDropQ + " 99 60000\n",
              "waitconversations 1 60000\nrecords " + kDropQ + "\n" + viewers + "waitrecords " +
                  kDragQ + " 99 60000\n");
    auto from = pointOf(s.a, kDrag, 0);
    ASSERT_TRUE(from);
    // One table is dragged alone; three are all of A's, selected with Ctrl+A.
    sway_.moveTo(from->first, from->second);
    sway_.button(1, true);
    sway_.button(1, false);
    if (c.labels.size() > 1) sway_.key("Control_L+a");
    dragOnto(*from, kDrop, s.b.pid());

    // B names its files, A renders into them: the bytes of a same-process drop.
    ASSERT_TRUE(s.b.waitLine("cnrtitle ", 0, 30000)) << "B saw no conversation end";
    std::vector<std::string> records = block(s.b.lines(), "record ");
    ASSERT_EQ(records.size(), c.labels.size() + 1);
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(records[i].rfind("record \"" + c.labels[i] + "\"", 0), 0u) << records[i];
      EXPECT_EQ(pmtest::readFile(s.bDir.path() + "/TEMP." + std::to_string(i)), c.content[i]);
    }
    // Each viewer shows A's table lines.
    size_t next = 0;
    for (size_t i = 0; i < c.labels.size(); ++i) {
      auto items = s.b.waitLine("item ", next, 20000);
      ASSERT_TRUE(items) << c.labels[i];
      ASSERT_TRUE(s.b.waitLine("end", *items, 5000));
      std::string shown;
      auto lines = s.b.lines();
      size_t k = *items;
      for (; k < lines.size() && lines[k] != "end"; ++k)
        shown += lines[k].substr(6, lines[k].size() - 7) + "\n";
      EXPECT_EQ(shown, c.content[i]) << c.labels[i];
      next = k;
    }
    // The wayland trace names the data device's events: B read A's endpoint.
    EXPECT_NE(pmtest::readFile(s.bDir.path() + "/stderr.txt")
                  .find("[wayland] pm: wl_data_offer.receive application/x-pm-drag-endpoint"),
              std::string::npos);
    EXPECT_NE(pmtest::readFile(s.aDir.path() + "/stderr.txt")
                  .find("[wayland] pm: wl_data_source.send application/x-pm-drag-endpoint"),
              std::string::npos);
    // A's conversation ended: its records are no longer marked as the drag's source.
    ASSERT_TRUE(s.a.waitLine("record ", 0, 30000)) << "A saw no conversation end";
    for (const std::string& l : block(s.a.lines(), "record "))
      EXPECT_EQ(l.find(" source"), std::string::npos) << l;

    closeWindows(s.a);
    closeWindows(s.b);
    expectClean(s.a, s.aDir, "A");
    expectClean(s.b, s.bDir, "B");
    expectRuntimeClean();
    if (HasFailure()) return;
  }
}

// A table large enough that rendering it takes a while.
std::string bigDatabase() {
  std::string db = "TABLEKEY=>Big\n";
  const std::string line = std::string(60, 'x') + "\n";
  db.reserve(1'000'000 * line.size() + 64);
  for (int i = 0; i < 1'000'000; ++i) db += line;
  return db + "TABLEKEY=>end_of_database\n";
}

TEST_F(WaylandTwoProgramsTest, TheSourceKilledWhileItRendersLeavesTheTargetClean) {
  Scene s(bigDatabase(), kOwnDb);
  // B, once its conversation with A ended, takes a table of its own on 'Drop'.
  startBoth(s, "where " + kDragQ + " \"dbase_1:Big\"\nwaitrecords " + kDropQ + " 99 60000\n",
            "waitconversations 1 60000\nrecords " + kDropQ + "\nwhere " + kDragQ +
                " \"dbase_2:Own\"\nwaitrecords " + kDropQ + " 1 60000\nrecords " + kDropQ +
                "\nwaitrecords " + kDragQ + " 99 60000\n");
  auto from = pointOf(s.a, kDrag, 0);
  ASSERT_TRUE(from);
  dragOnto(*from, kDrop, s.b.pid());
  // A renders: its scratch file in the runtime directory has bytes.
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(sway_.runtimeDir(), ec))
          if (e.path().filename().string().rfind("pm-render-", 0) == 0 &&
              std::filesystem::file_size(e.path(), ec) > 0)
            return true;
        return false;
      },
      30000))
      << "A did not render";
  s.a.signal(SIGKILL);
  EXPECT_TRUE(s.a.wait(10000));

  // B ends the item as failed: no record, its empty or partial file gone.
  auto ended = s.b.waitLine("end", 0, 10000);
  ASSERT_TRUE(ended) << "B did not end its conversation";
  auto lines = s.b.lines();
  for (size_t i = 0; i < *ended; ++i) EXPECT_NE(lines[i].rfind("record ", 0), 0u) << lines[i];
  EXPECT_TRUE(pmtest::tempFiles(s.bDir).empty());

  // The next drop, B's own table, is taken.
  auto own = pointOf(s.b, kDrag, *ended);
  ASSERT_TRUE(own);
  dragOnto(*own, kDrop, s.b.pid());
  EXPECT_TRUE(s.b.waitLine("record \"dbase_2:Own\"", *ended, 20000))
      << "B's 'Drop' window did not take the next drop";
  closeWindows(s.b);
  expectClean(s.b, s.bDir, "B");
}

}  // namespace
