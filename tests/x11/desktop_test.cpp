// The platform's windows as a desktop sees them, under openbox on a private Xvfb:
// what each top-level window says of itself, the message box as a modal dialog of
// the window that was active, minimum sizes that keep a frame usable, and a
// minimized window that comes back when the program activates it.
// gtest first: Xlib's macros (None) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pm/draw/painter.h"
#include "pm/pm.h"
#include "xserver.h"

namespace {

using pmtest::XServer;

class DesktopOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PM_SCRIPT");
    setenv("PM_DISPLAY", "x11", 1);  // also inside a Wayland session
    std::string why;
    if (!server_.start(1024, 768, &why)) GTEST_SKIP() << why;
    if (!server_.startWindowManager(&why)) GTEST_SKIP() << why;
    setenv("DISPLAY", server_.displayName().c_str(), 1);
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, 0u);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    // As the program's container windows: in the task list, with a container.
    main_ = makeFrame("Main window", 0xC83B & ~(FCF_ICON | FCF_ACCELTABLE), WC_CONTAINER, 0, 0, 512,
                      384);
    ASSERT_NE(main_, 0u);
    ASSERT_TRUE(pump([&] { return !server_.topLevelsNamed("Main window").empty(); }));
    mainX_ = server_.topLevelsNamed("Main window")[0];
  }

  void TearDown() override {
    if (hmq_) WinDestroyMsgQueue(hmq_);
    if (hab_) WinTerminate(hab_);
  }

  HWND makeFrame(const char* title, ULONG flags, PCSZ clientClass, LONG x, LONG y, LONG cx,
                 LONG cy) {
    FRAMECDATA fcd{sizeof(FRAMECDATA), flags, 0, 0};
    HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN, x, y, cx, cy, 0,
                             HWND_TOP, 1, &fcd, nullptr);
    if (!f) return 0;
    WinCreateWindow(f, clientClass, nullptr, WS_VISIBLE, 0, 0, 0, 0, f, HWND_TOP, FID_CLIENT,
                    nullptr, nullptr);
    WinSetWindowText(f, title);
    WinSendMsg(f, WM_UPDATEFRAME, nullptr, nullptr);
    WinSetWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    return f;
  }

  template <typename Pred>
  bool pump(Pred pred, int ms = 10000) {
    return pmtest::waitFor(
        [&] {
          PmDispatchPending(hab_);
          return pred();
        },
        ms);
  }

  long wmState(Window w) const {
    auto st = server_.property(w, "WM_STATE");
    return st.empty() ? -1L : static_cast<long>(st[0]);
  }

  bool hasAtom(Window w, const char* property, const char* atom) const {
    auto v = server_.property(w, property);
    return std::find(v.begin(), v.end(), server_.atom(atom)) != v.end();
  }

  // Where the window manager's frame of a client stands among the root's children.
  int stackIndex(Window client) const {
    Window w = client, root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    for (;;) {
      if (!XQueryTree(server_.dpy(), w, &root, &parent, &children, &n)) return -1;
      if (children) XFree(children);
      if (parent == root) break;
      w = parent;
    }
    XQueryTree(server_.dpy(), root, &root, &parent, &children, &n);
    int at = -1;
    for (unsigned i = 0; i < n; ++i)
      if (children[i] == w) at = static_cast<int>(i);
    if (children) XFree(children);
    return at;
  }

  bool focusIn(Window client) const {
    Window focus = 0;
    int revert;
    XGetInputFocus(server_.dpy(), &focus, &revert);
    return focus == client;
  }

  XServer server_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND main_ = 0;
  Window mainX_ = 0;
};

std::string hostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

