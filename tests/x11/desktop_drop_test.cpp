// What other programs drop on the program's 'Drop' window, on a private Xvfb: text
// and files from a stand-in source (xdnd_peer.h), which also plays the toolkits
// whose drag icon lies under the pointer, and text from a real GTK 3 text view
// dragged with the real pointer. What arrives is a record whose file holds exactly
// what was dropped; what cannot be copied is refused while dragging or told in one
// message box, and leaves no record.
// gtest first: Xlib's macros (None) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"
#include "xdnd_peer.h"
#include "xserver.h"

extern char** environ;

namespace {

using pmtest::kDropTitle;
using pmtest::readFile;
using pmtest::XdndSource;
using pmtest::XServer;

const std::vector<std::string> kTextTypes = {"text/plain;charset=utf-8", "UTF8_STRING",
                                             "text/plain", "TEXT"};

class DesktopDropTest : public pmtest::ProgramFixture {
 protected:
  DesktopDropTest() : ProgramFixture(pmtest::kShopDb) {}

  // Starts the program (its script `script`, then a wait for the test to close its
  // windows) and finds its 'Drop' window.
  void startProgram(const std::string& script, const std::vector<std::string>& launcher = {}) {
    ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(),
                               script + "waitrecords \"" + kDropTitle + "\" 99 120000\n",
                               {"PM_LEAKS=1", "PM_TRACE=drag,x11"}, launcher));
    ASSERT_TRUE(pmtest::waitFor(
        [&] { return !(drops_ = server_.topLevelsNamed(kDropTitle)).empty(); }, 20000));
    XServer::Rect d = server_.outerRect(drops_[0]);
    x_ = static_cast<int>(d.x + d.cx / 2);
    y_ = static_cast<int>(server_.cy() - 1 - (d.y + d.cy / 2));
  }

  void endProgram() {
    for (const char* title : {pmtest::kDragTitle, kDropTitle})
      for (Window w : server_.topLevelsNamed(title)) server_.requestClose(w);
    auto status = program_.wait(20000);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readFile(dir_.path() + "/stderr.txt").find("still alive"), std::string::npos);
  }

  long traced(const std::string& what) const {
    std::istringstream in(readFile(dir_.path() + "/stderr.txt"));
    long n = 0;
    for (std::string l; std::getline(in, l);) n += l.find(what) != std::string::npos;
    return n;
  }

  std::vector<std::string> transcriptWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : program_.lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  // The bytes of every temporary file the program holds in `folder`.
  static std::vector<std::string> tempContents(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("TEMP.", 0) == 0) out.push_back(readFile(e.path()));
    return out;
  }

  pmtest::Program program_;
  std::vector<Window> drops_;
  int x_ = 0, y_ = 0;  // the middle of 'Drop', X coordinates
};

