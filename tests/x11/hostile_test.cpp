// The program under a storm of random X traffic from a hostile program (see
// hostile_client.h), for PM_HOSTILE_SECONDS (default 20) from the seed
// PM_HOSTILE_SEED (default: a new one, printed). Afterwards it must be alive,
// answer a real drag between its own windows as before, have made no file outside
// the folder the hostile program named, have grown its memory only within a bound,
// and end cleanly when its windows are closed (under the sanitizer build: without a
// report). Beside it, the faults the storm found, each as the few messages that
// showed it.
//
//   export PM_HOSTILE_SECONDS=600 PM_HOSTILE_SEED=42
//   build/default/tests/x11/test_x11 --gtest_filter='Hostile*'
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "hostile_client.h"
#include "program_fixture.h"
#include "test_helpers.h"

namespace {

using pmtest::HostileClient;

const char kDatabase[] =
    "TABLEKEY=>Customers\n"
    "Miller      London\n"
    "Jones       Paris\n"
    "TABLEKEY=>Orders\n"
    "Miller      3 chairs\n"
    "TABLEKEY=>end_of_database\n";

unsigned long long envNumber(const char* name, unsigned long long otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

struct Place {
  int x = 0, y = 0;
};

Place parsePoint(const std::string& line) {
  Place p;
  std::istringstream(line.substr(6)) >> p.x >> p.y;
  return p;
}

class HostileDesktop : public pmtest::ProgramFixture {
 protected:
  HostileDesktop() : ProgramFixture(kDatabase) {}

  // Starts the program and learns where its records and windows are.
  void start() {
    const std::string script =
        "where \"'Drag' Container\" \"dbase_1:Orders\"\n"
        "where \"'Drag' Container\" \"dbase_1:Customers\"\n"
        "waitrecords \"'Drag' Container\" 99 86400000\n";
    ASSERT_TRUE(program_.start(binary_, dir_.path(), server_.displayName(), script));
    auto first = program_.waitLine("point ", 0, 30000);
    ASSERT_TRUE(first) << "the program did not start";
    auto second = program_.waitLine("point ", *first + 1, 30000);
    ASSERT_TRUE(second);
    orders_ = parsePoint(program_.lines()[*first]);
    customers_ = parsePoint(program_.lines()[*second]);
    drag_ = server_.topLevelsNamed("'Drag' Container").at(0);
    drop_ = server_.topLevelsNamed("'Drop' Container").at(0);
  }

  // A real drag of a table onto the other window works: its rendering shows up as a
  // temporary file with the table's lines.
  void dragStillWorks() {
    auto rendered = [&] {
      for (const std::string& n : pmtest::tempFiles(dir_))
        if (pmtest::readFile(dir_.path() + "/" + n) == "Miller      London\nJones       Paris\n")
          return true;
      return false;
    };
    const pmtest::XServer::Rect r = server_.clientRect(drop_);
    bool dropped = false;
    for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
      pmtest::pause(500);  // whatever a hostile program left under way ends
      pmtest::dragWithMouse(server_, {customers_.x, customers_.y},
                            {static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 2)},
                            200);
      dropped = pmtest::waitFor(rendered, 20000);
    }
    EXPECT_TRUE(dropped) << "the table dragged onto the other window did not arrive";
  }

  // Closes both windows: the program ends cleanly, without a sanitizer's report.
  void closeProgram() {
    for (const char* frame : {"'Drop' Container", "'Drag' Container"})
      for (Window w : server_.topLevelsNamed(frame)) server_.requestClose(w);
    auto status = program_.wait(30000);
    ASSERT_TRUE(status) << "the program did not end when its windows were closed";
    EXPECT_EQ(*status, 0);
    const std::string err = pmtest::readFile(dir_.path() + "/stderr.txt");
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
      EXPECT_EQ(err.find(report), std::string::npos) << err;
  }

