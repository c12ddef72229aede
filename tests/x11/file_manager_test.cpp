// The program on a desktop with file managers, on a private Xvfb with real pointer
// input: a table dragged onto a real rox-filer or pcmanfm window showing a folder
// becomes a file there, rendered on the drop; a stand-in target (xdnd_peer.h) plays
// the file managers that name a bad place, hang or die, and the windows that do not
// take the drop.
// gtest first: Xlib's macros (None) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "desktop_peers.h"
#include "xdnd_peer.h"

namespace {

using pmtest::FileManager;
using pmtest::FixtureDir;
using pmtest::pause;
using pmtest::Point;
using pmtest::Program;
using pmtest::readFile;
using pmtest::XdndPeer;
using pmtest::XdndSource;
using pmtest::XServer;

using pmtest::kDragTitle;
using pmtest::kDropTitle;
const std::string& kCustomers = pmtest::kCustomersLines;  // what the table renders to

// A drag with the mouse onto a file manager, which settles a little longer.
void dragWithMouse(XServer& x, Point from, Point to) { pmtest::dragWithMouse(x, from, to, 400); }

class FileManagerTest : public pmtest::DesktopPeerFixture {};

// rox-filer and pcmanfm, each showing a scratch folder, on a bare display and under
// openbox (which reparents every window into a frame of its own).
class RealFileManager : public FileManagerTest,
                        public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
 protected:
  void showBoth(FileManager& fm, const std::string& folder, const std::string& more,
                XServer::Rect& r);
};

// Starts the file manager on `folder` and the program (with `more` in its script),
// and puts the file manager's window into the half of the screen the program leaves
// free (a window manager places windows where it likes). Its client rectangle goes
// into `r`.
void RealFileManager::showBoth(FileManager& fm, const std::string& folder, const std::string& more,
                               XServer::Rect& r) {
  const auto [peer, managed] = GetParam();
  std::string why;
  if (managed && !server_.startWindowManager(&why)) GTEST_SKIP() << why;
  if (!fm.start(peer, server_.displayName(), dir_.path() + "/home", folder, &why))
    GTEST_SKIP() << why;
  // rox-filer titles its window with the folder's path, pcmanfm with its name.
  showBeside({folder, std::filesystem::path(folder).filename().string()}, more, managed, r);
}

TEST_P(RealFileManager, TableDroppedOnItsFolderBecomesAFile) {
  const std::string folder = dir_.path() + "/folder";
  std::filesystem::create_directories(folder);
  FileManager fm;
  XServer::Rect r;
  showBoth(fm, folder, "", r);
  if (HasFatalFailure() || IsSkipped()) return;
  // The middle of its folder view, below its tool bar.
  Point target{static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 3)};
  dragWithMouse(server_, customers_, target);

  const std::string saved = folder + "/Customers.txt";
  ASSERT_TRUE(pmtest::waitFor([&] { return readFile(saved) == kCustomers; }, 10000))
      << "got \"" << readFile(saved) << "\"; dropped at " << target.x << "," << target.y << " on "
      << r.x << "," << r.y << " " << r.cx << "x" << r.cy;
  EXPECT_TRUE(pmtest::waitFor([&] { return !pointerHeld(); }, 5000));
  EXPECT_EQ(messageBoxes(), 0);
  // rox-filer takes the table by the direct save; pcmanfm, offered a file list too,
  // reads it while the pointer passes and copies the file it names.
  const bool pcmanfm = std::string(std::get<0>(GetParam())) == "pcmanfm";
  const char* form = pcmanfm ? "rendered 1 files for another program's window"
                             : "saved for another program's window: saved";
  EXPECT_TRUE(pmtest::waitFor([&] { return traceLines("[drag]", {form}) == 1; }, 5000)) << form;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Customers.txt"});
  endProgram();
}

