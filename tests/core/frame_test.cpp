// Frame windows: close handling, accelerators, client layout, minimize / maximize,
// the resources a frame loads, and how it is mirrored to the back end.
#include <memory>

#include "pm/backend/backend.h"
#include "pm/backend/headless/headless.h"
#include "tests/core/probe.h"
#include "tests/support/recorder.h"

namespace coretest {
namespace {

using pmtest::kInput;
using pmtest::kMp1;
using pmtest::kMp2;
using pmtest::kPosted;
using pmtest::kSent;
using pmtest::Recorder;

// Resources with id 1: a 2 by 2 icon and an accelerator table. A frame created with id 1 and
// kMainFlags loads both, which the tests of keys, icons and live counts rely on.
const ULONG kIconPixels[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
PM_POINTER_RESOURCE(1, 2, 2, kIconPixels);
// F3 without modifiers gives command 100. With no shift flag in the entry, Shift+F3 does not
// match.
const ACCEL kAccel[] = {{AF_VIRTUALKEY, VK_F3, 100}};
PM_ACCELTABLE_RESOURCE(1, 437, kAccel);

constexpr ULONG kMainFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                             FCF_MAXBUTTON | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;

class Frames : public CoreTest {
 protected:
  // The id serves both as the window id and as the resource id in the FRAMECDATA, so a frame with
  // FCF_ICON or FCF_ACCELTABLE needs resources under its own id. The default size is 0 by 0; tests
  // that depend on the size set it.
  HWND frame(ULONG id, ULONG flags = kMainFlags, LONG cx = 0, LONG cy = 0) {
    FRAMECDATA fcd{sizeof(FRAMECDATA), flags, NULLHANDLE, static_cast<USHORT>(id)};
    return WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN | FS_NOBYTEALIGN, 0, 0,
                           cx, cy, NULLHANDLE, HWND_TOP, id, &fcd, nullptr);
  }
};

// A window procedure gets no user pointer, so the replaced procedure and the counter are globals.
// framePrevious must be set before closingFrame handles a message it passes on.
PFNWP framePrevious = nullptr;
int closeCommands = 0;

// Consumes command 100, so the frame's own procedure never sees it and cannot pass it on to the
// client. Everything else goes down the chain.
MRESULT closingFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 100) {
    ++closeCommands;
    return nullptr;
  }
  return framePrevious(hwnd, msg, mp1, mp2);
}

// SC_CLOSE becomes WM_CLOSE to the frame's current procedure, and the default
// handling of WM_CLOSE posts WM_QUIT, which ends the program's loop.
TEST_F(Frames, CloseCommandEndsTheLoopThroughWmClose) {
  HWND f = frame(1);
  ASSERT_NE(f, NULLHANDLE);
  Recorder rec;
  int rf = rec.watch(f, "frame");
  WinPostMsg(f, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  QMSG qmsg;
  int dispatched = 0;
  // WinGetMsg returns FALSE for WM_QUIT, so the loop ends without dispatching it. Only
  // WM_SYSCOMMAND is counted; WM_CLOSE is sent, not fetched from the queue.
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
    WinDispatchMsg(hab, &qmsg);
    ++dispatched;
  }
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_TRUE(rec.matches({
      {rf, WM_SYSCOMMAND, kPosted | kMp1, SC_CLOSE, 0, 1},
      {rf, WM_CLOSE, kSent, 0, 0, 2},
  }));
  EXPECT_TRUE(WinIsWindow(hab, f)) << "closing does not destroy the frame";
}

TEST_F(Frames, F3GivesTheAcceleratorCommandToTheFocusWindowsFrame) {
  HWND f = frame(1);
  HWND client = child(f, FID_CLIENT);
  ASSERT_TRUE(WinSetWindowPos(f, HWND_TOP, 0, 0, 200, 100, SWP_SIZE | SWP_SHOW | SWP_ACTIVATE));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, client));
  // The counter is global and would keep its value if the test ran twice in one process.
  closeCommands = 0;
  framePrevious = WinSubclassWindow(f, closingFrame);
  Recorder rec;
  rec.only({WM_COMMAND, WM_CHAR});
  int rf = rec.watch(f, "frame"), rc = rec.watch(client, "client");
  // Only the first of these four events matches the table. It turns into a posted WM_COMMAND and
  // yields no WM_CHAR, while the other three reach the focus window as ordinary keys.
  PmInputKey(VK_F3, 0, TRUE, 0);
  PmInputKey(VK_F3, 0, FALSE, 0);
  PmInputKey(VK_F4, 0, TRUE, 0);
  PmInputKey(VK_F3, 0, TRUE, KC_SHIFT);  // the table has no Shift+F3
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rf, WM_COMMAND, kPosted | kMp1 | kMp2, 100, MAKEULONG(CMDSRC_ACCELERATOR, FALSE)},
      {rc, WM_CHAR, kInput | kMp2, 0, MAKEULONG(0, VK_F3)},  // the release
      {rc, WM_CHAR, kInput | kMp2, 0, MAKEULONG(0, VK_F4)},
      {rc, WM_CHAR, kInput | kMp2, 0, MAKEULONG(0, VK_F3)},
  }));
  EXPECT_EQ(closeCommands, 1);
}

