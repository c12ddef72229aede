// The launch's activation token: a printable token in XDG_ACTIVATION_TOKEN (or in
// DESKTOP_STARTUP_ID alone) activates the first window the program shows, once; a
// token that is not printable ASCII of a sane length is not used at all.
#include <gtest/gtest.h>
#include <signal.h>

#include "program_fixture.h"

namespace {

class WaylandActivationTest : public ::testing::Test, protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(1, "TABLEKEY=>T\nx\nTABLEKEY=>end_of_database\n", &why))
      GTEST_SKIP() << why;
  }
  void TearDown() override { showOutputOnFailure(); }
};

TEST_F(WaylandActivationTest, APrintableTokenActivatesTheFirstWindowOnce) {
  struct Case {
    const char* variable;
    std::string token;
    size_t activations;
  } cases[] = {
      {"XDG_ACTIVATION_TOKEN", "launch-1_token:42", 1},
      {"DESKTOP_STARTUP_ID", "launch-2_TIME123", 1},
      {"XDG_ACTIVATION_TOKEN", "two words", 0},
      {"XDG_ACTIVATION_TOKEN", std::string(300, 'x'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.token.substr(0, 20));
    ASSERT_TRUE(startProgram("waitrecords \"'Drop' Container\" 1 60000\n",
                             {std::string(c.variable) + "=" + c.token, "PM_TRACE=wayland"}));
    // Both windows mapped: each had its first picture, when the first is activated.
    ASSERT_TRUE(pmtest::waitFor(
        [&] { return sway_.window("'Drag' Container") && sway_.window("'Drop' Container"); },
        20000));
    program_.signal(SIGTERM);
    ASSERT_TRUE(program_.wait(20000));
    const std::string err = pmtest::readFile(dir_.path() + "/stderr.txt");
    size_t n = 0;
    for (size_t at = err.find("xdg_activation_v1.activate"); at != std::string::npos;
         at = err.find("xdg_activation_v1.activate", at + 1))
      ++n;
    EXPECT_EQ(n, c.activations) << err;
    if (HasFailure()) return;
  }
}

}  // namespace
