// The compositor dies under the running program: the program says so in one line on
// standard error, deletes its temporary files and ends with exit code 1, whether it
// was idle or writing a large table into a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "program_fixture.h"

namespace {

using pmtest::readFile;
using pmtest::tempFiles;

struct Case {
  const char* name;
  bool rendering;
};

const Case kCases[] = {{"Idle", false}, {"InARendering", true}};

// Large enough that a rendering is still under way when the test sees it begin.
const long kBigLines = 1000000;
const char kBigLine[] = "0123456789012345678901234567890123456789012345678\n";  // 50 bytes

class CompositorLossTest : public ::testing::TestWithParam<Case>,
                           protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string db = "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>Big\n";
    if (GetParam().rendering) {
      db.reserve(db.size() + kBigLines * (sizeof kBigLine - 1) + 64);
      for (long i = 0; i < kBigLines; ++i) db += kBigLine;
    }
    db += "TABLEKEY=>end_of_database\n";
    std::string why;
    if (!startCompositor(1, db, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override { showOutputOnFailure(); }
};

TEST_P(CompositorLossTest, EndsWithOneLineAndNoFileLeft) {
  std::string script = "waitwindow \"'Drop' Container\" 20000\nwindows\n";
  if (GetParam().rendering)
    script += "drag \"'Drag' Container\" \"dbase_1:Big\" \"'Drop' Container\"\n";
  script += "waitrecords \"'Drag' Container\" 99 600000\n";
  ASSERT_TRUE(startProgram(script));
  ASSERT_TRUE(program_.waitLine("window ", 0, 30000)) << "the windows did not open";
  if (GetParam().rendering) {
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          for (const auto& n : tempFiles(dir_))
            if (std::filesystem::file_size(dir_.path() + "/" + n) > 0) return true;
          return false;
        },
        30000))
        << "the rendering did not start";
  }
  const auto killed = std::chrono::steady_clock::now();
  sway_.kill();
  auto status = program_.wait(20000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - killed)
                      .count();
  ASSERT_TRUE(status) << "the program did not end";
  std::cout << "ended " << ms << " ms after the compositor\n";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(readFile(dir_.path() + "/stderr.txt"),
            "vorlante: lost the connection to the display\n");
  EXPECT_EQ(tempFiles(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Moments, CompositorLossTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
