// The desktop's settings on Wayland come from the settings portal: with a stand-in
// portal (fake_settings_portal.py) on a private session bus naming a large UI font,
// the windows' text is drawn larger than with no portal at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_fixture.h"

namespace {

using pmtest::Compositor;
using pmtest::FixtureDir;
using pmtest::Program;

class SettingsTest : public ::testing::Test, protected pmtest::WaylandProgramFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!startCompositor(1, "TABLEKEY=>Customers\nTABLEKEY=>Orders\nTABLEKEY=>end_of_database\n",
                         &why))
      GTEST_SKIP() << why;
    if (std::system("command -v dbus-daemon >/dev/null 2>&1") ||
        std::system("/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null"))
      GTEST_SKIP() << "dbus-daemon or python3-gi is not installed";
  }
  void TearDown() override { showOutputOnFailure(); }

  // Dark pixels of the 'Drag' window in the program's own picture of its windows.
  long textInk(const std::vector<std::string>& env, const std::string& shot) {
    if (!startProgram(
            "waitwindow \"'Drop' Container\" 20000\nwindows\nscreenshot \"" + shot + "\"\n", env))
      return -1;
    auto status = program_.wait(30000);
    auto drag = pmtest::windowLine(program_.lines(), "'Drag' Container", 0);
    if (!status || *status != 0 || !drag) return -1;
    // Nothing to say (under the sanitizers, no report either).
    EXPECT_EQ(pmtest::readFile(dir_.path() + "/stderr.txt"), "");
    long n = 0;
    for (uint32_t c = 0; c < 0x404040; c += 0x010101)  // the greys from black up
      n += pmtest::countColour(
          dir_.path() + "/" + shot,
          {static_cast<double>(drag->x), static_cast<double>(768 - drag->y - drag->cy),
           static_cast<double>(drag->cx), static_cast<double>(drag->cy)},
          1, c);
    return n;
  }
};

TEST_F(SettingsTest, ThePortalsFontIsTheWindowsFont) {
  const long plain = textInk({}, "plain.png");
  ASSERT_GT(plain, 0) << "the program did not run";

  // The bus and the portal, as the compositor's user.
  const std::string bus = sway_.runtimeDir() + "/bus";
  const std::string address = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus;
  const std::string portal = dir_.path() + "/fake_settings_portal.py";
  std::filesystem::copy_file(PM_TEST_SOURCE_DIR "/fake_settings_portal.py", portal);
  Compositor::giveToUser(portal);
  FixtureDir busDir, portalDir;
  Program daemon, fake;
  std::vector<std::string> words = sway_.launcher();
  words.insert(words.end(), {"dbus-daemon", "--session", "--nofork", "--nopidfile"});
  ASSERT_TRUE(daemon.start("--address=unix:path=" + bus, busDir.path(), "", "", {}, words));
  ASSERT_TRUE(pmtest::waitFor([&] { return std::filesystem::exists(bus); }, 10000))
      << "no session bus";
  words = sway_.launcher();
  words.insert(words.end(), {address, "/usr/bin/python3", portal});
  ASSERT_TRUE(fake.start("Sans 20", portalDir.path(), "", "", {}, words));
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        return sway_
                   .run({"env", address, "gdbus", "call", "--session", "--dest",
                         "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.NameHasOwner",
                         "org.freedesktop.portal.Desktop"})
                   .value_or("")
                   .find("true") != std::string::npos;
      },
      10000))
      << "the stand-in portal did not start";

  const long large = textInk({address}, "large.png");
  ASSERT_GT(large, 0) << "the program did not run with the portal";
  EXPECT_GT(large, plain * 3 / 2) << "the portal's font (Sans 20) is not the windows' font: "
                                  << plain << " dark pixels without it, " << large << " with it";
}

}  // namespace
