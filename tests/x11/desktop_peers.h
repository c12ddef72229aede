// What the tests of the program among other programs on a desktop share: a real
// program of the desktop (a file manager, a text editor) started with a home of its
// own, and the fixture that runs the program under a private X server and tells
// where its records are, also under a window manager.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"
#include "xserver.h"

extern char** environ;

namespace pmtest {

// Another program of the desktop, with a home of its own (`home`, made with a private
// runtime folder), killed with the object.
class DesktopProgram {
 public:
  ~DesktopProgram() { stop(); }

  // Runs `argv` (argv[0] an absolute path; `wrapper` goes before it, e.g. unshare)
  // on `display`, its output into HOME/NAME.log. False, with `why`, when it is not
  // installed or cannot start.
  bool start(const std::vector<std::string>& argv, const std::string& display,
             const std::string& home, std::string* why,
             const std::vector<std::string>& wrapper = {}) {
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) {
      *why = (argv.empty() ? std::string("nothing") : argv[0]) + " is not installed";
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
    env.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = wrapper;
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (auto& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string log = home + "/" + std::filesystem::path(argv[0]).filename().string() + ".log";
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      pid_ = 0;
      *why = "cannot start " + argv[0];
    }
    return rc == 0;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// A real file manager showing one folder.
class FileManager : public DesktopProgram {
 public:
  bool start(const std::string& program, const std::string& display, const std::string& home,
             const std::string& folder, std::string* why) {
    return DesktopProgram::start({"/usr/bin/" + program, "-n", folder}, display, home, why);
  }
};

class DesktopPeerFixture : public ProgramFixture {
 protected:
  DesktopPeerFixture() : ProgramFixture(kShopDb) {}

  // Starts the program with PM_LEAKS=1; its script tells where the tables are and
  // then waits until the test closes its windows.
  // `settle`: under a window manager the records' places are right only once the
  // program has seen the manager's frame around its window, which it does not tell.
  // The script then tells its window's place along with the records' a few times
  // over, and the points taken are those of the first round in which that place is
  // the one the X server has for the framed window.
  void startProgram(const std::string& more = "", bool settle = false,
                    std::vector<std::string> env = {}) {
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
    env.insert(env.end(), {"PM_LEAKS=1", "PM_TRACE=drag,input,x11"});
    ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script, env));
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

  // Waits for the other program's window (titled one of `titles`), starts the
  // program (with `more` in its script) and puts the other window into the half of
  // the screen the program leaves free (a window manager places windows where it
  // likes). Its client rectangle goes into `r`.
  void showBeside(const std::vector<std::string>& titles, const std::string& more, bool managed,
                  XServer::Rect& r) {
    std::vector<Window> shown;
    ASSERT_TRUE(waitFor(
        [&] {
          for (const std::string& t : titles)
            if (!(shown = server_.topLevelsNamed(t)).empty()) return true;
          return false;
        },
        20000))
        << titles[0] << ": no window";
    ASSERT_NO_FATAL_FAILURE(startProgram(more, managed));
    std::vector<Window> ours;
    ASSERT_TRUE(
        waitFor([&] { return !(ours = server_.topLevelsNamed(kDragTitle)).empty(); }, 5000));
    bool programAbove = server_.outerRect(ours[0]).y >= 384;  // platform y: origin lower left
    XMoveResizeWindow(server_.dpy(), shown[0], 40, programAbove ? 420 : 20, 900, 320);
    ASSERT_TRUE(waitFor(
        [&] {
          r = server_.clientRect(shown[0]);
          return r.cx == 900 && r.cy == 320;
        },
        5000));
    pause(1000);  // the other program has filled its window
  }

  // The records' points from the first round of the script in which the program had
  // its 'Drag' window where the X server has it once the window manager framed it.
  void waitPlacedPoints() {
    std::vector<Window> ours;
    ASSERT_TRUE(waitFor(
        [&] {
          ours = server_.topLevelsNamed(kDragTitle);
          return !ours.empty() && !server_.property(ours[0], "_NET_FRAME_EXTENTS").empty();
        },
        20000))
        << "the window manager did not frame the program's window";
    const std::string head = std::string("window \"") + kDragTitle + "\" ";
    std::string seen;
    ASSERT_TRUE(waitFor(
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
    return traceLines(
        "[drag]", {"not taken by another program's window",
                   "another program's window named no file", "saved for another program's window"});
  }

  // How many lines of the program's trace have `channel` and one of `texts`.
  long traceLines(const std::string& channel, std::initializer_list<const char*> texts) const {
    std::istringstream in(readFile(dir_.path() + "/stderr.txt"));
    long n = 0;
    for (std::string l; std::getline(in, l);) {
      bool any = false;
      for (const char* t : texts) any = any || l.find(t) != std::string::npos;
      n += l.find(channel) != std::string::npos && any;
    }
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

}  // namespace pmtest
