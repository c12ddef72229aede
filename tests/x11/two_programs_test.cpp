// Two copies of the built program on one private X server, each in its own
// directory: tables dragged with the real pointer (XTest) from copy A's 'Drag' window
// onto copy B's 'Drop' window travel through the drag managers' socket exactly as a
// drop inside one copy does. The scripts only observe; the test moves the pointer,
// raises B's 'Drop' window over A's, reads the files and closes the windows.
//
// Then the faults: the source killed while it renders a large table, the target
// killed or stopped while the source renders. The survivor ends its side of the
// conversation, keeps nothing, and goes on.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pm/drag/link.h"
#include "pm/drag/wire.h"
#include "pm/draw/theme.h"
#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"
#include "xserver.h"

namespace {

using pmtest::block;
using pmtest::FixtureDir;
using pmtest::pause;
using pmtest::Point;
using pmtest::Program;
using pmtest::readFile;
using pmtest::rgb;
using pmtest::tempFiles;
using pmtest::XServer;

using pmtest::kDragInScript;
using pmtest::kDragTitle;
using pmtest::kDropInScript;
using pmtest::kDropTitle;

// The scripts of the two programs. Each waits `conversationMs` for its first
// conversation to end and then lists the records of its own window (A's 'Drag', B's
// 'Drop'), when told to wait; then stays open, waiting on records that never come,
// until the test closes its windows. A first names the places of the tables
// `dragged` in its 'Drag' window; B runs `then` after its list.
std::string listAfterConversation(const char* window, int conversationMs) {
  if (conversationMs == 0) return "";
  return "waitconversations 1 " + std::to_string(conversationMs) + "\nrecords " + window + "\n";
}
std::string stayOpen(const char* window) {
  return std::string("waitrecords ") + window + " 99 60000\n";
}
std::string sourceScript(const std::vector<std::string>& dragged, int conversationMs) {
  std::string script;
  for (const auto& l : dragged)
    script += std::string("where ") + kDragInScript + " \"" + l + "\"\n";
  return script + listAfterConversation(kDragInScript, conversationMs) + stayOpen(kDropInScript);
}
std::string targetScript(int conversationMs, const std::string& then = "") {
  return listAfterConversation(kDropInScript, conversationMs) + then + stayOpen(kDragInScript);
}

// Inside the right-hand windows of both programs.
const Point kDropCentre{512 + 256, 150};

// The server is the fixture's; each program's directory is its scene's.
class TwoProgramsTest : public pmtest::ProgramFixture {
 protected:
  TwoProgramsTest() : ProgramFixture("") {}

  // One run of the two programs: their directories, the runtime directory they share,
  // and the processes. A failed test shows their standard error and transcripts.
  struct Scene {
    FixtureDir aDir, bDir, runtimeDir;
    std::filesystem::path runtime;
    Program a, b;
    bool failed = false;
    int timeoutMs = 2000;  // PM_PEER_TIMEOUT_MS
    bool trace = true;     // PM_TRACE=drag

    Scene() {
      runtime = std::filesystem::path(runtimeDir.path()) / "run";
      std::filesystem::create_directory(runtime);
      std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace);
    }
    ~Scene() {
      if (!::testing::Test::HasFailure()) return;
      for (auto* d : {&aDir, &bDir})
        for (const char* name : {"stderr.txt", "transcript.txt"})
          std::cout << "---- " << (d == &aDir ? "A" : "B") << "'s " << name << ":\n"
                    << readFile(d->path() + "/" + name) << "----\n";
    }
    std::vector<std::string> env() const {
      return {"XDG_RUNTIME_DIR=" + runtime.string(), "PM_LEAKS=1",
              "PM_PEER_TIMEOUT_MS=" + std::to_string(timeoutMs),
              trace ? "PM_TRACE=drag" : "PM_TRACE="};
    }
  };

  // The client window of `title` that belongs to the process `pid`; 0 when none.
  Window windowOf(const char* title, pid_t pid) {
    for (Window w : server_.topLevelsNamed(title)) {
      auto p = server_.property(w, "_NET_WM_PID");
      if (!p.empty() && static_cast<pid_t>(p[0]) == pid) return w;
    }
    return 0;
  }

