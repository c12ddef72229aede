// The program started with far more tables than its memory allows (a million tables
// in an address space of 300 MB): it fills the 'Drag' container as far as records
// can be had, shows the failure once instead of once for every table left, and runs
// on until the script ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using e2e::RunProgram;
using e2e::Slurp;

TEST(LowMemoryTest, AMillionTablesInLittleMemoryGiveOneReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit a limited address space";
#else
  e2e::ScratchDir dir;
  {
    std::ofstream db(dir.path() / "dbase_1.db");
    for (int i = 0; i < 1000000; ++i) db << "TABLEKEY=>T" << i << "\nrow " << i << "\n";
    db << "TABLEKEY=>end_of_database\n";
  }
  std::ofstream(dir.path() / "script") << "where \"'Drag' Container\" \"dbase_1:T0\"\n"
                                          "windows\n";

  e2e::Outcome run = RunProgram(dir.path(), {}, nullptr, 300000000UL);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string transcript = Slurp(dir.path() / "transcript");
  std::istringstream lines(transcript);
  std::vector<std::string> boxes;
  bool first = false, windows = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("msgbox ", 0) == 0) boxes.push_back(line);
    if (line.rfind("point ", 0) == 0) first = true;
    if (line.rfind("window \"'Drag' Container\"", 0) == 0) windows = true;
  }
  EXPECT_EQ(boxes, std::vector<std::string>{"msgbox \"Container Drag/Drop Sample Program\" "
                                            "\"InsertRecords CM_ALLOCRECORD RC(1209)\""})
      << transcript.substr(0, 2000);
  EXPECT_TRUE(first) << "the first table has its record";
  EXPECT_TRUE(windows) << "the program runs on after the report";
#endif
}

}  // namespace