// A text file dragged out of the file manager onto the 'Drop' window: a record
// labelled FOLDER:FILE whose viewer lists the file's lines. The user's file stays
// as it was; our copy goes at exit.
TEST_P(RealFileManager, FileDraggedFromItBecomesARecord) {
  const std::string folder = dir_.path() + "/my notes";  // escaped in a URI
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/todo.txt";
  const char kText[] = "buy milk\ncall Jones\n";
  std::ofstream(file) << kText;
  const std::string drop = std::string("\"") + kDropTitle + "\"";
  FileManager fm;
  XServer::Rect r;
  showBoth(fm, folder,
           "waitrecords " + drop + " 1 60000\nrecords " + drop + "\nwhere " + drop +
               " \"my notes:todo.txt\"\nwaitwindow \"my notes:todo.txt\" 30000\nitems "
               "\"my notes:todo.txt\"\n",
           r);
  if (HasFatalFailure() || IsSkipped()) return;
  // The file's icon is the first of the folder view: top left, below the tool bar
  // (pcmanfm shows a side pane of places to the left of it).
  const bool pcmanfm = std::string(std::get<0>(GetParam())) == "pcmanfm";
  Point icon{static_cast<int>(r.x + (pcmanfm ? 220 : 40)),
             static_cast<int>(r.y + r.cy - (pcmanfm ? 110 : 80))};
  // The program's word that it is up may reach the test before its windows reach
  // the X server.
  std::vector<Window> drops;
  ASSERT_TRUE(
      pmtest::waitFor([&] { return !(drops = server_.topLevelsNamed(kDropTitle)).empty(); }, 5000));
  XServer::Rect d = server_.outerRect(drops[0]);
  dragWithMouse(server_, icon,
                {static_cast<int>(d.x + d.cx / 2), static_cast<int>(d.y + d.cy / 2)});
  auto listed = program_.waitLine("record \"my notes:todo.txt\"", 0, 15000);
  auto at = listed ? program_.waitLine("point ", *listed, 5000) : listed;
  ASSERT_TRUE(at) << "no record (icon at " << icon.x << "," << icon.y << ")";
  Point record = parsePoint(program_.lines()[*at]);
  server_.click(record.x, record.y);
  pause(80);
  server_.click(record.x, record.y);
  auto first = program_.waitLine("item ", 0, 15000);
  ASSERT_TRUE(first);
  ASSERT_TRUE(program_.waitLine("end", *first, 5000));
  auto lines = program_.lines();
  std::vector<std::string> items(lines.begin() + *first, lines.end());
  EXPECT_EQ(items, (std::vector<std::string>{"item \"buy milk\"", "item \"call Jones\"", "end"}));
  EXPECT_EQ(messageBoxes(), 0);
  endProgram();
  EXPECT_EQ(readFile(file), kText);
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().rfind("TEMP.", 0), std::string::npos)
        << e.path() << " is left";
}

INSTANTIATE_TEST_SUITE_P(Peers, RealFileManager,
                         ::testing::Combine(::testing::Values("rox-filer", "pcmanfm"),
                                            ::testing::Values(false, true)),
                         [](const auto& info) {
                           std::string n = std::get<0>(info.param);
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n + (std::get<1>(info.param) ? "_openbox" : "_bare");
                         });

