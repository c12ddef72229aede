// A program whose thread is away from the message loop (as during a long rendering)
// on a private X server, the platform in this process: its window, uncovered and
// made larger meanwhile, shows its last picture, with the window colour in the new
// part, and the pointer over it is the busy one; back in the loop, the usual pointer
// returns. The test's own thread plays the busy program: it waits for a helper
// thread, which does what the user would, without dispatching anything.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
// clang-format on

#include <future>
#include <string>
#include <vector>

#include "pm/draw/theme.h"
#include "pm/pm.h"
#include "test_helpers.h"
#include "xserver.h"

#ifdef PM_TEST_XFIXES
#include <X11/extensions/Xfixes.h>
#endif

namespace {

using pmtest::XServer;

// The pixels of a window (its X size), top row first.
std::vector<unsigned long> pixelsOf(Display* dpy, Window w, int cx, int cy) {
  std::vector<unsigned long> out;
  XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(cx), static_cast<unsigned>(cy),
                          AllPlanes, ZPixmap);
  if (!img) return out;
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) out.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return out;
}

// The shape of the pointer now shown: its size, hot spot and pixels.
std::vector<unsigned long> pointerShape(Display* dpy) {
  std::vector<unsigned long> shape;
#ifdef PM_TEST_XFIXES
  if (XFixesCursorImage* img = XFixesGetCursorImage(dpy)) {
    shape = {img->width, img->height, img->xhot, img->yhot};
    shape.insert(shape.end(), img->pixels, img->pixels + img->width * img->height);
    XFree(img);
  }
#else
  (void)dpy;
#endif
  return shape;
}

class BusyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PM_SCRIPT");
    std::string why;
    if (!server_.start(1024, 768, &why)) GTEST_SKIP() << why;
    setenv("DISPLAY", server_.displayName().c_str(), 1);
    unsetenv("PM_DISPLAY");
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, 0u);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SYSMENU, 0, 0};
    frame_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN, 0, 0, 0, 0, 0,
                             HWND_TOP, 1, &fcd, nullptr);
    HWND cnr = WinCreateWindow(frame_, WC_CONTAINER, nullptr, WS_VISIBLE, 0, 0, 0, 0, frame_,
                               HWND_TOP, FID_CLIENT, nullptr, nullptr);
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pszCnrTitle = const_cast<PSZ>("The last picture");
    ci.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
    WinSendMsg(cnr, CM_SETCNRINFO, &ci, MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
    WinSetWindowText(frame_, "Busy");
    WinSetWindowPos(frame_, HWND_TOP, 100, 100, 400, 300,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    ASSERT_TRUE(pmtest::waitFor(
        [&] {
          PmDispatchPending(hab_);
          return !server_.topLevelsNamed("Busy").empty();
        },
        10000));
    win_ = server_.topLevelsNamed("Busy")[0];
  }

  void TearDown() override {
    if (frame_) WinDestroyWindow(frame_);
    if (hmq_) WinDestroyMsgQueue(hmq_);
    if (hab_) WinTerminate(hab_);
  }

  XServer server_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND frame_ = 0;
  Window win_ = 0;
};

TEST_F(BusyTest, AWindowOfABusyProgramKeepsItsLastPictureAndShowsTheBusyPointer) {
  Display* dpy = server_.dpy();
  constexpr int kCx = 400, kCy = 300;
  // The picture once everything is painted: no change for a while, dispatching.
  std::vector<unsigned long> last;
  ASSERT_TRUE(pmtest::waitFor(
      [&] {
        PmDispatchPending(hab_);
        auto now = pixelsOf(dpy, win_, kCx, kCy);
        bool same = now == last && !now.empty();
        last = now;
        return same && now[kCx * kCy / 2] != 0;  // painted, and stable
      },
      10000));

  // The busy pointer's shape, shown over a window of the test's own.
  server_.moveTo(750, 768 - 400);
  const std::vector<unsigned long> usual = pointerShape(dpy);
  Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 700, 500, 100, 100, 0, 0, 0);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  XChangeWindowAttributes(dpy, probe, CWOverrideRedirect, &a);
  Cursor watch = XCreateFontCursor(dpy, XC_watch);
  XDefineCursor(dpy, probe, watch);
  XMapRaised(dpy, probe);
  server_.moveTo(750, 768 - 550);
  std::vector<unsigned long> busyShape;
  pmtest::waitFor([&] { return (busyShape = pointerShape(dpy)) != usual; }, 5000);
  XDestroyWindow(dpy, probe);
  XFreeCursor(dpy, watch);
  server_.sync();

  // Away from the loop until the helper is done; it acts as the user meanwhile.
  struct Seen {
    bool busyPointer = false, uncovered = false, resized = false;
  };
  auto user = std::async(std::launch::async, [&] {
    Seen s;
    const int insideX = 300, insideY = 250;  // inside the window, platform coordinates
    server_.moveTo(insideX, insideY);
    s.busyPointer =
        busyShape.empty() || pmtest::waitFor([&] { return pointerShape(dpy) == busyShape; }, 10000);
    // Another window over most of it (X coordinates: the top left is at 100, 368),
    // then gone.
    Window cover =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 150, 150, 250, 200, 0, 0, 0x000000);
    XChangeWindowAttributes(dpy, cover, CWOverrideRedirect, &a);
    XMapRaised(dpy, cover);
    server_.sync();
    XDestroyWindow(dpy, cover);
    server_.sync();
    s.uncovered = pmtest::waitFor([&] { return pixelsOf(dpy, win_, kCx, kCy) == last; }, 10000);
    // Made larger: the old picture at its place, the window colour beside and below.
    XResizeWindow(dpy, win_, kCx + 100, kCy + 60);
    server_.sync();
    s.resized = pmtest::waitFor(
        [&] {
          auto now = pixelsOf(dpy, win_, kCx + 100, kCy + 60);
          if (now.size() != static_cast<size_t>((kCx + 100) * (kCy + 60))) return false;
          for (int y = 0; y < kCy; ++y)
            for (int x = 0; x < kCx; ++x)
              if (now[y * (kCx + 100) + x] != last[y * kCx + x]) return false;
          const unsigned long colour = pmtest::rgb(pm::draw::theme::kWindow);
          return now[10 * (kCx + 100) + kCx + 50] == colour &&
                 now[(kCy + 30) * (kCx + 100) + 10] == colour;
        },
        10000);
    return s;
  });
  const Seen seen = user.get();
  EXPECT_TRUE(seen.busyPointer) << "the pointer over the window is not the busy one";
  EXPECT_TRUE(seen.uncovered) << "the uncovered window does not show its last picture";
  EXPECT_TRUE(seen.resized) << "the larger window does not show its last picture";

  // Back in the loop: the usual pointer.
  if (!busyShape.empty()) {
    EXPECT_TRUE(pmtest::waitFor(
        [&] {
          PmDispatchPending(hab_);
          return pointerShape(dpy) != busyShape;
        },
        10000));
  }
}

}  // namespace