// One program, one drag from a stand-in source a case, each waiting until the last
// drop's conversation has ended. What is dropped arrives with its bytes; what cannot
// be taken is refused while it is over the window, or, when it changes after the
// check, told in the one message box of its drop.
TEST_F(DesktopDropTest, TextAndFilesFromAnotherProgramArriveOrAreRefusedOrTold) {
  const std::string base = dir_.path() + "/files";
  std::filesystem::create_directories(base);
  std::ofstream(base + "/a.txt") << "alpha\n";
  std::ofstream(base + "/b.txt") << "beta\n";
  std::ofstream(base + "/d.txt") << "delta\n";
  std::ofstream(base + "/cut.txt") << std::string(3 << 20, 'c');
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &vfs), 0);
  const std::string huge = base + "/huge.txt";  // sparse: takes no room itself
  std::ofstream(huge).close();
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(vfs.f_bavail * vfs.f_frsize + (1LL << 30))),
            0);
  std::string lines;
  for (int i = 1; i <= 20000; ++i) {
    char l[16];
    std::snprintf(l, sizeof l, "line %04d\n", i % 10000);
    lines += l;
  }
  const std::string letter = "Dear Jones,\nyour chairs / 3 are ready.\n";
  auto uri = [&](const std::string& name) { return "file://" + base + "/" + name + "\r\n"; };
  auto files = [&](const std::string& name, XdndSource::Icon icon = XdndSource::Icon::Plain) {
    XdndSource::Offer o;
    o.data = uri(name);
    o.icon = icon;
    return o;
  };
  auto text = [&](const std::string& t, std::size_t part = 0) {
    XdndSource::Offer o;
    o.types = kTextTypes;
    o.data = t;
    o.incrPart = part;
    return o;
  };
  XdndSource::Offer cut = files("cut.txt");
  cut.beforeDrop = [&] { ASSERT_EQ(truncate((base + "/cut.txt").c_str(), 1 << 20), 0); };
  XdndSource::Offer filesAndText = files("d.txt");
  filesAndText.types = {"text/uri-list", "text/plain"};
  struct Case {
    const char* what;
    XdndSource::Offer offer;
    bool accepted;
    std::string record;  // its label; empty: none
    std::string bytes;   // what its file holds
  };
  const std::vector<Case> cases = {
      {"text in one piece", text(letter), true, "text:Dear Jones, your chairs _ 3 are ready.",
       letter},
      {"text in parts (INCR)", text(lines, 64 * 1024), true,
       "text:line 0001 line 0002 line 0003 line 0004 line 0005 line 0006 line 0007 line 0008 "
       "line 0009 line",
       lines},
      {"a file under a drag icon of no type", files("a.txt", XdndSource::Icon::Untyped), true,
       "files:a.txt", "alpha\n"},
      {"a file under a drag icon of two types", files("b.txt", XdndSource::Icon::TwoTypes), true,
       "files:b.txt", "beta\n"},
      {"files and text: the files", filesAndText, true, "files:d.txt", "delta\n"},
      {"a file of the kernel's",
       [] {
         XdndSource::Offer o;
         o.data = "file:///proc/self/pagemap\r\n";
         return o;
       }(),
       false, "", ""},
      {"a file larger than the free space", files("huge.txt"), false, "", ""},
      {"a file cut short before it is copied", cut, true, "", ""},
  };
  long records = 0;
  for (const Case& c : cases) records += !c.record.empty();
  const std::string drop = std::string("\"") + kDropTitle + "\"";
  ASSERT_NO_FATAL_FAILURE(startProgram("waitrecords " + drop + " " + std::to_string(records) +
                                       " 120000\nrecords " + drop + "\n" + "open " + drop + " \"" +
                                       cases[0].record + "\"\nwaitwindow \"" + cases[0].record +
                                       "\" 30000\nitems \"" + cases[0].record + "\"\n"));

  long ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XdndSource source(server_.displayName());
    XdndSource::Outcome o = source.drag(drops_[0], x_, y_, c.offer, true, 15000);
    EXPECT_TRUE(o.answered);
    EXPECT_EQ(o.accepted, c.accepted);
    EXPECT_EQ(o.finished && o.finishedAccepted, c.accepted);
    if (!c.accepted) continue;
    ++ended;
    EXPECT_TRUE(pmtest::waitFor(
        [&] { return traced("the drop from another program has ended") == ended; }, 15000));
  }
  auto items = program_.waitLine("end", 0, 30000);
  ASSERT_TRUE(items && program_.waitLine("end", *items + 1, 30000)) << "no viewer";

  std::vector<std::string> want, temps = tempContents(dir_.path());
  for (const Case& c : cases) {
    if (c.record.empty()) continue;
    want.push_back("record \"" + c.record + "\"");
    EXPECT_NE(std::find(temps.begin(), temps.end(), c.bytes), temps.end())
        << c.what << ": no file holds what was dropped";
  }
  std::vector<std::string> got = transcriptWith("record ");
  for (std::string& r : got) r = r.substr(0, r.rfind('"') + 1);  // without its states
  EXPECT_EQ(got, want);
  // The cut file's report is a message box of its own, which may come after the drop
  // has ended.
  EXPECT_TRUE(program_.waitLine("msgbox ", 0, 30000));
  EXPECT_EQ(
      transcriptWith("item "),
      (std::vector<std::string>{"item \"Dear Jones,\"", "item \"your chairs / 3 are ready.\""}));
  EXPECT_EQ(
      transcriptWith("msgbox "),
      (std::vector<std::string>{std::string("msgbox \"") + kDropTitle + "\" \"The file " + base +
                                "/cut.txt was not copied. It changed while it was "
                                "being copied.\""}));
  EXPECT_EQ(temps.size(), want.size());
  EXPECT_GT(traced("XdndPosition from"), 0);
  EXPECT_GT(traced("answer XdndStatus to"), 0);
  EXPECT_GT(traced("another program's drag at"), 0);
  endProgram();
}