// The benchmark's driver (bench/run.py, scenario direct-save): the table "Big" of
// PM_BENCH_DB dragged with the real pointer onto a real rox-filer showing
// PM_BENCH_FOLDER, timed from the release until the save is over: the program's
// trace says it saved the file (written after the source closed it and told the file
// manager), and the file has the PM_BENCH_BYTES the table renders to.
TEST_F(FileManagerTest, BenchDirectSaveWithTheRealPointer) {
  const char* db = std::getenv("PM_BENCH_DB");
  const char* into = std::getenv("PM_BENCH_FOLDER");
  if (!db || !into)
    GTEST_SKIP() << "run by bench/run.py (PM_BENCH_DB names the database, PM_BENCH_FOLDER "
                    "the folder to save into)";
  if (const char* program = std::getenv("PM_BENCH_PROGRAM")) binary_ = program;
  const char* bytes = std::getenv("PM_BENCH_BYTES");
  const std::string folder = std::filesystem::absolute(into).string();
  // Beside the fixture's tables, so that its helpers find the records they know.
  std::error_code ec;
  std::filesystem::create_hard_link(db, dir_.path() + "/dbase_2.db", ec);
  if (ec) std::filesystem::copy_file(db, dir_.path() + "/dbase_2.db");
  FileManager fm;
  std::string why;
  if (!fm.start("rox-filer", server_.displayName(), dir_.path() + "/home", folder, &why))
    GTEST_SKIP() << why;
  XServer::Rect r;
  showBeside({folder}, "where \"" + std::string(kDragTitle) + "\" \"dbase_2:Big\"\n", false, r);
  if (HasFatalFailure()) return;
  std::vector<size_t> at;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        at.clear();
        auto lines = program_.lines();
        for (size_t i = 0; i < lines.size(); ++i)
          if (lines[i].rfind("point ", 0) == 0) at.push_back(i);
        return at.size() >= 3;
      },
      20000));
  Point big = parsePoint(program_.lines()[at[2]]);
  Point target{static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 3)};

  std::chrono::steady_clock::time_point released;
  pmtest::dragWithMouse(server_, big, target, 400,
                        [&] { released = std::chrono::steady_clock::now(); });
  const std::string saved = folder + "/Big.txt";
  ASSERT_TRUE(pmtest::waitFor(
      [&] { return traceLines("[drag]", {"saved for another program's window: "}) > 0; }, 3600000));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
  ASSERT_EQ(traceLines("[drag]", {"saved for another program's window: saved"}), 1);
  if (bytes) {
    EXPECT_EQ(std::filesystem::file_size(saved, ec), std::stoull(bytes));
  }
  pmtest::printBench("save", seconds, program_.pid());
  EXPECT_EQ(messageBoxes(), 0);
  endProgram();
}

