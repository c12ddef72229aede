// The fixture of the tests that run the program on a compositor of their own: sway
// at a given scale, a fixture directory with the test's database and a copy of the
// program, both the compositor's user's (the program runs as that user), and, when a
// test fails, the program's standard error and transcript shown first.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "compositor.h"
#include "program.h"
#include "test_helpers.h"

namespace pmtest {

class WaylandProgramFixture {
 protected:
  // False (with a reason) when the compositor cannot run here.
  bool startCompositor(int scale, const std::string& database, std::string* why) {
    if (!sway_.start(1024 * scale, 768 * scale, scale, PM_SEAT_DEVICES, why)) return false;
    dir_.write("dbase_1.db", database);
    binary_ = dir_.path() + "/vorlante";
    std::filesystem::copy_file(PM_VORLANTE_BINARY, binary_);
    chmod(dir_.path().c_str(), 0755);
    Compositor::giveToUser(dir_.path());
    return true;
  }

  // The program on the compositor, with the automation script `script`.
  bool startProgram(const std::string& script) {
    return program_.start(binary_, dir_.path(), "", script, {}, sway_.launcher());
  }

  void showOutputOnFailure() {
    if (::testing::Test::HasFailure()) showProgramOutput(dir_);
  }

  Compositor sway_;
  FixtureDir dir_;
  std::string binary_;
  Program program_;
};

}  // namespace pmtest