// A disk that fills up between the check and the copy: the copy fails with the
// program's own words for it, in one message box, and leaves no file. The program
// runs in a small tmpfs of its own (a mount namespace of its own; as root only).
TEST_F(DesktopDropTest, AFullDiskIsToldInOneMessageBox) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare";
  const std::string file = dir_.path() + "/ten.txt";
  std::ofstream(file) << std::string(10 << 20, 't');
  std::filesystem::create_directories(dir_.path() + "/disk");
  ASSERT_NO_FATAL_FAILURE(
      startProgram("", {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                        "mount -t tmpfs -o size=40m tmpfs disk && cd disk && exec \"$@\"", "sh"}));
  const std::string disk =
      "/proc/" + std::to_string(program_.pid()) + "/root" + dir_.path() + "/disk";
  XdndSource::Offer o;
  o.data = "file://" + file + "\r\n";
  o.beforeDrop = [&] {
    std::ofstream fill(disk + "/fill");
    fill << std::string(40 << 20, 'f');
  };
  XdndSource source(server_.displayName());
  XdndSource::Outcome out = source.drag(drops_[0], x_, y_, o, true, 15000);
  EXPECT_TRUE(out.accepted) << "the file did not fit at first";
  EXPECT_TRUE(pmtest::waitFor(
      [&] { return traced("the drop from another program has ended") == 1; }, 15000));
  ASSERT_TRUE(program_.waitLine("msgbox ", 0, 15000));
  EXPECT_EQ(transcriptWith("msgbox "),
            (std::vector<std::string>{std::string("msgbox \"") + kDropTitle + "\" \"The file " +
                                      file + " was not copied. Out of disk space!\""}));
  EXPECT_TRUE(tempContents(disk).empty());
  endProgram();
}

// Text dragged with the real pointer out of a GTK 3 text view (its drag icon typed
// as toolkits type it) becomes a record whose viewer lists the text's lines.
TEST_F(DesktopDropTest, TextFromAGtkTextViewBecomesARecord) {
#ifndef PM_TEST_PEERS
  GTEST_SKIP() << "the peers' scripts are not known";
#else
  if (std::system("/usr/bin/python3 -c 'import gi; gi.require_version(\"Gtk\", \"3.0\"); "
                  "from gi.repository import Gtk' 2>/dev/null") != 0)
    GTEST_SKIP() << "GTK 3 for Python is not installed (python3-gi, gir1.2-gtk-3.0)";
  const std::string label = "text:Miller ordered 3 chairs Jones pays in Paris";
  ASSERT_NO_FATAL_FAILURE(startProgram(
      std::string("waitrecords \"") + kDropTitle + "\" 1 60000\nopen \"" + kDropTitle + "\" \"" +
      label + "\"\nwaitwindow \"" + label + "\" 30000\nitems \"" + label + "\"\n"));
  const std::string out = dir_.path() + "/gtk.txt";
  std::string script = std::string(PM_TEST_PEERS) + "/gtk_text_source.py";
  std::string python = "/usr/bin/python3", x = "100", y = "50",
              text = "Miller ordered 3 chairs\nJones pays in Paris\n";
  std::vector<std::string> env = {"DISPLAY=" + server_.displayName(), "HOME=" + dir_.path(),
                                  "NO_AT_BRIDGE=1", "GDK_BACKEND=x11", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp,
      argv = {python.data(), script.data(), x.data(), y.data(), text.data(), nullptr};
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t gtk = 0;
  ASSERT_EQ(posix_spawn(&gtk, python.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{gtk};
  ASSERT_TRUE(
      pmtest::waitFor([&] { return readFile(out).find("ready") != std::string::npos; }, 20000))
      << readFile(out);
  // On the selected first line; the middle of 'Drop'. Both in platform coordinates.
  pmtest::Point from{130, server_.cy() - 1 - 58}, to{x_, server_.cy() - 1 - y_};
  pmtest::dragWithMouse(server_, from, to, 300);
  auto first = program_.waitLine("item ", 0, 30000);
  ASSERT_TRUE(first) << "no viewer of the dropped text";
  ASSERT_TRUE(program_.waitLine("end", *first, 10000));
  EXPECT_EQ(transcriptWith("item "), (std::vector<std::string>{"item \"Miller ordered 3 chairs\"",
                                                               "item \"Jones pays in Paris\""}));
  EXPECT_TRUE(transcriptWith("msgbox ").empty());
  endProgram();
#endif
}

}  // namespace