// What a target names as the place to save, and how it behaves: one program, one
// drag a case, each onto a fresh stand-in target.
TEST_F(FileManagerTest, TheSaveGoesOnlyWhereTheTargetMayPutIt) {
  const std::string base = dir_.path() + "/out";
  std::filesystem::create_directories(base + "/a b");
  const std::string outside = dir_.path() + "/outside.txt";
  std::string host = [] {
    char h[256] = {};
    gethostname(h, sizeof h - 1);
    return std::string(h);
  }();
  struct Case {
    const char* what;
    std::string location;
    XdndPeer::After after = XdndPeer::After::Answer;
    std::function<void()> prepare = [] {};
    char answer = 'E';
    std::string file;  // what Customers.txt then holds; empty: it is not there
    long boxes = 0;    // message boxes this case shows
  };
  const std::string file = base + "/Customers.txt";
  std::vector<Case> cases = {
      // pcmanfm escapes the path and ends it with a NUL.
      {"escaped, with a NUL", "file://" + base + "/a%20b/Customers.txt" + std::string(1, '\0'),
       XdndPeer::After::Answer, [] {}, 'S', ""},
      {"raw, this host", "file://" + host + base + "/Customers.txt", XdndPeer::After::Answer, [] {},
       'S', kCustomers},
      {"a file there already", "file://localhost" + base + "/Customers.txt",
       XdndPeer::After::Answer, [&] { std::ofstream(file) << "mine\n"; }, 'E', "mine\n", 1},
      {"a symbolic link planted there", "file://" + base + "/Customers.txt",
       XdndPeer::After::Answer, [&] { std::filesystem::create_symlink(outside, file); }, 'E', "",
       1},
      {"another leaf", "file://" + base + "/Orders.txt", XdndPeer::After::Answer, [] {}, 'E', ""},
      // Not a place we can write: the target is told to take the bytes instead.
      {"another host", "file://elsewhere.invalid" + base + "/Customers.txt",
       XdndPeer::After::Answer, [] {}, 'F', ""},
      {"not a file", "http://localhost" + base + "/Customers.txt", XdndPeer::After::Answer, [] {},
       'E', ""},
      {"a folder that is not there", "file://" + base + "/none/Customers.txt",
       XdndPeer::After::Answer, [] {}, 'F', ""},
      {"the target dies after the drop", "", XdndPeer::After::Die, [] {}, 0, ""},
      {"the target hangs after the drop", "", XdndPeer::After::Hang, [] {}, 0, ""},
  };
  // Root writes into a folder without write permission all the same, but not into
  // /proc.
  if (geteuid() != 0)
    cases.push_back({"a read-only folder", "file://" + base + "/Customers.txt",
                     XdndPeer::After::Answer, [&] { chmod(base.c_str(), 0555); }, 'F', ""});
  else
    cases.push_back({"a read-only folder", "file:///proc/Customers.txt", XdndPeer::After::Answer,
                     [] {}, 'F', "", 0});

  ASSERT_NO_FATAL_FAILURE(startProgram());
  long boxes = 0, ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    XdndPeer peer(server_.displayName(), 600, 40, 380, 300, true, c.location, c.after);
    ASSERT_TRUE(pmtest::waitFor([&] { return peer.ready(); }, 5000));
    pause(200);
    auto start = std::chrono::steady_clock::now();
    dragWithMouse(server_, customers_, {790, 768 - 190});
    ASSERT_TRUE(pmtest::waitFor([&] { return !pointerHeld(); }, 15000));
    if (c.after == XdndPeer::After::Hang) {
      // While the target keeps silent the program goes on dispatching: a click
      // selects the other record, which shows at once.
      ASSERT_TRUE(pmtest::waitFor([&] { return peer.seen().dropped; }, 5000));
      auto around = [&](Point p) {
        std::vector<unsigned long> px;
        for (int y = p.y - 30; y < p.y + 10; y += 2)
          for (int x = p.x - 40; x < p.x + 40; x += 2) px.push_back(server_.pixel(x, y));
        return px;
      };
      const auto before = around(orders_);
      server_.click(orders_.x, orders_.y);
      EXPECT_TRUE(pmtest::waitFor([&] { return around(orders_) != before; }, 2500));
      EXPECT_EQ(dropsEnded(), ended) << "the wait was over already";
      ASSERT_TRUE(pmtest::waitFor([&] { return dropsEnded() == ended + 1; }, 8000));
      pause(600);  // not a double-click
      server_.click(customers_.x, customers_.y);
      pause(600);
    }
    // Bounded: the drag gives up on a silent target after a few seconds, and the
    // program goes on (the next case drags again).
    ASSERT_TRUE(pmtest::waitFor([&] { return dropsEnded() == ended + 1; }, 12000));
    ++ended;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (c.answer) {
      EXPECT_TRUE(pmtest::waitFor([&] { return peer.seen().answer != 0; }, 3000));
    }
    XdndPeer::Seen seen = peer.seen();
    EXPECT_TRUE(seen.entered && seen.offersSave && seen.dropped);
    EXPECT_TRUE(seen.offersUriList);
    EXPECT_EQ(seen.version, 5);
    EXPECT_EQ(seen.leaf, "Customers.txt");
    EXPECT_TRUE(seen.leafIsTextPlain);
    EXPECT_EQ(seen.answer, c.answer);
    boxes += c.boxes;
    EXPECT_TRUE(pmtest::waitFor([&] { return messageBoxes() == boxes; }, 3000));
    if (c.file.empty())
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)) &&
                   !std::filesystem::is_symlink(file));
    else
      EXPECT_EQ(readFile(file), c.file);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(base + "/Orders.txt"));
    if (std::string(c.what) == "escaped, with a NUL") {
      EXPECT_EQ(readFile(base + "/a b/Customers.txt"), kCustomers);
    }
    chmod(base.c_str(), 0755);
    std::filesystem::remove(file);
  }
  endProgram();
}

// Nothing is offered to a window that does not take part; several tables go only as
// a file list, never by a direct save.
TEST_F(FileManagerTest, NoDropOnAnUnawareWindowNorADirectSaveOfSeveralTables) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  const std::string folder = dir_.path() + "/out";
  std::filesystem::create_directories(folder);
  const std::string location = "file://" + folder + "/Customers.txt";
  {
    XdndPeer unaware(server_.displayName(), 600, 40, 380, 300, false, location,
                     XdndPeer::After::Answer);
    ASSERT_TRUE(pmtest::waitFor([&] { return unaware.ready(); }, 5000));
    pause(200);
    dragWithMouse(server_, customers_, {790, 768 - 190});
    ASSERT_TRUE(pmtest::waitFor([&] { return !pointerHeld(); }, 5000));
    EXPECT_FALSE(unaware.seen().entered);
  }
  {
    XdndPeer peer(server_.displayName(), 600, 40, 380, 300, true, location,
                  XdndPeer::After::Answer);
    ASSERT_TRUE(pmtest::waitFor([&] { return peer.ready(); }, 5000));
    pause(200);
    server_.click(customers_.x, customers_.y);
    pause(600);
    server_.key(XK_Control_L, true);
    server_.click(orders_.x, orders_.y);
    server_.key(XK_Control_L, false);
    pause(600);
    dragWithMouse(server_, orders_, {790, 768 - 190});
    ASSERT_TRUE(pmtest::waitFor([&] { return !pointerHeld(); }, 5000));
    EXPECT_TRUE(peer.seen().entered);
    EXPECT_TRUE(peer.seen().offersUriList);
    EXPECT_FALSE(peer.seen().offersSave);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(messageBoxes(), 0);
  endProgram();
}

