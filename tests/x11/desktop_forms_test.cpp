// The program's table dropped with the real pointer onto programs of the desktop
// that take it in another form than a direct save: a file manager that takes only
// a file list, a GTK and a Qt text field that take text, a file manager on another
// machine that is told to take the bytes; and what stays of the files offered.
// gtest first: Xlib's macros (None) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/mount.h>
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
  bool text;  // it takes text (written to FOLDER/text.out), else the file
  const char* form;  // the form it asks for, as the drag's trace names it
};

const std::string kPeers = PM_TEST_PEERS_DIR;

const Peer kRealPeers[] = {
    // Takes only a file list: it copies the file the list names.
    {"spacefm", [](const std::string& f, const std::string&) -> std::vector<std::string> {
       return {"/usr/bin/spacefm", "-w", f};
     }, false, "file list"},
    {"gtk3", [](const std::string& f, const std::string& t) -> std::vector<std::string> {
       return {"/usr/bin/python3", kPeers + "/gtk_text_view.py", t, f + "/text.out"};
     }, true, "text"},
    {"qt5", [](const std::string& f, const std::string& t) -> std::vector<std::string> {
       return {"/usr/bin/python3", kPeers + "/qt_text_edit.py", t, f + "/text.out"};
     }, true, "text"},
};

class OtherForms : public pmtest::DesktopPeerFixture,
                   public ::testing::WithParamInterface<std::tuple<Peer, bool>> {};

TEST_P(OtherForms, TheTableArrivesWhole) {
  const auto [peer, managed] = GetParam();
  const std::string folder = dir_.path() + "/folder";
  std::filesystem::create_directories(folder);
  std::string why;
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

}  // namespace
