// The fixture of the tests that run the program itself under an X server of their
// own: the server, a fixture directory that holds the test's database, and, when a
// test fails, the program's standard error and transcript shown first. Plain tests
// derive from ProgramFixture, parameterised ones from ProgramParamFixture<Case>.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "program.h"
#include "test_helpers.h"
#include "xserver.h"

namespace pmtest {

template <class Base>
class ProgramFixtureOn : public Base {
 protected:
  // `database` becomes dbase_1.db (none when empty); the screen is cx by cy pixels.
  // Without `server` no X server starts: the program then runs headless.
  explicit ProgramFixtureOn(std::string database, int cx = 1024, int cy = 768, bool server = true)
      : database_(std::move(database)), cx_(cx), cy_(cy), withServer_(server) {}

  void SetUp() override {
#ifndef PM_VORLANTE_BINARY
    GTEST_SKIP() << "the program is not built";
#else
    binary_ = PM_VORLANTE_BINARY;
    std::string why;
    if (withServer_ && !server_.start(cx_, cy_, &why)) GTEST_SKIP() << why;
    if (!database_.empty()) dir_.write("dbase_1.db", database_);
#endif
  }

  void TearDown() override {
    if (this->HasFailure() && !dir_.names().empty()) showProgramOutput(dir_);
  }

  // Whether SetUp stopped the test (skipped, or failed): a derived SetUp then returns.
  bool setUpStopped() const { return this->IsSkipped() || this->HasFatalFailure(); }

  std::string binary_;
  XServer server_;
  FixtureDir dir_;

 private:
  std::string database_;
  int cx_, cy_;
  bool withServer_;
};

class ProgramFixture : public ProgramFixtureOn<::testing::Test> {
 protected:
  using ProgramFixtureOn::ProgramFixtureOn;
};

template <class Case>
class ProgramParamFixture : public ProgramFixtureOn<::testing::TestWithParam<Case>> {
 protected:
  using ProgramFixtureOn<::testing::TestWithParam<Case>>::ProgramFixtureOn;
};

}  // namespace pmtest