// Which files a drag from another program may bring: every one a local, regular,
// readable file, or the drag is refused while it is over the window. One program, a
// stand-in source a case.
TEST_F(FileManagerTest, FilesFromAnotherProgramAreTakenOnlyWhenAllCanBeRead) {
  const std::string base = dir_.path() + "/files";
  std::filesystem::create_directories(base + "/a dir");
  std::ofstream(base + "/a.txt") << "alpha\n";
  std::ofstream(base + "/b c.txt") << "beta\n";
  std::ofstream(base + "/locked.txt") << "secret\n";
  chmod((base + "/locked.txt").c_str(), 0);
  const std::string host = [] {
    char h[256] = {};
    gethostname(h, sizeof h - 1);
    return std::string(h);
  }();
  const std::string a = "file://" + base + "/a.txt";
  struct Case {
    const char* what;
    std::string uris;
    long files;  // what it brings; 0: refused
  };
  std::vector<Case> cases = {
      {"a local file", a + "\r\n", 1},
      {"escaped, this host, a comment", "# two\r\nfile://" + host + base + "/b%20c.txt\r\n" + a, 2},
      {"written raw", "file://localhost" + base + "/b c.txt\n", 1},
      {"a folder", "file://" + base + "/a%20dir\r\n", 0},
      {"a file and a folder", a + "\r\nfile://" + base + "/a%20dir\r\n", 0},
      {"another host", "file://elsewhere.invalid" + base + "/a.txt\r\n", 0},
      {"not a file: URI", "http://localhost" + base + "/a.txt\r\n", 0},
      {"not there", "file://" + base + "/none.txt\r\n", 0},
      {"nothing", "", 0},
  };
  if (geteuid() != 0)  // root reads it all the same
    cases.push_back({"unreadable", "file://" + base + "/locked.txt\r\n", 0});

  ASSERT_NO_FATAL_FAILURE(startProgram());
  // The program's word that it is up may reach the test before its windows reach
  // the X server.
  std::vector<Window> drops;
  ASSERT_TRUE(
      pmtest::waitFor([&] { return !(drops = server_.topLevelsNamed(kDropTitle)).empty(); }, 5000));
  XServer::Rect d = server_.outerRect(drops[0]);
  const int x = static_cast<int>(d.x + d.cx / 2), y = static_cast<int>(767 - (d.y + d.cy / 2));
  auto copies = [&] {
    std::istringstream in(readFile(dir_.path() + "/stderr.txt"));
    long n = 0;
    for (std::string l; std::getline(in, l);)
      n += l.find("copied for the drop") != std::string::npos;
    return n;
  };
  long copied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pmtest::XdndSource source(server_.displayName());
    XdndSource::Outcome o = source.drag(drops[0], x, y, c.uris, true);
    EXPECT_TRUE(o.answered);
    EXPECT_TRUE(o.asked);
    EXPECT_EQ(o.accepted, c.files > 0);
    EXPECT_EQ(o.finished && o.finishedAccepted, c.files > 0);
    if (c.files > 0) {
      copied += c.files;
      EXPECT_TRUE(pmtest::waitFor([&] { return copies() == copied; }, 5000));
      pause(300);  // the drop's conversation ends before the next drag
    }
  }
  EXPECT_EQ(readFile(base + "/a.txt"), "alpha\n");
  EXPECT_EQ(messageBoxes(), 0);
  endProgram();
}

}  // namespace
