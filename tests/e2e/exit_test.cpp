// How the built program ends, and what it leaves on disk: the temporary files it
// made go, the user's files of the same names stay, another copy's live files stay,
// and a killed run's leftovers go with the next run's exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include "tests/support/shop_db.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorlante-exit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    pmtest::writeShopDb(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // Starts the program in the fixture directory under `script`, its transcript in
  // `name`.transcript; headless unless `headless` is false, which leaves it no
  // display at all.
  pid_t Spawn(const std::string& name, const std::string& script, bool headless = true) {
    Write(name + ".script", script);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      if (headless)
        setenv("PM_DISPLAY", "headless", 1);
      else
        unsetenv("PM_DISPLAY");
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      setenv("PM_SCRIPT", (name + ".script").c_str(), 1);
      setenv("PM_TRANSCRIPT", (name + ".transcript").c_str(), 1);
      unsetenv("PM_TRACE");
      execl(VORLANTE_PROGRAM, "vorlante", (char*)nullptr);
      _exit(127);
    }
    return pid;
  }
  // The exit status; -signal when it was killed.
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  int Run(const std::string& name, const std::string& script, bool headless = true) {
    return Wait(Spawn(name, script, headless));
  }
  // Waits until the file holds `content`.
  bool WaitForContent(const std::string& name, const std::string& content) {
    for (int i = 0; i < 1000; i++) {
      if (Slurp(dir_ / name) == content) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Exists(const std::string& name) const {
    return fs::symlink_status(dir_ / name).type() != fs::file_type::not_found;
  }
  // Whether files here can carry extended attributes of the user's name space.
  bool XattrsSupported() {
    Write("probe", "");
    bool ok = setxattr((dir_ / "probe").c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(dir_ / "probe");
    return ok;
  }

  fs::path dir_;
};

const char kDropOrders[] =
    "drag \"'Drag' Container\" \"dbase_1:Orders\" \"'Drop' Container\"\n"
    "waitrecords \"'Drop' Container\" 1 5000\n";

// The user's files with the program's names (a file, another, a link) survive the
// exit of a run that dropped a table and of one that could not start.
TEST_F(ExitTest, UsersFilesSurviveEveryExit) {
  for (bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "a run with a drop" : "a start without a display");
    Write("TEMP.0", "the user's 0\n");
    Write("TEMP.7", "the user's 7\n");
    fs::create_symlink("TEMP.7", dir_ / "TEMP.2");

    EXPECT_EQ(Run("run", kDropOrders, starts), starts ? 0 : 1);
    if (starts) {
      EXPECT_EQ(Slurp(dir_ / "run.transcript"), "");
    }

    EXPECT_EQ(Slurp(dir_ / "TEMP.0"), "the user's 0\n");
    EXPECT_EQ(Slurp(dir_ / "TEMP.7"), "the user's 7\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "TEMP.2"));
    EXPECT_FALSE(Exists("TEMP.1")) << "the drop's own file is gone";
    for (const char* name : {"TEMP.0", "TEMP.7", "TEMP.2"}) fs::remove(dir_ / name);
  }
}

// Two copies in one directory: the one that exits first leaves the other's file.
// The other is then killed, which leaves its file behind; the next run's exit
// removes that leftover, which it can tell from its mark as a finished run's.
TEST_F(ExitTest, AnotherCopysFilesStayAKilledRunsGo) {
  pid_t other = Spawn("other", std::string(kDropOrders) + "waitwindow \"never\" 86400000\n");
  ASSERT_TRUE(WaitForContent("TEMP.0", "Miller 3 chairs\n"));

  EXPECT_EQ(Run("first",
                "drag \"'Drag' Container\" \"dbase_1:Customers\" \"'Drop' Container\"\n"
                "waitrecords \"'Drop' Container\" 1 5000\n"),
            0);
  EXPECT_EQ(Slurp(dir_ / "first.transcript"), "");
  EXPECT_EQ(Slurp(dir_ / "TEMP.0"), "Miller 3 chairs\n") << "the other copy's file stays";
  EXPECT_FALSE(Exists("TEMP.1")) << "the first copy's own file is gone";

  kill(other, SIGKILL);
  EXPECT_EQ(Wait(other), -SIGKILL);
  ASSERT_TRUE(Exists("TEMP.0"));

  Write("TEMP.5", "the user's\n");
  EXPECT_EQ(Run("next", ""), 0);
  if (XattrsSupported())
    EXPECT_FALSE(Exists("TEMP.0")) << "the killed run's leftover is gone";
  else
    EXPECT_TRUE(Exists("TEMP.0")) << "without marks a leftover is never deleted";
  EXPECT_EQ(Slurp(dir_ / "TEMP.5"), "the user's\n");
}

}  // namespace
