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

#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"
#include "xdnd_peer.h"
#include "xserver.h"

extern char** environ;

namespace {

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

// A real file manager showing one folder, with a home of its own in the fixture.
class FileManager {
 public:
  ~FileManager() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool start(const std::string& program, const std::string& display, const std::string& home,
             const std::string& folder, std::string* why) {
    std::string path = "/usr/bin/" + program;
    if (access(path.c_str(), X_OK) != 0) {
      *why = program + " is not installed";
      return false;
    }
    std::filesystem::create_directories(home + "/run");
    chmod((home + "/run").c_str(), 0700);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.rfind("PATH=", 0) == 0 || v.rfind("LANG=", 0) == 0) env.emplace_back(v);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string log = home + "/" + program + ".log";
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string dashN = "-n";
    char* argv[] = {path.data(), dashN.data(), const_cast<char*>(folder.c_str()), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      pid_ = 0;
      *why = "cannot start " + program;
    }
    return rc == 0;
  }

 private:
  pid_t pid_ = 0;
};

class FileManagerTest : public pmtest::ProgramFixture {
 protected:
  FileManagerTest() : ProgramFixture(pmtest::kShopDb) {}

  // Starts the program with PM_LEAKS=1; its script tells where the tables are and
  // then waits until the test closes its windows.
  // `settle`: under a window manager the records' places are right only once the
  // program has seen the manager's frame around its window, which it does not tell.
  // The script then tells its window's place along with the records' a few times
  // over, and the points taken are those of the first round in which that place is
  // the one the X server has for the framed window.
  void startProgram(const std::string& more = "", bool settle = false) {
    const std::string where = std::string("where \"") + kDragTitle + "\" \"dbase_1:Customers\"\n" +
                              "where \"" + kDragTitle + "\" \"dbase_1:Orders\"\n";
    std::string script = where;
    if (settle) {
      script.clear();
      // A round waits a quarter of a second, or not at all once a file has been
      // dropped on 'Drop' (what a test's own commands may then wait for).
      for (int i = 0; i < 40; ++i)
        script += "windows\n" + where + "waitrecords \"" + kDropTitle + "\" 1 250\n";
    }
    script += more + "waitrecords \"" + kDropTitle + "\" 99 120000\n";
    ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script,
                               {"PM_LEAKS=1", "PM_TRACE=drag,input"}));
    if (settle) {
      ASSERT_NO_FATAL_FAILURE(waitPlacedPoints());
      return;
    }
    auto p1 = program_.waitLine("point ", 0, 20000);
    ASSERT_TRUE(p1) << "no answer from the program";
    auto p2 = program_.waitLine("point ", *p1 + 1, 5000);
    ASSERT_TRUE(p2);
    auto lines = program_.lines();
    customers_ = parsePoint(lines[*p1]);
    orders_ = parsePoint(lines[*p2]);
  }

  // The records' points from the first round of the script in which the program had
  // its 'Drag' window where the X server has it once the window manager framed it.
  void waitPlacedPoints() {
    std::vector<Window> ours;
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          ours = server_.topLevelsNamed(kDragTitle);
          return !ours.empty() && !server_.property(ours[0], "_NET_FRAME_EXTENTS").empty();
        },
        20000))
        << "the window manager did not frame the program's window";
    const std::string head = std::string("window \"") + kDragTitle + "\" ";
    std::string seen;
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          XServer::Rect x = server_.outerRect(ours[0]);
          std::ostringstream want;
          want << head << x.x << " " << x.y << " " << x.cx << " " << x.cy;
          auto lines = program_.lines();
          for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(head, 0) != 0) continue;
            seen = lines[i];
            size_t j = i + 1;
            while (j < lines.size() && lines[j].rfind("window ", 0) == 0) ++j;
            if (j + 1 >= lines.size() || lines[j].rfind("point ", 0) != 0 ||
                lines[j + 1].rfind("point ", 0) != 0)
              return false;  // the round is not complete yet
            if (lines[i] != want.str() && lines[i].rfind(want.str() + " ", 0) != 0) continue;
            customers_ = parsePoint(lines[j]);
            orders_ = parsePoint(lines[j + 1]);
            return true;
          }
          return false;
        },
        20000))
        << "the program never had its window where the X server has it; last: " << seen;
  }

  // Closes both windows as a window manager would; the program must end cleanly
  // with nothing of the platform left alive.
  void endProgram() {
    for (const char* title : {kDragTitle, kDropTitle})
      for (Window w : server_.topLevelsNamed(title)) server_.requestClose(w);
    auto status = program_.wait(20000);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readFile(dir_.path() + "/stderr.txt").find("still alive"), std::string::npos);
  }

  long messageBoxes() const {
    long n = 0;
    for (const std::string& l : program_.lines()) n += l.rfind("msgbox ", 0) == 0;
    return n;
  }

  // How many drops on other programs' windows the drag has finished with (its trace).
  long dropsEnded() const {
    std::istringstream in(readFile(dir_.path() + "/stderr.txt"));
    long n = 0;
    for (std::string l; std::getline(in, l);)
      n += l.find("[drag]") != std::string::npos &&
           (l.find("not taken by another program's window") != std::string::npos ||
            l.find("another program's window named no file") != std::string::npos ||
            l.find("saved for another program's window") != std::string::npos);
    return n;
  }

  // Whether the drag still holds the pointer (a grab of our own then fails).
  bool pointerHeld() {
    Display* d = server_.dpy();
    int rc = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                          CurrentTime);
    if (rc == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return rc != GrabSuccess;
  }

  static Point parsePoint(const std::string& line) {
    Point p;
    std::istringstream in(line.substr(6));
    in >> p.x >> p.y;
    return p;
  }

  Program program_;
  Point customers_, orders_;
};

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
  std::string name = std::filesystem::path(folder).filename().string();
  std::vector<Window> shown;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        shown = server_.topLevelsNamed(folder);
        if (shown.empty()) shown = server_.topLevelsNamed(name);
        return !shown.empty();
      },
      20000))
      << peer << " shows no window";
  ASSERT_NO_FATAL_FAILURE(startProgram(more, managed));
  std::vector<Window> ours;
  ASSERT_TRUE(
      pmtest::waitFor([&] { return !(ours = server_.topLevelsNamed(kDragTitle)).empty(); }, 5000));
  bool programAbove = server_.outerRect(ours[0]).y >= 384;  // platform y: origin lower left
  XMoveResizeWindow(server_.dpy(), shown[0], 40, programAbove ? 420 : 20, 900, 320);
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        r = server_.clientRect(shown[0]);
        return r.cx == 900 && r.cy == 320;
      },
      5000));
  pause(1000);  // the file manager has filled its window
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