  // The top-level window that shows at a point (platform coordinates).
  Window topmostAt(Point p) {
    Window root = DefaultRootWindow(server_.dpy()), r, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(server_.dpy(), root, &r, &parent, &children, &n)) return 0;
    for (unsigned i = n; i-- > 0 && !found;) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(server_.dpy(), children[i], &wa) || wa.map_state != IsViewable)
        continue;
      int y = server_.cy() - 1 - p.y;
      if (p.x >= wa.x && p.x < wa.x + wa.width && y >= wa.y && y < wa.y + wa.height)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // Starts B (the target) and then A (the source) with their scripts, and raises B's
  // 'Drop' window over A's. A's script begins with `where` lines for `labels`.
  void startBoth(Scene& s, const std::string& scriptA, const std::string& scriptB) {
    ASSERT_TRUE(s.b.start(binary_, s.bDir.path(), server_.displayName(), scriptB, s.env()));
    ASSERT_TRUE(pmtest::waitFor([&] { return windowOf(kDropTitle, s.b.pid()) != 0; }, 20000));
    ASSERT_TRUE(s.a.start(binary_, s.aDir.path(), server_.displayName(), scriptA, s.env()));
    ASSERT_TRUE(pmtest::waitFor(
        [&] { return windowOf(kDragTitle, s.a.pid()) && windowOf(kDropTitle, s.a.pid()); }, 20000));
    // A shows its windows over B's; B's 'Drop' window goes back on top.
    raise(s.b, kDropTitle, kDropCentre);
  }

  // Raises the program's window of `title` until it stays on top at `at`.
  void raise(const Program& p, const char* title, Point at) {
    Window w = windowOf(title, p.pid());
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          XRaiseWindow(server_.dpy(), w);
          server_.sync();
          pause(100);
          return topmostAt(at) == w;
        },
        10000));
  }

  std::vector<Point> points(Program& a, size_t n) {
    std::vector<Point> out;
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      auto at = a.waitLine("point ", from, 20000);
      if (!at) return out;
      std::istringstream in(a.lines()[*at].substr(6));
      Point p;
      in >> p.x >> p.y;
      out.push_back(p);
      from = *at + 1;
    }
    return out;
  }

  // Selects the records at `at` (the first clicked, the others with Ctrl), then drags
  // them with button 1 to `to`.
  void dragWithMouse(
      const std::vector<Point>& at, Point to, const std::function<void()>& beforeRelease = [] {}) {
    server_.click(at[0].x, at[0].y);
    pause(600);
    for (size_t i = 1; i < at.size(); ++i) {
      server_.key(XK_Control_L, true);
      server_.click(at[i].x, at[i].y);
      server_.key(XK_Control_L, false);
      pause(600);
    }
    pmtest::dragWithMouse(server_, at.back(), to, 300, beforeRelease);
  }

  void close(Program& p) {
    for (const char* title : {kDropTitle, kDragTitle})
      if (Window w = windowOf(title, p.pid())) server_.requestClose(w);
  }

  void expectClean(Program& p, FixtureDir& dir, const char* who) {
    auto rc = p.wait(20000);
    ASSERT_TRUE(rc) << who << " did not end";
    EXPECT_EQ(*rc, 0) << who;
    EXPECT_EQ(readFile(dir.path() + "/stderr.txt").find("still alive"), std::string::npos)
        << who << " left resources alive";
    EXPECT_TRUE(tempFiles(dir).empty()) << who;
  }

  // Closes both programs' windows; each ends cleanly, and nothing is left in the
  // runtime directory they share.
  void closeBoth(Scene& s) {
    close(s.a);
    close(s.b);
    expectClean(s.a, s.aDir, "A");
    expectClean(s.b, s.bDir, "B");
    EXPECT_TRUE(std::filesystem::is_empty(s.runtime)) << "endpoints or scratch files left";
  }
};

