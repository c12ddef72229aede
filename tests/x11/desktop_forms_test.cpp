// The program's table dropped with the real pointer onto programs of the desktop
// that take it in another form than a direct save: a file manager that takes only
// a file list, a GTK and a Qt text field that take text, a file manager on another
// machine that is told to take the bytes; and what stays of the files offered.
// gtest first: Xlib's macros (None) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <functional>

#include "desktop_peers.h"
#include "xdnd_peer.h"

namespace {

using pmtest::DesktopProgram;
using pmtest::pause;
using pmtest::Point;
using pmtest::readFile;
using pmtest::XServer;

const std::string& kCustomers = pmtest::kCustomersLines;  // what the table renders to

// The program's files offered to other programs: what is in its private folder.
std::vector<std::string> offeredFiles(const std::string& cache) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(cache + "/pm-offers", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.push_back(it->path().string());
  return out;
}

// One program of the desktop: how it is started on the folder or output file of
// the test, what its window is titled, and where it keeps what it took.
struct Peer {
  const char* name;
  // The command line, given the test's folder (where a file manager shows and a
  // text field writes its text) and the window's title.
  std::function<std::vector<std::string>(const std::string& folder, const std::string& title)> argv;
  bool text;          // it takes text (written to FOLDER/text.out), else the file
  const char* form;   // the form it asks for, as the drag's trace names it
  const char* needs;  // what must be installed
};

const std::string kPeers = PM_TEST_PEERS_DIR;

const Peer kRealPeers[] = {
    // Takes only a file list: it copies the file the list names.
    {"spacefm",
     [](const std::string& f, const std::string&) -> std::vector<std::string> {
       return {"/usr/bin/spacefm", "-w", f};
     },
     false, "file list", "/usr/bin/spacefm"},
    {"gtk3",
     [](const std::string& f, const std::string& t) -> std::vector<std::string> {
       return {"/usr/bin/python3", kPeers + "/gtk_text_view.py", t, f + "/text.out"};
     },
     true, "text", "/usr/lib/python3/dist-packages/gi"},
    {"qt5",
     [](const std::string& f, const std::string& t) -> std::vector<std::string> {
       return {"/usr/bin/python3", kPeers + "/qt_text_edit.py", t, f + "/text.out"};
     },
     true, "text", "/usr/lib/python3/dist-packages/PyQt5"},
};

class OtherForms : public pmtest::DesktopPeerFixture,
                   public ::testing::WithParamInterface<std::tuple<Peer, bool>> {};

TEST_P(OtherForms, TheTableArrivesWhole) {
  const auto [peer, managed] = GetParam();
  const std::string folder = dir_.path() + "/folder";
  std::filesystem::create_directories(folder);
  std::string why;
  if (access(peer.needs, R_OK) != 0) GTEST_SKIP() << peer.needs << " is not installed";
  if (managed && !server_.startWindowManager(&why)) GTEST_SKIP() << why;
  DesktopProgram p;
  const std::string title = "peer window";
  if (!p.start(peer.argv(folder, title), server_.displayName(), dir_.path() + "/home", &why))
    GTEST_SKIP() << why;
  XServer::Rect r;
  showBeside({title, folder}, "", managed, r);
  if (HasFatalFailure() || IsSkipped()) return;
  Point target{static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 2)};
  pmtest::dragWithMouse(server_, customers_, target, 400);

