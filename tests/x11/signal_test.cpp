// The system asks the running program to end: SIGTERM, SIGINT or SIGHUP end it as
// if the user had closed both windows (exit code 0, nothing on standard error, no
// temporary file left), whether it was idle, in the modal loop of a drag or of a
// report, or writing a large table into a file; on the X11 back end and headless.
// And a file size limit (prlimit --fsize) makes the rendering's write fail with the
// program's own report instead of killing it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "pm/draw/theme.h"
#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "tests/support/shop_db.h"
#include "xserver.h"

namespace {

using pmtest::FixtureDir;
using pmtest::Program;
using pmtest::readFile;
using pmtest::rgb;
using pmtest::showProgramOutput;
using pmtest::tempFiles;
using pmtest::XServer;

enum class Moment { Idle, Drag, Report, Render };

struct Case {
  const char* name;
  bool x11;
  Moment moment;
  int sig;
};

const Case kCases[] = {
    {"TermWhenIdle", true, Moment::Idle, SIGTERM},
    {"HupWhenIdle", true, Moment::Idle, SIGHUP},
    {"IntWhenIdleHeadless", false, Moment::Idle, SIGINT},
    {"IntInADrag", true, Moment::Drag, SIGINT},
    {"TermInAReportHeadless", false, Moment::Report, SIGTERM},
    {"TermInARendering", true, Moment::Render, SIGTERM},
    {"HupInARenderingHeadless", false, Moment::Render, SIGHUP},
};

using pmtest::kDragInScript;
using pmtest::kDropInScript;
const long kBigLines = 400000;
const char kBigLine[] = "0123456789012345678901234567890123456789012345678\n";  // 50 bytes

std::uintmax_t tempBytes(const FixtureDir& dir) {
  std::uintmax_t n = 0;
  std::error_code ec;
  for (const auto& name : tempFiles(dir)) {
    auto size = std::filesystem::file_size(dir.path() + "/" + name, ec);
    if (!ec) n += size;
  }
  return n;
}

std::string bigDatabase() {
  std::ostringstream db;
  db << "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>Big\n";
  for (long i = 0; i < kBigLines; ++i) db << kBigLine;
  db << "TABLEKEY=>end_of_database\n";
  return db.str();
}

class StopSignalTest : public pmtest::ProgramParamFixture<Case> {
 protected:
  StopSignalTest()
      : ProgramParamFixture(GetParam().moment == Moment::Render
                                ? bigDatabase()
                                : "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>end_of_database\n",
                            1024, 768, GetParam().x11) {}

  void SetUp() override {
    ProgramParamFixture::SetUp();
    if (setUpStopped()) return;
    // A database without its end line: the start-up reports it in a message box.
    if (GetParam().moment == Moment::Report) dir_.write("dbase_2.db", "TABLEKEY=>Stock\nlamps\n");
  }

  // Holds the program (SIGSTOP, seen through waitpid) as soon as its rendering has
  // written into its file, and answers what the file holds then; nothing when the
  // rendering did not start. The file is watched without a pause between looks: the
  // whole table takes the program only milliseconds.
  std::optional<std::uintmax_t> CatchRendering() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tempBytes(dir_) == 0) {
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::yield();
    }
    program_.pause();
    int status = 0;
    if (waitpid(program_.pid(), &status, WUNTRACED) != program_.pid() || !WIFSTOPPED(status))
      return std::nullopt;
    return tempBytes(dir_);
  }

  Program program_;
};

TEST_P(StopSignalTest, EndsAsAfterTheLastClose) {
#ifdef PM_VORLANTE_BINARY
  const Case& c = GetParam();
  std::string script;
  if (c.moment == Moment::Idle) script += "windows\n";
  if (c.moment == Moment::Drag)
    script += std::string("where ") + kDragInScript + " \"dbase_1:Customers\"\n";
  if (c.moment == Moment::Render)
    script += std::string("drag ") + kDragInScript + " \"dbase_1:Big\" " + kDropInScript + "\n";
  script += std::string("waitrecords ") + kDragInScript + " 99 600000\n";
  const std::uintmax_t table = static_cast<std::uintmax_t>(kBigLines) * (sizeof kBigLine - 1);
  std::uintmax_t written = 0;
  // A rendering that was over before the program could be held is no rendering to
  // stop: that run ends and another starts, a few times at most.
  for (int run = 1;; ++run) {
    ASSERT_TRUE(program_.start(PM_VORLANTE_BINARY, dir_.path(),
                               c.x11 ? server_.displayName() : std::string(), script));
    if (c.moment != Moment::Render) break;
    auto caught = CatchRendering();
    ASSERT_TRUE(caught) << "the rendering did not start";
    written = *caught;
    if (written < table || run == 3) break;
    program_.resume();
    ASSERT_TRUE(program_.signal(SIGTERM));
    ASSERT_TRUE(program_.wait(20000)) << "the program did not end";
  }

  switch (c.moment) {
    case Moment::Idle:
      ASSERT_TRUE(program_.waitLine("window ", 0, 30000)) << "the windows did not open";
      break;
    case Moment::Drag:
      pmtest::startRealDrag(server_, program_);
      if (HasFatalFailure()) return;
      break;
    case Moment::Report:
      ASSERT_TRUE(program_.waitLine("msgbox ", 0, 30000)) << "no report";
      break;
    case Moment::Render:
      break;
  }

  // A held program takes the signal as it goes on, in the middle of its rendering.
  ASSERT_TRUE(program_.signal(c.sig));
  if (c.moment == Moment::Render) program_.resume();
  auto status = program_.wait(20000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(readFile(dir_.path() + "/stderr.txt"), "");
  EXPECT_EQ(tempFiles(dir_), std::vector<std::string>{});
  if (c.moment == Moment::Render) {
    EXPECT_LT(written, table) << "the rendering was over before the signal";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Program, StopSignalTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file size limit far below the table: the write fails, the user sees the
// program's report for a full disk, the item fails and its file goes; the program
// runs on and ends normally.
TEST(FileSizeLimitTest, ARenderingBeyondItIsAFullDisk) {
#ifndef PM_VORLANTE_BINARY
  GTEST_SKIP() << "the program is not built";
#else
  FixtureDir dir;
  dir.write("dbase_1.db", bigDatabase());
  Program program;
  std::string script = "msgboxes auto\n";
  script += std::string("drag ") + kDragInScript + " \"dbase_1:Big\" " + kDropInScript + "\n";
  script += std::string("waitrecords ") + kDragInScript + " 99 600000\n";
  ASSERT_TRUE(program.start(PM_VORLANTE_BINARY, dir.path(), "", script, {},
                            {"prlimit", "--fsize=1000000"}));
  auto at = program.waitLine("msgbox ", 0, 30000);
  ASSERT_TRUE(at) << "no report";
  EXPECT_NE(program.lines()[*at].find("Out of disk space!"), std::string::npos)
      << program.lines()[*at];
  ASSERT_TRUE(pmtest::waitFor([&] { return tempFiles(dir).empty(); }, 10000))
      << "the failed item's file stays";

  ASSERT_TRUE(program.signal(SIGTERM));
  auto status = program.wait(20000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(readFile(dir.path() + "/stderr.txt"), "");
  EXPECT_EQ(tempFiles(dir), std::vector<std::string>{});
#endif
}

}  // namespace