TEST_F(TwoProgramsTest, TablesDraggedOntoTheOtherProgramArriveAsInOneProgram) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<std::string> content;  // each table's lines as one same-process drop writes them
  } cases[] = {
      {{"dbase_1:Customers"}, {pmtest::kCustomersLines}},
      {{"dbase_1:Customers", "dbase_1:Orders", "dbase_1:Parts"},
       {pmtest::kCustomersLines, pmtest::kOrdersLines, pmtest::kPartsLines}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.labels.size()) + " tables");
    Scene s;
    s.aDir.write("dbase_1.db", pmtest::kShopDbWithParts);
    std::string viewers = std::string("cnrtitle ") + kDropInScript + "\n";
    for (const auto& l : c.labels)
      viewers += std::string("open ") + kDropInScript + " \"" + l + "\"\nwaitwindow \"" + l +
                 "\" 20000\nitems \"" + l + "\"\n";
    startBoth(s, sourceScript(c.labels, 60000), targetScript(60000, viewers));
    std::vector<Point> at = points(s.a, c.labels.size());
    ASSERT_EQ(at.size(), c.labels.size());
    dragWithMouse(at, kDropCentre);

    // B names its files, A renders into them: the bytes of a same-process drop.
    ASSERT_TRUE(s.b.waitLine("cnrtitle ", 0, 30000)) << "B saw no conversation end";
    std::vector<std::string> records = block(s.b.lines(), "record ");
    ASSERT_EQ(records.size(), c.labels.size() + 1);
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(records[i].rfind("record \"" + c.labels[i] + "\"", 0), 0u) << records[i];
      EXPECT_EQ(readFile(s.bDir.path() + "/TEMP." + std::to_string(i)), c.content[i]);
    }
    EXPECT_TRUE(s.b.waitLine("cnrtitle \"Open a table by double-clicking on it!\"", 0, 100));
    // Each viewer shows A's table lines.
    size_t from = 0;
    for (size_t i = 0; i < c.labels.size(); ++i) {
      auto items = s.b.waitLine("item ", from, 20000);
      ASSERT_TRUE(items) << c.labels[i];
      std::vector<std::string> shown;
      auto lines = s.b.lines();
      for (size_t k = *items; k < lines.size() && lines[k] != "end"; ++k) shown.push_back(lines[k]);
      std::string expected;
      for (const std::string& l : shown) expected += l.substr(6, l.size() - 7) + "\n";
      EXPECT_EQ(expected, c.content[i]) << c.labels[i];
      from = *items + shown.size() + 1;
    }

    // A's conversation ended: its records are no longer marked as the drag's source.
    ASSERT_TRUE(s.a.waitLine("record ", 0, 30000)) << "A saw no conversation end";
    for (const std::string& l : block(s.a.lines(), "record "))
      EXPECT_EQ(l.find(" source"), std::string::npos) << l;

    closeBoth(s);
    if (HasFailure()) return;
  }
}

// A drag that is cancelled with Esc over B's window, or released over a window of a
// program that is not on this platform, drops nothing: neither side keeps anything.
TEST_F(TwoProgramsTest, EscOrAReleaseOverAnotherKindOfWindowDropsNothing) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc over B's window" : "released over a plain X window");
    Scene s;
    s.aDir.write("dbase_1.db", pmtest::kShopDbWithParts);
    startBoth(s, sourceScript({"dbase_1:Customers"}, 8000), targetScript(8000));
    Window plain = 0;
    if (!esc) {
      // Another program's window over B's 'Drop' window, naming no drag endpoint.
      plain = XCreateSimpleWindow(server_.dpy(), DefaultRootWindow(server_.dpy()), 600, 768 - 300,
                                  300, 250, 0, 0, 0xffffff);
      XSetWindowAttributes attrs{};
      attrs.override_redirect = True;
      XChangeWindowAttributes(server_.dpy(), plain, CWOverrideRedirect, &attrs);
      XMapRaised(server_.dpy(), plain);
      server_.sync();
    }
    std::vector<Point> at = points(s.a, 1);
    ASSERT_EQ(at.size(), 1u);
    dragWithMouse(at, kDropCentre, [&] {
      if (esc) server_.tap(XK_Escape);
    });

    ASSERT_TRUE(s.a.waitLine("end", 0, 20000));
    ASSERT_TRUE(s.b.waitLine("end", 0, 20000));
    EXPECT_EQ(block(s.b.lines(), "record ").size(), 0u) << "B took a record";
    for (const std::string& l : block(s.a.lines(), "record "))
      EXPECT_EQ(l.find(" source"), std::string::npos) << l;
    if (plain) XDestroyWindow(server_.dpy(), plain);
    closeBoth(s);
    if (HasFailure()) return;
  }
}

