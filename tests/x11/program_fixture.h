// The fixture of the tests that run the program itself under an X server of their
// own: the server, a fixture directory that holds the test's database, and, when a
// test fails, the program's standard error and transcript shown first.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "program.h"
#include "test_helpers.h"
#include "xserver.h"

namespace pmtest {

class ProgramFixture : public ::testing::Test {
 protected:
  // `database` becomes dbase_1.db; the screen is cx by cy pixels.
  explicit ProgramFixture(const char* database, int cx = 1024, int cy = 768)
      : database_(database), cx_(cx), cy_(cy) {}

  void SetUp() override {
#ifndef PM_VORLANTE_BINARY
    GTEST_SKIP() << "the program is not built";
#else
    binary_ = PM_VORLANTE_BINARY;
    std::string why;
    if (!server_.start(cx_, cy_, &why)) GTEST_SKIP() << why;
    dir_.write("dbase_1.db", database_);
#endif
  }

  void TearDown() override {
    if (HasFailure()) showProgramOutput(dir_);
  }

  std::string binary_;
  XServer server_;
  FixtureDir dir_;

 private:
  const char* database_;
  int cx_, cy_;
};

}  // namespace pmtest
