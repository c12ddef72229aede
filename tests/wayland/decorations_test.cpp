// Who draws the frames' decorations: sway draws its own (xdg-decoration, server
// side), and the platform's frames then draw none; weston leaves them to the
// program, and the frames draw the platform's title bar and border, as on an X
// server without a window manager.
#include <gtest/gtest.h>

#include "pm/draw/theme.h"
#include "program_fixture.h"

namespace {

struct Case {
  const char* name;
  bool weston;
  bool titleBarDrawn;
};

const Case kCases[] = {{"Sway", false, false}, {"Weston", true, true}};

class DecorationsTest : public ::testing::TestWithParam<Case>,
                        protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(1, "TABLEKEY=>Customers\nTABLEKEY=>end_of_database\n", &why,
                         GetParam().weston))
      GTEST_SKIP() << why;
  }
  void TearDown() override { showOutputOnFailure(); }
};

TEST_P(DecorationsTest, TheCompositorsOrThePlatformsTitleBar) {
  // The script's screenshot is the platform's own picture of its windows on Wayland.
  ASSERT_TRUE(
      startProgram("waitwindow \"'Drop' Container\" 20000\nwindows\nscreenshot \"windows.png\"\n"));
  auto status = program_.wait(30000);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0);
  auto drag = pmtest::windowLine(program_.lines(), "'Drag' Container", 0);
  ASSERT_TRUE(drag);
  // Both title bar colours, whichever window is active, along the top of 'Drag'.
  const pmtest::Compositor::Rect top{static_cast<double>(drag->x),
                                     static_cast<double>(768 - drag->y - drag->cy),
                                     static_cast<double>(drag->cx), 24};
  const std::string png = dir_.path() + "/windows.png";
  const long bar = pmtest::countColour(png, top, 1, pmtest::rgb(pm::draw::theme::kTitleActive)) +
                   pmtest::countColour(png, top, 1, pmtest::rgb(pm::draw::theme::kTitleInactive));
  if (GetParam().titleBarDrawn)
    EXPECT_GT(bar, drag->cx * 10) << "no title bar drawn by the platform";
  else
    EXPECT_EQ(bar, 0) << "a title bar drawn beside the compositor's";
}

INSTANTIATE_TEST_SUITE_P(Compositors, DecorationsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