// While A's drag loop runs, what the user sees follows B's answers: B's 'Drop' frame
// shows the green mark and the pointer its normal shape while B would take the drop;
// over B's title bar, which refuses it, the mark goes and the pointer is A's no-drop
// sign, the same as over A's own window. Esc then ends it all on both sides.
TEST_F(TwoProgramsTest, TheTargetsMarkAndTheNoDropPointerFollowTheOtherProgramsAnswers) {
  Scene s;
  s.aDir.write("dbase_1.db", pmtest::kShopDbWithParts);
  startBoth(s, sourceScript({"dbase_1:Customers"}, 15000), targetScript(15000));
  std::vector<Point> at = points(s.a, 1);
  ASSERT_EQ(at.size(), 1u);
  static const uint32_t green = rgb(pm::draw::theme::kDropTarget);
  auto marked = [&] {
    int n = 0;
    for (int x = 512; x < 540; ++x) n += server_.pixel(x, 150) == green;
    return n >= 2;
  };
#ifdef PM_TEST_XFIXES
  auto shape = [&] { return server_.cursorSerial(); };
#else
  auto shape = [] { return 0ul; };  // the pointer's shape cannot be seen
#endif
  Point now = kDropCentre;
  auto glide = [&](Point to) {
    for (int i = 1; i <= 6; ++i) {
      server_.moveTo(now.x + (to.x - now.x) * i / 6, now.y + (to.y - now.y) * i / 6);
      pause(30);
    }
    now = to;
  };
  const Point bTitle{512 + 256, 384 - 14};
  bool markOver = false, markGoneOverTitle = false, markGoneAfterEsc = false;
  unsigned long accepting = 0, overTitle = 0, overSource = 0;
  dragWithMouse(at, kDropCentre, [&] {
    markOver = pmtest::waitFor([&] { return marked() && shape() != 0; }, 10000);
    accepting = shape();
    glide(bTitle);
    markGoneOverTitle = pmtest::waitFor([&] { return !marked() && shape() != accepting; }, 10000);
    overTitle = shape();
    glide(at[0]);
    pmtest::waitFor([&] { return shape() == overTitle; }, 10000);
    overSource = shape();
    glide(kDropCentre);
    pmtest::waitFor([&] { return marked() && shape() == accepting; }, 10000);
    server_.tap(XK_Escape);
    markGoneAfterEsc = pmtest::waitFor([&] { return !marked(); }, 10000);
  });
  EXPECT_TRUE(markOver) << "B's 'Drop' frame showed no mark while B would take the drop";
  EXPECT_TRUE(markGoneOverTitle)
      << "the mark stayed, or the pointer kept its shape, over B's title bar";
  EXPECT_TRUE(markGoneAfterEsc) << "the mark outlived the drag";
  EXPECT_EQ(overTitle, overSource) << "over B's title bar the pointer is not the no-drop sign";

  ASSERT_TRUE(s.a.waitLine("end", 0, 30000));
  ASSERT_TRUE(s.b.waitLine("end", 0, 30000));
  EXPECT_EQ(block(s.b.lines(), "record ").size(), 0u) << "B took a record";
  for (const std::string& l : block(s.a.lines(), "record "))
    EXPECT_EQ(l.find(" source"), std::string::npos) << l;
  closeBoth(s);
}

// The keyboard alone: Shift+F10 in A's 'Drag' window starts a drag of the selected
// table, Tab takes it to the next window that takes part and Enter drops it there:
// first onto A's own 'Drop' window (B's lies below it), then onto B's (now above
// A's, so that A's is skipped). Esc ends a third drag with nothing taken and the
// drag view gone from the screen.
TEST_F(TwoProgramsTest, TheKeyboardDragsATableToTheNextWindowAndIntoTheOtherProgram) {
  Scene s;
  s.aDir.write("dbase_1.db", pmtest::kShopDbWithParts);
  startBoth(s,
            std::string("where ") + kDragInScript + " \"dbase_1:Customers\"\nwaitrecords " +
                kDropInScript + " 1 60000\nrecords " + kDropInScript +
                "\nwaitconversations 1 60000\nrecords " + kDragInScript + "\nwaitrecords " +
                kDropInScript + " 99 60000\n",
            std::string("waitconversations 1 60000\nrecords ") + kDropInScript + "\nwaitrecords " +
                kDragInScript + " 99 60000\n");
  std::vector<Point> at = points(s.a, 1);
  ASSERT_EQ(at.size(), 1u);
  auto dragByKeys = [&](unsigned long last) {
    server_.key(XK_Shift_L, true);
    server_.tap(XK_F10);
    server_.key(XK_Shift_L, false);
    server_.tap(XK_Tab);
    server_.tap(last);
  };
  auto dragViewShown = [&] {
    Window root = DefaultRootWindow(server_.dpy()), r, parent, *children = nullptr;
    unsigned n = 0;
    bool shown = false;
    XQueryTree(server_.dpy(), root, &r, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      auto type = server_.property(children[i], "_NET_WM_WINDOW_TYPE");
      shown |= XGetWindowAttributes(server_.dpy(), children[i], &wa) &&
               wa.map_state == IsViewable && !type.empty() &&
               type[0] == server_.atom("_NET_WM_WINDOW_TYPE_DND");
    }
    if (children) XFree(children);
    return shown;
  };
  server_.click(at[0].x, at[0].y);  // selects the table; the focus is in A's 'Drag' window
  pause(600);

  XLowerWindow(server_.dpy(), windowOf("'Drop' Container", s.b.pid()));
  server_.sync();
  dragByKeys(XK_Return);
  auto records = s.a.waitLine("record ", 0, 30000);
  ASSERT_TRUE(records) << "A's 'Drop' window took nothing";
  EXPECT_EQ(s.a.lines()[*records].rfind("record \"dbase_1:Customers\"", 0), 0u);

  XRaiseWindow(server_.dpy(), windowOf("'Drop' Container", s.b.pid()));
  server_.sync();
  pause(300);
  dragByKeys(XK_Return);
  ASSERT_TRUE(s.b.waitLine("end", 0, 30000)) << "B saw no conversation end";
  std::vector<std::string> bRecords = block(s.b.lines(), "record ");
  ASSERT_EQ(bRecords.size(), 2u);
  EXPECT_EQ(bRecords[0].rfind("record \"dbase_1:Customers\"", 0), 0u);
  EXPECT_EQ(readFile(s.bDir.path() + "/TEMP.0"), pmtest::kCustomersLines);

  dragByKeys(XK_Escape);
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        const std::string err = readFile(s.aDir.path() + "/stderr.txt");
        return err.find("[drag] pm: cancelled") != std::string::npos;
      },
      20000));
  EXPECT_FALSE(dragViewShown()) << "the drag view stayed on the screen";

  close(s.a);
  close(s.b);
  expectClean(s.a, s.aDir, "A");
  expectClean(s.b, s.bDir, "B");
  EXPECT_EQ(block(s.b.lines(), "record ").size(), 2u) << "B took another record";
  EXPECT_TRUE(std::filesystem::is_empty(s.runtime));
}

