// A start from the desktop's menu: the id the launcher passed in DESKTOP_STARTUP_ID
// is named on the first top-level windows and not passed on to children, and the
// desktop hears the start is over ("remove") once all of them are shown; a start
// that shows nothing still ends the desktop's feedback.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pm/backend/x11/x11_backend.h"
#include "pm/backend/x11/x11_startup.h"
#include "program.h"
#include "program_fixture.h"
#include "test_helpers.h"
#include "xserver.h"

namespace {

using pm::backend::NativeStyle;
using pm::backend::x11::StartupNotice;
using pm::backend::x11::X11Backend;

constexpr HWND kDrag = 0x2001;
constexpr HWND kDrop = 0x2002;
constexpr HWND kLater = 0x2003;

// Listens on the root window as a launcher does and puts the messages together.
class Launcher {
 public:
  explicit Launcher(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    XSelectInput(dpy_, DefaultRootWindow(dpy_), PropertyChangeMask);
    begin_ = XInternAtom(dpy_, "_NET_STARTUP_INFO_BEGIN", False);
    more_ = XInternAtom(dpy_, "_NET_STARTUP_INFO", False);
    XSync(dpy_, False);
  }
  ~Launcher() { XCloseDisplay(dpy_); }

  // The next whole message, or nothing within `ms`.
  std::optional<std::string> next(int ms) {
    std::optional<std::string> done;
    pmtest::waitFor([&] { return (done = read()).has_value(); }, ms);
    return done;
  }
  // Whether no message came from `sender` so far: after a round trip of the sender
  // the server has sent on all it asked for, and after one of ours it is here.
  bool quiet(Display* sender) {
    XSync(sender, False);
    XSync(dpy_, False);
    return !read();
  }

  std::optional<std::string> read() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != ClientMessage || ev.xclient.format != 8) continue;
      if (ev.xclient.message_type == begin_)
        partial_.clear();
      else if (ev.xclient.message_type != more_)
        continue;
      const char* b = ev.xclient.data.b;
      size_t n = strnlen(b, 20);
      partial_.append(b, n);
      if (n < 20) return std::exchange(partial_, std::string());
    }
    return std::nullopt;
  }

  std::string startupId(Window win) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(dpy_, win, XInternAtom(dpy_, "_NET_STARTUP_ID", False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        data)
      value.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return value;
  }

 private:
  Display* dpy_;
  Atom begin_, more_;
  std::string partial_;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.start(800, 600, &why)) GTEST_SKIP() << why;
    setenv("DISPLAY", server_.displayName().c_str(), 1);
    launcher_ = std::make_unique<Launcher>(server_.displayName());
  }
  void TearDown() override {
    backend_.reset();
    launcher_.reset();
    unsetenv("DESKTOP_STARTUP_ID");
  }
  void open(const char* id) {
    setenv("DESKTOP_STARTUP_ID", id, 1);
    backend_ = X11Backend::open();
    ASSERT_TRUE(backend_);
    EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr) << "a child would claim the launch";
  }
  Window xWindow(HWND hwnd) { return backend_->xWindow(hwnd); }

  pmtest::XServer server_;
  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<X11Backend> backend_;
};

NativeStyle frame() {
  NativeStyle s;
  s.titleBar = s.sysMenu = s.sizeBorder = s.taskList = true;
  return s;
}

TEST_F(StartupTest, TheStartEndsWhenTheFirstWindowsAreShown) {
  const std::string id = "menu-1234_TIME5678";
  open(id.c_str());
  backend_->createTopLevel(kDrag, frame());
  backend_->createTopLevel(kDrop, frame());
  backend_->place(kDrag, {0, 0, 300, 200});
  backend_->place(kDrop, {300, 0, 300, 200});
  backend_->show(kDrag, true);
  EXPECT_TRUE(launcher_->quiet(backend_->display())) << "the second window is not shown yet";
  backend_->show(kDrop, true);
  EXPECT_EQ(launcher_->next(10000), "remove: ID=" + id);
  EXPECT_EQ(launcher_->startupId(xWindow(kDrag)), id);
  EXPECT_EQ(launcher_->startupId(xWindow(kDrop)), id);

  // A window made after the start belongs to no launch.
  backend_->createTopLevel(kLater, frame());
  backend_->show(kLater, true);
  EXPECT_EQ(launcher_->startupId(xWindow(kLater)), "");
  EXPECT_TRUE(launcher_->quiet(backend_->display())) << "the start ends once";
}

TEST_F(StartupTest, AStartThatShowsNothingStillEndsTheFeedback) {
  open("quiet");
  backend_->createTopLevel(kDrag, frame());
  backend_->destroyTopLevel(kDrag);
  EXPECT_EQ(launcher_->next(10000), "remove: ID=quiet");

  open("no-window-at-all");
  backend_.reset();
  EXPECT_EQ(launcher_->next(10000), "remove: ID=no-window-at-all");
}

// The program itself, started as the desktop's menu starts it.
class StartupProgramTest : public pmtest::ProgramFixture {
 protected:
  StartupProgramTest() : ProgramFixture("TABLEKEY=>T\nrow\nTABLEKEY=>end_of_database\n") {}
};

TEST_F(StartupProgramTest, TheProgramEndsTheStartOnceItsWindowsAreUp) {
  Launcher launcher(server_.displayName());
  pmtest::Program program;
  // The script holds the program open until the test closes its windows.
  ASSERT_TRUE(program.start(binary_, dir_.path(), server_.displayName(),
                            "waitrecords \"'Drag' Container\" 99 60000\n",
                            {"DESKTOP_STARTUP_ID=menu-42_TIME1000"}));
  EXPECT_EQ(launcher.next(20000), "remove: ID=menu-42_TIME1000");
  for (const char* title : {"'Drag' Container", "'Drop' Container"}) {
    auto wins = server_.topLevelsNamed(title);
    ASSERT_EQ(wins.size(), 1u) << title;
    EXPECT_EQ(launcher.startupId(wins[0]), "menu-42_TIME1000") << title;
  }
  server_.requestClose(server_.topLevelsNamed("'Drop' Container").at(0));
  server_.requestClose(server_.topLevelsNamed("'Drag' Container").at(0));
  EXPECT_EQ(program.wait(20000), 0);
}

TEST(StartupMessageTest, ValuesAreQuotedAndIdsChecked) {
  EXPECT_EQ(StartupNotice::removeMessage("a b\"c\\d"), "remove: ID=\"a b\\\"c\\\\d\"");
  EXPECT_EQ(StartupNotice::removeMessage("plain_TIME1"), "remove: ID=plain_TIME1");
  EXPECT_TRUE(StartupNotice::acceptableId("launcher/1234-0-host_TIME42"));
  for (const std::string& bad : {std::string(), std::string("line\nbreak"), std::string(2000, 'x')})
    EXPECT_FALSE(StartupNotice::acceptableId(bad)) << bad.size();
}

}  // namespace