// Other commands pass through the frame to its client; the client's own
// notifications stay with the frame.
TEST_F(Frames, CommandsGoOnToTheClientButItsNotificationsDoNot) {
  HWND f = frame(1);
  HWND client = child(f, FID_CLIENT), button = child(f, 7);
  Recorder rec;
  int rc = rec.watch(client, "client");
  WinSendMsg(f, WM_COMMAND, MPFROMSHORT(101), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
  // The notification carries the client's own id, so passing it on would hand the client its own
  // message back. The next one comes from control 7 and is forwarded, which leaves two records in
  // all.
  WinSendMsg(f, WM_CONTROL, MPFROM2SHORT(FID_CLIENT, 106), 0);
  WinSendMsg(f, WM_CONTROL, MPFROM2SHORT(7, 1), MPFROMHWND(button));
  EXPECT_TRUE(rec.matches({
      {rc, WM_COMMAND, kSent | kMp1, 101},
      {rc, WM_CONTROL, kSent | kMp1, MAKEULONG(7, 1)},
  }));
}

// Takes input from a headless backend but reports its own screen size and decorations, and records
// how the frame is mirrored. The fields are static because the session owns the backend and the
// test keeps no pointer to it. Each recorded field holds only the latest call.
class Insets final : public pm::backend::Backend {
 public:
  Insets() : inner_(pm::backend::headless::create()) {}
  const char* name() const override { return "insets"; }
  pm::backend::Point screenSize() const override { return {800, 600}; }
  void inject(const pm::backend::Event& e) override { inner_->inject(e); }
  bool nextEvent(pm::backend::Event& e, int t) override { return inner_->nextEvent(e, t); }
  bool pending() override { return inner_->pending(); }
  pm::backend::Point pointer() const override { return inner_->pointer(); }
  // Reads the static value on each call, so a test can change the decorations while the session
  // runs.
  pm::backend::Insets frameInsets(HWND) const override { return insets; }
  void createTopLevel(HWND hwnd, const pm::backend::NativeStyle& ns) override {
    created = hwnd;
    style = ns;
  }
  void place(HWND, const pm::backend::Rect& r) override { placed = r; }
  void setTitle(HWND, const std::string& t) override { title = t; }
  static inline pm::backend::Insets insets;
  static inline HWND created = 0;
  static inline pm::backend::NativeStyle style;
  static inline pm::backend::Rect placed;
  static inline std::string title;

 private:
  std::unique_ptr<pm::backend::Backend> inner_;
};

class FramesWithInsets : public Frames {
 protected:
  void SetUp() override {
    // In the order left, right, top, bottom. The backend is handed over before the base setup so
    // that the session started there uses it.
    Insets::insets = {3, 5, 20, 2};
    pm::backend::setNext(std::make_unique<Insets>());
    Frames::SetUp();
  }
};

// The client fills the frame less the decorations, on every resize and on
// WM_UPDATEFRAME; a top-level frame appears natively with its flags, title and place.
TEST_F(FramesWithInsets, ClientIsLaidIntoTheFrameAndTheFrameIsMirrored) {
  // The width of 800 shows that the session really runs on the Insets backend.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
  HWND f = frame(1, FCF_TITLEBAR | FCF_SYSMENU | FCF_ICON, 400, 200);
  HWND client = child(f, FID_CLIENT, 0, 0, 0, 0);
  EXPECT_EQ(Insets::created, f);
  EXPECT_TRUE(Insets::style.titleBar && Insets::style.sysMenu && !Insets::style.sizeBorder);
  EXPECT_FALSE(Insets::style.taskList);
  ASSERT_FALSE(Insets::style.icons.empty());
  EXPECT_NE(Insets::style.icons[0].argb, nullptr);
  // The client was created 0 by 0 after the frame got its size, so this message is what lays it
  // out before the checks below.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(f, WM_UPDATEFRAME, 0, 0)), 1UL);
  SWP swp;
  WinQueryWindowPos(client, &swp);
  // Coordinates start at the bottom left, so y is the bottom inset of 2. The width is 400 - 3 - 5
  // = 392 and the height 200 - 20 - 2 = 178.
  EXPECT_EQ(swp.x, 3);
  EXPECT_EQ(swp.y, 2);
  EXPECT_EQ(swp.cx, 392);
  EXPECT_EQ(swp.cy, 178);
  WinSetWindowText(f, "Viewer");
  EXPECT_EQ(Insets::title, "Viewer");
  ASSERT_TRUE(WinSetWindowPos(f, HWND_TOP, 10, 20, 100, 50, SWP_MOVE | SWP_SIZE));
  EXPECT_EQ(Insets::placed.x, 10);
  EXPECT_EQ(Insets::placed.cy, 50);
  WinQueryWindowPos(client, &swp);
  // The same insets on the new size: 100 - 8 = 92 and 50 - 22 = 28.
  EXPECT_EQ(swp.cx, 92);
  EXPECT_EQ(swp.cy, 28);
  // A display may learn its decorations only when the window appears.
  Insets::insets = {1, 1, 1, 1};
  // Without SWP_SIZE and SWP_MOVE the zeros are ignored and the frame stays 100 by 50. Showing it
  // reads the insets again, so the client is 100 - 1 - 1 = 98 wide.
  ASSERT_TRUE(WinSetWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_SHOW));
  WinQueryWindowPos(client, &swp);
  EXPECT_EQ(swp.x, 1);
  EXPECT_EQ(swp.cx, 98);
}