// Another process of the user that connects to B's socket, pings it in bursts (as
// fast as B serves them) and never reads, with a small receive buffer; cut off, it
// comes back at once.
class Flood {
 public:
  explicit Flood(const std::filesystem::path& socket) {
    std::vector<uint8_t> frame = pm::drag::wire::encode(pm::drag::wire::make::ping(1));
    std::vector<uint8_t> burst;
    for (int i = 0; i < 256; ++i) burst.insert(burst.end(), frame.begin(), frame.end());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    pid_ = fork();
    if (pid_ != 0) return;
    // Only system calls from here on: the test's other threads are not copied.
    for (;;) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      int small = 1024;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        while (send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) > 0) usleep(500);
      ::close(fd);
      usleep(1000);
    }
  }
  ~Flood() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// While another process floods B's socket with pings and never reads the answers, a
// drag from A onto B still completes: B never waits for a socket, and cuts the
// flooder off. With a peer timeout of 30 s, one wait for the flooder's socket would
// hold the drag far beyond the bound.
TEST_F(TwoProgramsTest, APeerThatNeverReadsDoesNotHoldUpADrag) {
  Scene s;
  s.timeoutMs = 30000;
  s.aDir.write("dbase_1.db", pmtest::kShopDbWithParts);
  startBoth(s, sourceScript({"dbase_1:Customers"}, 60000),
            targetScript(60000, std::string("cnrtitle ") + kDropInScript + "\n"));
  std::filesystem::path bSocket;
  std::string ofB = "pm-drag-" + std::to_string(s.b.pid()) + "-";
  for (const auto& e : std::filesystem::directory_iterator(s.runtime))
    if (e.path().filename().string().rfind(ofB, 0) == 0) bSocket = e.path();
  ASSERT_FALSE(bSocket.empty()) << "B's socket";
  std::vector<Point> at = points(s.a, 1);
  ASSERT_EQ(at.size(), 1u);
  {
    Flood flood(bSocket);
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          return readFile(s.bDir.path() + "/stderr.txt")
                     .find("is cut off: the peer does not read") != std::string::npos;
        },
        20000))
        << "the flooder never got through";
    dragWithMouse(at, kDropCentre);
    // B's script runs at idle moments, which the flood leaves none of: the end of
    // the conversation is B letting go of A's record.
    EXPECT_TRUE(pmtest::waitFor(
        [&] {
          return readFile(s.bDir.path() + "/stderr.txt").find(": RenderComplete") !=
                 std::string::npos;
        },
        20000))
        << "the drop did not complete";
    EXPECT_EQ(readFile(s.bDir.path() + "/TEMP.0"), pmtest::kCustomersLines);
  }
  EXPECT_TRUE(s.b.waitLine("cnrtitle ", 0, 20000));
  closeBoth(s);
}