  const std::string got = folder + (peer.text ? "/text.out" : "/Customers.txt");
  EXPECT_TRUE(pmtest::waitFor([&] { return readFile(got) == kCustomers; }, 10000))
      << "got \"" << readFile(got) << "\"";
  EXPECT_EQ(messageBoxes(), 0);
  const std::string asked = std::string("asks for the ") + peer.form;
  EXPECT_EQ(traceLines("[drag]", {asked.c_str()}), 1);
  endProgram();
  EXPECT_EQ(offeredFiles(dir_.path() + "/cache"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Peers, OtherForms,
                         ::testing::Combine(::testing::ValuesIn(kRealPeers),
                                            ::testing::Values(false, true)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_openbox" : "_bare");
                         });

class DesktopForms : public pmtest::DesktopPeerFixture {
 protected:
  // A small file system of its own on `folder` (root only).
  bool mountSmall(const std::string& folder, const char* size, std::string* why) {
    std::filesystem::create_directories(folder);
    if (geteuid() != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      *why = "cannot mount a file system of its own (needs root)";
      return false;
    }
    mounted_.push_back(folder);
    return true;
  }
  void TearDown() override {
    for (const std::string& m : mounted_) umount2(m.c_str(), MNT_DETACH);
    DesktopPeerFixture::TearDown();
  }
  std::vector<std::string> mounted_;
};

// rox-filer as if on another machine: a host name of its own and its own view of
// the folder it shows. The place it names cannot be written from here: it is told
// to take the bytes (F), and saves them itself, in its view of the folder.
TEST_F(DesktopForms, AFileManagerOnAnotherMachineTakesTheBytes) {
  const std::string folder = dir_.path() + "/remote";
  std::filesystem::create_directories(folder);
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a host name and mounts of its own";
  const std::string script = "hostname elsewhere.invalid && mount -t tmpfs tmpfs '" + folder +
                             "' && exec /usr/bin/rox-filer -n '" + folder + "'";
  DesktopProgram fm;
  std::string why;
  if (access("/usr/bin/rox-filer", X_OK) != 0) GTEST_SKIP() << "rox-filer is not installed";
  ASSERT_TRUE(fm.start({"/bin/sh", "-c", script}, server_.displayName(), dir_.path() + "/home",
                       &why, {"/usr/bin/unshare", "--uts", "--mount"}))
      << why;
  XServer::Rect r;
  showBeside({folder}, "", false, r);
  if (HasFatalFailure()) return;
  pmtest::dragWithMouse(server_, customers_,
                        {static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 3)}, 400);
  const std::string there =
      "/proc/" + std::to_string(fm.pid()) + "/root" + folder + "/Customers.txt";
  EXPECT_TRUE(pmtest::waitFor([&] { return readFile(there) == kCustomers; }, 10000))
      << "got \"" << readFile(there) << "\"";
  EXPECT_FALSE(std::filesystem::exists(folder + "/Customers.txt"));  // nothing written here
  EXPECT_EQ(traceLines("[drag]", {"elsewhere, the bytes offered instead"}), 1);
  EXPECT_EQ(traceLines("[drag]", {"asks for the data"}), 1);
  EXPECT_EQ(messageBoxes(), 0);
  endProgram();
}

// A direct save onto a full disk: nothing is left there, the target hears E, and the
// user one message box.
TEST_F(DesktopForms, ADirectSaveOntoAFullDiskIsTold) {
  const std::string full = dir_.path() + "/full";
  std::string why;
  if (!mountSmall(full, "64k", &why)) GTEST_SKIP() << why;
  {
    std::ofstream fill(full + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
  }
  ASSERT_NO_FATAL_FAILURE(startProgram());
  pmtest::XdndPeer peer(server_.displayName(), 600, 40, 380, 300, true,
                        "file://" + full + "/Customers.txt", pmtest::XdndPeer::After::Answer);
  ASSERT_TRUE(pmtest::waitFor([&] { return peer.ready(); }, 5000));
  pause(200);
  pmtest::dragWithMouse(server_, customers_, {790, 768 - 190}, 400);
  EXPECT_TRUE(pmtest::waitFor([&] { return peer.seen().answer != 0; }, 10000));
  EXPECT_EQ(peer.seen().answer, 'E');
  EXPECT_TRUE(pmtest::waitFor([&] { return messageBoxes() == 1; }, 5000));
  pause(500);
  EXPECT_EQ(messageBoxes(), 1);
  EXPECT_NE(readFile(dir_.path() + "/transcript.txt").find("Out of disk space!"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(full + "/Customers.txt"));
  endProgram();
}

// A table larger than one request goes to a GTK text view by INCR, piece by piece
// from the event loop; a requestor that stops reading in the middle is dropped
// after a while.
TEST_F(DesktopForms, LargeTextGoesByIncrAndAStalledReaderIsDropped) {
  std::string big;
  for (int i = 0; big.size() < 1500 * 1024; ++i)
    big += "Customer " + std::to_string(i) + " London\n";
  dir_.write("dbase_1.db", "TABLEKEY=>Customers\n" + big + "TABLEKEY=>Orders\n" +
                               pmtest::kOrdersLines + "TABLEKEY=>end_of_database\n");
  const std::string folder = dir_.path() + "/folder";
  std::filesystem::create_directories(folder);
  std::string why;
  for (bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "the reader stops" : "the reader reads");
    DesktopProgram gtk;
    const std::string title = stall ? "stalled view" : "text view";
    std::filesystem::remove(folder + "/text.out");
    std::vector<std::string> argv{"/usr/bin/python3", kPeers + "/gtk_text_view.py", title,
                                  folder + "/text.out"};
    if (stall) argv.push_back("stall");
    if (!gtk.start(argv, server_.displayName(), dir_.path() + "/home", &why)) GTEST_SKIP() << why;
    XServer::Rect r;
    if (!stall) {
      showBeside({title}, "", false, r);
    } else {
      std::vector<Window> shown;
      ASSERT_TRUE(
          pmtest::waitFor([&] { return !(shown = server_.topLevelsNamed(title)).empty(); }, 20000));
      XMoveResizeWindow(server_.dpy(), shown[0], 40, 20, 900, 320);
      ASSERT_TRUE(
          pmtest::waitFor([&] { return (r = server_.clientRect(shown[0])).cx == 900; }, 5000));
      pause(1000);
    }
    if (HasFatalFailure()) return;
    const long incrs = traceLines("[x11]", {": INCR, at least"});
    const long stalls = traceLines("[x11]", {"stopped reading"});
    pmtest::dragWithMouse(server_, customers_,
                          {static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 2)},
                          400);
    if (!stall) {
      EXPECT_TRUE(pmtest::waitFor([&] { return readFile(folder + "/text.out") == big; }, 20000))
          << readFile(folder + "/text.out").size() << " bytes of " << big.size();
      EXPECT_EQ(traceLines("[x11]", {": INCR, at least"}), incrs + 1);
    } else {
      EXPECT_TRUE(pmtest::waitFor([&] { return traceLines("[x11]", {"stopped reading"}) > stalls; },
                                  15000));
    }
    gtk.stop();
  }
  EXPECT_EQ(messageBoxes(), 0);
  endProgram();
}

// Two tables dragged onto a file manager that takes a file list become two files;
// the files offered stay until the program ends, and those of a run that was
// killed go at the end of the next.
TEST_F(DesktopForms, OfferedFilesOfAKilledRunGoWithTheNext) {
  const std::string folder = dir_.path() + "/folder";
  std::filesystem::create_directories(folder);
  DesktopProgram fm;
  std::string why;
  if (!fm.start({"/usr/bin/spacefm", "-w", folder}, server_.displayName(), dir_.path() + "/home",
                &why))
    GTEST_SKIP() << why;
  XServer::Rect r;
  showBeside({folder}, "", false, r);
  if (HasFatalFailure()) return;
  server_.click(customers_.x, customers_.y);
  pause(600);  // not a double-click
  server_.key(XK_Control_L, true);
  server_.click(orders_.x, orders_.y);
  server_.key(XK_Control_L, false);
  pause(600);
  pmtest::dragWithMouse(server_, orders_,
                        {static_cast<int>(r.x + r.cx / 2), static_cast<int>(r.y + r.cy / 2)}, 400);
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        return readFile(folder + "/Customers.txt") == kCustomers &&
               readFile(folder + "/Orders.txt") == pmtest::kOrdersLines;
      },
      10000));
  const std::string cache = dir_.path() + "/cache";
  EXPECT_EQ(offeredFiles(cache).size(), 3u);  // the drag's folder and its two files
  program_.signal(SIGKILL);
  program_.wait(10000);
  EXPECT_EQ(offeredFiles(cache).size(), 3u);

  pmtest::Program next;
  ASSERT_TRUE(next.start(binary_, dir_.path(), "", "windows\n", {}));
  ASSERT_TRUE(next.wait(20000));
  EXPECT_EQ(offeredFiles(cache), std::vector<std::string>{});
  EXPECT_EQ(readFile(folder + "/Customers.txt"), kCustomers);  // the user's copy stays
}

}  // namespace