TEST_F(Frames, MinimizeMaximizeAndRestore) {
  HWND f = frame(1);
  ASSERT_TRUE(WinSetWindowPos(f, HWND_TOP, 10, 20, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW));
  HWND client = child(f, FID_CLIENT);
  WinSendMsg(f, WM_SYSCOMMAND, MPFROMSHORT(SC_MAXIMIZE), 0);
  SWP swp;
  WinQueryWindowPos(f, &swp);
  EXPECT_EQ(swp.cx, 1024);
  EXPECT_EQ(swp.cy, 768);
  EXPECT_TRUE(swp.fl & SWP_MAXIMIZE);
  WinQueryWindowPos(client, &swp);
  // Only a lower bound, because the decorations take some of the 1024 pixels.
  EXPECT_GT(swp.cx, 1000) << "the client follows the frame";
  WinSendMsg(f, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), 0);
  WinQueryWindowPos(f, &swp);
  EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
  // The point lies inside the frame's normal rectangle, x 10 to 310 and y 20 to 220, so a hit test
  // that overlooked the minimized state would find the frame or its client.
  POINTL pt{50, 50};
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE), HWND_DESKTOP)
      << "a minimized frame is not hit";
  // The frame was minimized while maximized, yet restoring brings back the rectangle set at the
  // start. Neither step may overwrite the saved normal position.
  WinSendMsg(f, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), 0);
  WinQueryWindowPos(f, &swp);
  EXPECT_EQ(swp.x, 10);
  EXPECT_EQ(swp.y, 20);
  EXPECT_EQ(swp.cx, 300);
  EXPECT_EQ(swp.cy, 200);
  EXPECT_FALSE(swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE));
}

// Icons and accelerator tables a frame loads for itself go with it; loading the same
// ids again gives separate handles that each count until destroyed.
TEST_F(Frames, FrameResourcesAreAccountedAndGoWithTheFrame) {
  HWND f = frame(1);
  EXPECT_EQ(PmLiveCount("pointer"), 1UL);
  EXPECT_EQ(PmLiveCount("accel"), 1UL);
  // The frame already holds an icon with this id, but the load gives a handle of its own and the
  // count rises to 2. The failed load of id 3 adds nothing.
  HPOINTER p = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 1);
  ASSERT_NE(p, NULLHANDLE);
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 3), NULLHANDLE);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), static_cast<USHORT>(PMERR_RESOURCE_NOT_FOUND));
  EXPECT_EQ(PmLiveCount("pointer"), 2UL);
  // The frame takes its own icon and table with it; p belongs to the caller and survives until
  // destroyed.
  WinDestroyWindow(f);
  EXPECT_EQ(PmLiveCount("pointer"), 1UL);
  EXPECT_EQ(PmLiveCount("accel"), 0UL);
  EXPECT_TRUE(WinDestroyPointer(p));
  // The handle is dead after the first call, so destroying it again must be refused.
  EXPECT_FALSE(WinDestroyPointer(p));
  EXPECT_EQ(PmLiveCount(nullptr), 1UL) << "only the queue is left";
}

}  // namespace
}  // namespace coretest