// What a process holds: its resident memory in KB and its open descriptors.
std::pair<long, long> holdings(pid_t pid) {
  long rss = -1, fds = 0;
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++fds;
  return {rss, fds};
}

// Whether the programs are built with AddressSanitizer, whose quarantine holds on to
// freed memory: their resident memory says nothing about leaks then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// B's socket, the leaf of the program `pid`, in the runtime directory.
std::filesystem::path socketOf(const std::filesystem::path& runtime, pid_t pid) {
  std::string prefix = "pm-drag-" + std::to_string(pid) + "-";
  for (const auto& e : std::filesystem::directory_iterator(runtime))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path();
  return {};
}

// Twenty thousand connections to a running copy, each one ping answered and closed:
// each link is freed when it ends, so the copy's memory and descriptors stay where
// they were after the first two thousand.
TEST_F(TwoProgramsTest, ConnectionsThatComeAndGoLeaveNothingBehind) {
  Scene s;
  s.trace = false;
  ASSERT_TRUE(
      s.b.start(binary_, s.bDir.path(), server_.displayName(), stayOpen(kDragInScript), s.env()));
  ASSERT_TRUE(pmtest::waitFor([&] { return windowOf(kDropTitle, s.b.pid()) != 0; }, 20000));
  std::filesystem::path socket = socketOf(s.runtime, s.b.pid());
  ASSERT_FALSE(socket.empty());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  std::vector<uint8_t> ping = pm::drag::wire::encode(pm::drag::wire::make::ping(1));
  std::pair<long, long> early;
  for (int i = 0; i < 20000; ++i) {
    pm::drag::link::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
    ASSERT_EQ(send(fd.get(), ping.data(), ping.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(ping.size()));
    pollfd p{fd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "no answer to ping " << i;
    uint8_t answer[64];
    ASSERT_GT(recv(fd.get(), answer, sizeof answer, 0), 0) << i;
    if (i == 1999) early = holdings(s.b.pid());
  }
  // The copy has seen the last close once its descriptors are back.
  EXPECT_TRUE(pmtest::waitFor([&] { return holdings(s.b.pid()).second <= early.second; }, 20000));
  auto late = holdings(s.b.pid());
  std::cout << "after 2,000 links: " << early.first << " KB, after 20,000: " << late.first
            << " KB\n";
  // Without freeing, the last 18,000 links held about 16 MB.
  if (!kSanitized) {
    EXPECT_LT(late.first, early.first + 4096) << "resident memory grew";
  }
  close(s.b);
  expectClean(s.b, s.bDir, "B");
}

// A soak: A's table dragged with the real pointer onto B's window again and again
// (PM_SOAK_DROPS times, 20 unless told). A's resident memory, both programs'
// descriptors and the files in the runtime directory are printed after the first
// drop, the hundredth and the last; the runtime directory holds the two sockets only
// once a drop is over. B keeps every record dropped on it and has 1,000 names for
// its files, so a fresh B takes over every 900 drops (PM_SOAK_PER_TARGET).
TEST_F(TwoProgramsTest, ManyDropsLeaveMemoryDescriptorsAndFilesFlat) {
  const char* asked = std::getenv("PM_SOAK_DROPS");
  const int drops = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 20;
  const int kPerTarget = std::getenv("PM_SOAK_PER_TARGET")
                             ? std::max(1, std::atoi(std::getenv("PM_SOAK_PER_TARGET")))
                             : 900;
  Scene s;
  s.trace = false;
  s.aDir.write("dbase_1.db", pmtest::kShopDbWithParts);
  auto counting = [](const char* window, int n) {
    std::string script;
    for (int i = 1; i <= n; ++i)
      script += "waitconversations " + std::to_string(i) + " 600000\ncnrtitle " + window + "\n";
    return script;
  };
  std::string scriptA = std::string("where ") + kDragInScript + " \"dbase_1:Customers\"\n" +
                        counting(kDragInScript, drops) + stayOpen(kDropInScript);
  auto scriptB = [&](int n) { return counting(kDropInScript, n) + stayOpen(kDragInScript); };
  startBoth(s, scriptA, scriptB(std::min(drops, kPerTarget)));
  std::vector<Point> at = points(s.a, 1);
  ASSERT_EQ(at.size(), 1u);
  server_.click(at[0].x, at[0].y);
  pause(600);

  auto runtimeFiles = [&] {
    long n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.runtime)) ++n;
    return n;
  };
  auto report = [&](int drop) {
    auto [rssA, fdsA] = holdings(s.a.pid());
    auto [rssB, fdsB] = holdings(s.b.pid());
    std::cout << "soak: after drop " << drop << ": A " << rssA << " KB resident, " << fdsA
              << " descriptors; B " << fdsB << " descriptors (" << rssB << " KB); "
              << runtimeFiles() << " files in the runtime directory\n"
              << std::flush;
    return fdsA;
  };
  long firstFds = 0;
  size_t seenA = 0, seenB = 0;
  for (int drop = 1; drop <= drops; ++drop) {
    if (drop > 1 && (drop - 1) % kPerTarget == 0) {
      close(s.b);
      expectClean(s.b, s.bDir, "B");
      ASSERT_TRUE(s.b.start(binary_, s.bDir.path(), server_.displayName(),
                            scriptB(std::min(drops - drop + 1, kPerTarget)), s.env()));
      ASSERT_TRUE(pmtest::waitFor(
          [&] { return windowOf(kDragTitle, s.b.pid()) && windowOf(kDropTitle, s.b.pid()); },
          20000));
      // The new B shows its windows over A's: A's 'Drag' window comes back on top.
      raise(s.a, kDragTitle, at[0]);
      raise(s.b, kDropTitle, kDropCentre);
      seenB = 0;
    }
    pmtest::dragWithMouse(server_, at[0], kDropCentre, 50);
    auto a = s.a.waitLine("cnrtitle ", seenA, 60000);
    auto b = s.b.waitLine("cnrtitle ", seenB, 60000);
    ASSERT_TRUE(a && b) << "drop " << drop << " did not end on both sides";
    seenA = *a + 1;
    seenB = *b + 1;
    if (drop == 1) firstFds = report(drop);
    if (drop == 100 || drop == drops) {
      long fds = report(drop);
      EXPECT_LE(fds, firstFds + 2) << "A's descriptors grew";
      EXPECT_EQ(runtimeFiles(), 2) << "files beyond the two sockets";
    }
  }
  closeBoth(s);
}