TEST_F(DesktopOnX, EveryTopLevelWindowSaysWhatItIs) {
  HWND viewer = makeFrame("A viewer", 0x3B, WC_LISTBOX, 100, 100, 400, 200);
  ASSERT_TRUE(pump([&] { return !server_.topLevelsNamed("A viewer").empty(); }));
  struct Case {
    Window win;
    const char* role;
  } cases[] = {{mainX_, "main-1"}, {server_.topLevelsNamed("A viewer")[0], "window-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(server_.text(c.win, "WM_CLIENT_MACHINE"), hostName());
    EXPECT_EQ(server_.text(c.win, "WM_WINDOW_ROLE"), c.role);
    EXPECT_EQ(server_.property(c.win, "_NET_WM_WINDOW_TYPE"),
              std::vector<unsigned long>{server_.atom("_NET_WM_WINDOW_TYPE_NORMAL")});
  }
  WinDestroyWindow(viewer);
}

// The box is a modal dialog of the window that was active, wide enough for its
// caption, without minimize or maximize; a click on another window of the program
// brings it back to the front and rings the bell.
TEST_F(DesktopOnX, AMessageBoxIsAModalDialogOfTheActiveWindow) {
  ASSERT_TRUE(pump([&] { return focusIn(mainX_); }));
  PmSetMsgBoxAuto(FALSE);
  const std::string caption = "Container Drag/Drop Sample Program";
  std::atomic<bool> done{false};
  std::thread user([&] {
    Display* d = server_.dpy();
    int xkbEvent = 0, xkbError, major = XkbMajorVersion, minor = XkbMinorVersion, opcode;
    XkbQueryExtension(d, &opcode, &xkbEvent, &xkbError, &major, &minor);
    XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    std::vector<Window> found;
    if (!pmtest::waitFor([&] { return !(found = server_.topLevelsNamed(caption)).empty(); },
                         10000)) {
      ADD_FAILURE() << "no message box window";
      return;
    }
    Window box = found[0];
    EXPECT_TRUE(pmtest::waitFor([&] { return focusIn(box); }, 10000)) << "the box has no focus";
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(d, box, &transientFor));
    EXPECT_EQ(transientFor, mainX_);
    EXPECT_EQ(server_.property(box, "_NET_WM_WINDOW_TYPE"),
              std::vector<unsigned long>{server_.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    EXPECT_TRUE(hasAtom(box, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"));
    EXPECT_EQ(server_.text(box, "WM_WINDOW_ROLE"), "message-box");
    EXPECT_EQ(server_.text(box, "WM_CLIENT_MACHINE"), hostName());
    // No minimize or maximize button (openbox keeps minimizing on its menu and keys
    // whatever a window asks, and a box minimized so comes back on the next click).
    auto motif = server_.property(box, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[2] & (0x1 | 0x20 | 0x40), 0u) << "decorations " << motif[2];
    EXPECT_TRUE(hasAtom(box, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      EXPECT_FALSE(hasAtom(box, "_NET_WM_ALLOWED_ACTIONS", action)) << action;
    EXPECT_GT(server_.clientRect(box).cx,
              pm::draw::Painter::measure(caption, pm::draw::Font::Bold).cx + 60)
        << "no room for the whole caption beside the title bar's buttons";

    // A click on the main window: the box comes back above it, with the bell.
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
    }
    auto main = server_.clientRect(mainX_);
    server_.click(static_cast<int>(main.x + 40), static_cast<int>(main.y + 40));
    int bells = 0;
    EXPECT_TRUE(pmtest::waitFor(
        [&] {
          while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == xkbEvent &&
                reinterpret_cast<XkbAnyEvent*>(&ev)->xkb_type == XkbBellNotify)
              ++bells;
          }
          return bells > 0;
        },
        5000))
        << "no bell";
    EXPECT_TRUE(
        pmtest::waitFor([&] { return stackIndex(box) > stackIndex(mainX_) && focusIn(box); }, 5000))
        << "the box is not in front, with the focus";
    server_.tap(XK_Escape);
    if (!pmtest::waitFor([&] { return done.load(); }, 5000)) server_.tap(XK_Escape);
  });
  ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Something failed RC(1001)",
                               caption.c_str(), 1, MB_OK | MB_MOVEABLE);
  done = true;
  user.join();
  EXPECT_EQ(answer, ULONG{MBID_OK});
}

// A frame cannot be shrunk below its title and one icon cell of its container.
TEST_F(DesktopOnX, AFrameKeepsRoomForItsTitleAndOneIconCell) {
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(server_.dpy(), mainX_, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_GE(hints.min_width, 112 + 16);
  EXPECT_GE(hints.min_height, 80 + 22);
  EXPECT_GE(hints.min_width, pm::draw::Painter::measure("Main window", pm::draw::Font::Bold).cx);
  // The user (here: a request of another client, which the manager constrains alike).
  XResizeWindow(server_.dpy(), mainX_, 62, 26);
  server_.sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(pump([&] {
    auto c = server_.clientRect(mainX_);
    return c.cx >= hints.min_width && c.cy >= hints.min_height;
  }));
}

// The program activates a window that the user minimized through the window
// manager (a viewer whose table is opened again): it is restored, in front, active.
TEST_F(DesktopOnX, AMinimizedWindowComesBackWhenActivated) {
  HWND viewer = makeFrame("A viewer", 0x3B, WC_LISTBOX, 100, 100, 400, 200);
  ASSERT_TRUE(pump([&] { return !server_.topLevelsNamed("A viewer").empty(); }));
  Window v = server_.topLevelsNamed("A viewer")[0];
  ASSERT_TRUE(pump([&] { return focusIn(v); }));
  XIconifyWindow(server_.dpy(), v, DefaultScreen(server_.dpy()));
  server_.sync();
  ASSERT_TRUE(pump([&] { return wmState(v) == IconicState; }));
  WinSetActiveWindow(HWND_DESKTOP, main_);
  pump([] { return false; }, 300);
  WinSetActiveWindow(HWND_DESKTOP, viewer);
  EXPECT_TRUE(pump([&] {
    return wmState(v) == NormalState && focusIn(v) && stackIndex(v) > stackIndex(mainX_);
  })) << "WM_STATE "
      << wmState(v);
  WinDestroyWindow(viewer);
}

}  // namespace
