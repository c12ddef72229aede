// The X server dies under the running program: the program says so in one line on
// standard error, deletes its temporary files and ends with exit code 1, whether it
// was idle, in the modal loop of a drag, or writing a large table into a file; with
// and without a window manager. Under the sanitizer build any report would show on
// standard error too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

enum class Moment { Idle, Drag, Render };

struct Case {
  const char* name;
  bool windowManager;
  Moment moment;
};

const Case kCases[] = {
    {"Idle", false, Moment::Idle},           {"IdleUnderOpenbox", true, Moment::Idle},
    {"InADrag", false, Moment::Drag},        {"InADragUnderOpenbox", true, Moment::Drag},
    {"InARendering", false, Moment::Render}, {"InARenderingUnderOpenbox", true, Moment::Render},
};

using pmtest::kDragInScript;
using pmtest::kDropInScript;
// Large enough that a rendering is still under way when the test sees it begin (its
// files are looked at every 10 ms).
const long kBigLines = 1000000;
const char kBigLine[] = "0123456789012345678901234567890123456789012345678\n";  // 50 bytes

// Customers, and a table Big that is large only for a rendering.
std::string database(Moment moment) {
  std::string db = "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>Big\n";
  if (moment == Moment::Render) {
    db.reserve(db.size() + kBigLines * (sizeof kBigLine - 1) + 64);
    for (long i = 0; i < kBigLines; ++i) db += kBigLine;
  }
  return db + "TABLEKEY=>end_of_database\n";
}

class DisplayLossTest : public pmtest::ProgramParamFixture<Case> {
 protected:
  DisplayLossTest() : ProgramParamFixture(database(GetParam().moment)) {}

  void SetUp() override {
    ProgramParamFixture::SetUp();
    if (setUpStopped()) return;
    std::string why;
    if (GetParam().windowManager && !server_.startWindowManager(&why)) GTEST_SKIP() << why;
  }

  Program program_;
};

TEST_P(DisplayLossTest, EndsWithOneLineAndNoFileLeft) {
#ifdef PM_VORLANTE_BINARY
  const Moment moment = GetParam().moment;
  // The manager's frames come first (the records' places depend on them).
  std::string script = std::string("waitrecords ") + kDragInScript + " 99 1500\n";
  if (moment == Moment::Idle) script += "windows\n";
  if (moment == Moment::Drag)
    script += std::string("where ") + kDragInScript + " \"dbase_1:Customers\"\n";
  if (moment == Moment::Render)
    script += std::string("drag ") + kDragInScript + " \"dbase_1:Big\" " + kDropInScript + "\n";
  script += std::string("waitrecords ") + kDragInScript + " 99 600000\n";
  ASSERT_TRUE(program_.start(PM_VORLANTE_BINARY, dir_.path(), server_.displayName(), script));

  switch (moment) {
    case Moment::Idle:
      ASSERT_TRUE(program_.waitLine("window ", 0, 30000)) << "the windows did not open";
      break;
    case Moment::Drag: {
      // Button 1 held on the record and moved over the other window: the drag's loop
      // runs once the record shows as the drag's source.
      pmtest::startRealDrag(server_, program_);
      if (HasFatalFailure()) return;
      break;
    }
    case Moment::Render:
      ASSERT_TRUE(pmtest::waitFor(
          [&] {
            for (const auto& n : tempFiles(dir_))
              if (std::filesystem::file_size(dir_.path() + "/" + n) > 0) return true;
            return false;
          },
          30000))
          << "the rendering did not start";
      break;
  }
  // The program holds still while the server goes, so that what it had written by
  // then is what it writes before it can notice.
  program_.pause();
  std::uintmax_t written = 0;
  for (const auto& n : tempFiles(dir_))
    written += std::filesystem::file_size(dir_.path() + "/" + n);

  auto killed = std::chrono::steady_clock::now();
  server_.kill();
  program_.resume();
  auto status = program_.wait(20000);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  killed)
                .count();
  ASSERT_TRUE(status) << "the program did not end";
  std::cout << "ended " << ms << " ms after the server\n";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(readFile(dir_.path() + "/stderr.txt"),
            "vorlante: lost the connection to the display\n");
  EXPECT_EQ(tempFiles(dir_), std::vector<std::string>{});
  if (moment == Moment::Render) {
    EXPECT_LT(written, static_cast<std::uintmax_t>(kBigLines) * (sizeof kBigLine - 1))
        << "the rendering was over before the server went";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(X11, DisplayLossTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