// Not a test: the measurement of bench/run.py's two-copies scenario, which sets
// PM_BENCH_DB (the database), PM_BENCH_COPIES (1: the table dropped inside one copy,
// 2: from one copy onto another) and optionally PM_BENCH_PROGRAM (another build). The
// table "Big" is dragged with the real pointer; the time from the release until the
// target shows its record is printed as "bench: drop SECONDS s, ...".
TEST_F(TwoProgramsTest, BenchOneTableDroppedWithTheRealPointer) {
  const char* db = std::getenv("PM_BENCH_DB");
  if (!db) GTEST_SKIP() << "run by bench/run.py (PM_BENCH_DB names the database)";
  const char* copies = std::getenv("PM_BENCH_COPIES");
  const bool two = copies && std::string(copies) == "2";
  if (const char* program = std::getenv("PM_BENCH_PROGRAM")) binary_ = program;
  Scene s;
  s.trace = false;
  s.timeoutMs = 30000;
  std::error_code ec;
  std::filesystem::create_hard_link(db, s.aDir.path() + "/dbase_1.db", ec);
  if (ec) std::filesystem::copy_file(db, s.aDir.path() + "/dbase_1.db");
  const std::string label = "dbase_1:Big";
  const std::string shown =
      std::string("waitrecords ") + kDropInScript + " 1 3600000\ncnrtitle " + kDropInScript + "\n";
  Program* target = &s.a;
  if (two) {
    startBoth(s, sourceScript({label}, 0), shown + stayOpen(kDragInScript));
    target = &s.b;
  } else {
    ASSERT_TRUE(s.a.start(binary_, s.aDir.path(), server_.displayName(),
                          std::string("where ") + kDragInScript + " \"" + label + "\"\n" + shown +
                              stayOpen(kDragInScript),
                          s.env()));
  }
  std::vector<Point> at = points(s.a, 1);
  ASSERT_EQ(at.size(), 1u);
  server_.click(at[0].x, at[0].y);
  pause(600);
  std::chrono::steady_clock::time_point released;
  pmtest::dragWithMouse(server_, at[0], kDropCentre, 300,
                        [&] { released = std::chrono::steady_clock::now(); });
  ASSERT_TRUE(target->waitLine("cnrtitle ", 0, 3600000));
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
  pmtest::printBench("drop", seconds, s.a.pid());
  if (two) {
    closeBoth(s);
  } else {
    close(s.a);
    expectClean(s.a, s.aDir, "A");
  }
}