  // Every file below `dir` other than those of the folder `allowed`.
  static std::vector<std::string> filesOutside(const std::string& dir, const std::string& allowed) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string p = it->path().string();
      if (p.rfind(allowed, 0) != 0) out.push_back(p);
    }
    return out;
  }

  pmtest::Program program_;
  Place orders_, customers_;
  Window drag_ = 0, drop_ = 0;
};

TEST_F(HostileDesktop, TheProgramOutlivesAStormAndStillTakesADrag) {
  const unsigned long long seed = envNumber("PM_HOSTILE_SEED", std::random_device()());
  const unsigned long long seconds = envNumber("PM_HOSTILE_SECONDS", 20);
  std::cout << "hostile seed " << seed << ", " << seconds
            << " s (PM_HOSTILE_SEED, PM_HOSTILE_SECONDS)" << std::endl;
  SCOPED_TRACE("PM_HOSTILE_SEED=" + std::to_string(seed));

  // The folder the hostile program offers files from and saves into, inside a
  // folder of its own that must stay empty.
  const std::string outer = dir_.path() + "/hostile";
  const std::string sandbox = outer + "/inner";
  std::filesystem::create_directories(sandbox);
  for (int i = 0; i < 4; ++i) std::ofstream(sandbox + "/f" + std::to_string(i)) << "file " << i;

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(pmtest::waitFor([&] { return pmtest::statusKb(program_.pid(), "VmRSS") > 0; }, 5000));
  const long rssBefore = pmtest::statusKb(program_.pid(), "VmRSS");
  {
    HostileClient hostile({server_.displayName(), {drag_, drop_}, sandbox, orders_.x, orders_.y},
                          seed, server_);
    ASSERT_TRUE(hostile.ready());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      hostile.step();
      pmtest::pause(1);
      ASSERT_FALSE(program_.wait(0)) << "the program ended during the storm";
    }
    hostile.calm();
    const HostileClient::Tally& t = hostile.tally();
    std::cout << "hostile actions " << t.actions << ", real drags " << t.drags << ", answers "
              << t.answered << ", settings " << t.settings << ", windows " << t.windows
              << std::endl;
  }
  const long rssAfter = pmtest::statusKb(program_.pid(), "VmRSS");
  std::cout << "resident " << rssBefore << " kB before, " << rssAfter << " kB after" << std::endl;

  dragStillWorks();
  EXPECT_FALSE(program_.wait(0)) << "the program ended";
  if (!pmtest::sanitized()) {
    EXPECT_LT(rssAfter - rssBefore, 64 * 1024)
        << "resident memory grew from " << rssBefore << " kB to " << rssAfter << " kB";
  }
  EXPECT_EQ(filesOutside(outer, sandbox), std::vector<std::string>{});
  closeProgram();
}

// Drag messages that name the program's own windows, or the root, as another
// program's source: entering, moving and leaving, they take no input away from
// the program.
TEST_F(HostileDesktop, MessagesNamingTheProgramsOwnWindowsTakeNothingAway) {
  ASSERT_NO_FATAL_FAILURE(start());
  Display* d = XOpenDisplay(server_.displayName().c_str());
  ASSERT_TRUE(d);
  auto send = [&](Window to, const char* type, std::initializer_list<long> l) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    int i = 0;
    for (long v : l) e.xclient.data.l[i++] = v;
    XSendEvent(d, to, False, NoEventMask, &e);
  };
  const long uriList = static_cast<long>(XInternAtom(d, "text/uri-list", False));
  for (Window from : {drag_, drop_, DefaultRootWindow(d)})
    for (Window to : {drag_, drop_}) {
      send(to, "XdndEnter", {static_cast<long>(from), 5L << 24, uriList});
      send(to, "XdndPosition", {static_cast<long>(from), 0, 100L << 16 | 600, CurrentTime, 0});
      send(to, "XdndLeave", {static_cast<long>(from)});
    }
  XSync(d, False);
  XCloseDisplay(d);
  dragStillWorks();
  closeProgram();
}

}  // namespace