// A table large enough that rendering it takes a while.
std::string bigDatabase() {
  std::string db = "TABLEKEY=>Big\n";
  std::string line(60, 'x');
  line += '\n';
  db.reserve(2'000'000 * line.size() + 64);
  for (int i = 0; i < 2'000'000; ++i) db += line;
  db += "TABLEKEY=>end_of_database\n";
  return db;
}

// Waits until A renders: its scratch file in the runtime directory has bytes.
bool sourceRendering(const std::filesystem::path& runtime) {
  return pmtest::waitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(runtime, ec))
          if (e.path().filename().string().rfind("pm-render-", 0) == 0 &&
              std::filesystem::file_size(e.path(), ec) > 0)
            return true;
        return false;
      },
      30000);
}

TEST_F(TwoProgramsTest, TheSourceKilledWhileItRendersLeavesTheTargetClean) {
  Scene s;
  s.aDir.write("dbase_1.db", bigDatabase());
  startBoth(s, sourceScript({"dbase_1:Big"}, 0), targetScript(60000));
  std::vector<Point> at = points(s.a, 1);
  ASSERT_EQ(at.size(), 1u);
  dragWithMouse(at, kDropCentre);
  ASSERT_TRUE(sourceRendering(s.runtime));
  pid_t aPid = s.a.pid();
  s.a.signal(SIGKILL);
  EXPECT_TRUE(s.a.wait(10000));

  // B ends the item as failed: no record, its empty or partial file gone.
  ASSERT_TRUE(s.b.waitLine("end", 0, 10000)) << "B did not end its conversation";
  EXPECT_EQ(block(s.b.lines(), "record ").size(), 0u);
  EXPECT_TRUE(tempFiles(s.bDir).empty());
  close(s.b);
  expectClean(s.b, s.bDir, "B");

  // A could not remove its socket and the name it rendered to; the next run does.
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(s.runtime))
      names.push_back(e.path().filename().string());
    return names;
  };
  std::string killed = "pm-drag-" + std::to_string(aPid) + "-";
  auto ofA = [&](const std::string& n) { return n.rfind(killed, 0) == 0; };
  auto rendering = [](const std::string& n) { return n.rfind("pm-render-", 0) == 0; };
  auto names = leftovers();
  ASSERT_EQ(std::count_if(names.begin(), names.end(), ofA), 1)
      << "A's socket is not there: " << ::testing::PrintToString(names);
  ASSERT_EQ(std::count_if(names.begin(), names.end(), rendering), 1);
  Program next;
  ASSERT_TRUE(
      next.start(binary_, s.aDir.path(), server_.displayName(), stayOpen(kDragInScript), s.env()));
  EXPECT_TRUE(pmtest::waitFor(
      [&] {
        auto now = leftovers();
        return std::none_of(now.begin(), now.end(), ofA) &&
               std::none_of(now.begin(), now.end(), rendering);
      },
      20000))
      << "the killed run's socket or render file stayed";
  ASSERT_TRUE(pmtest::waitFor(
      [&] { return windowOf(kDragTitle, next.pid()) && windowOf(kDropTitle, next.pid()); }, 20000));
  close(next);
  expectClean(next, s.aDir, "the next run");
  EXPECT_TRUE(std::filesystem::is_empty(s.runtime));
}

TEST_F(TwoProgramsTest, TheTargetKilledOrStoppedWhileTheSourceRendersLeavesTheSourceClean) {
  for (int sig : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(sig == SIGKILL ? "killed" : "stopped");
    Scene s;
    s.aDir.write("dbase_1.db", bigDatabase());
    startBoth(s, sourceScript({"dbase_1:Big"}, 60000), targetScript(0));
    std::vector<Point> at = points(s.a, 1);
    ASSERT_EQ(at.size(), 1u);
    dragWithMouse(at, kDropCentre);
    ASSERT_TRUE(sourceRendering(s.runtime));
    s.b.signal(sig);

    // A ends the item within the timeout and keeps nothing of it.
    ASSERT_TRUE(s.a.waitLine("end", 0, 30000)) << "A did not end its conversation";
    for (const std::string& l : block(s.a.lines(), "record "))
      EXPECT_EQ(l.find(" source"), std::string::npos) << l;
    close(s.a);
    expectClean(s.a, s.aDir, "A");
    for (const auto& e : std::filesystem::directory_iterator(s.runtime))
      EXPECT_NE(e.path().filename().string().rfind("pm-render-", 0), 0u) << e.path();
    s.b.signal(SIGKILL);
    s.b.wait(10000);
    if (HasFailure()) return;
  }
}

}  // namespace
