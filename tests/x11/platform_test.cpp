// The whole platform in this process on a private X server: a container window made
// through the public interface is mapped, painted (title, separator, icons, labels)
// and used with real XTest input (click selects, Ctrl+click adds, the window
// manager's close message becomes SC_CLOSE).
#include <X11/keysym.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pm/automation/screenshot.h"
#include "pm/backend/backend.h"
#include "pm/controls/msgbox.h"
#include "pm/core/paint.h"
#include "pm/draw/controls.h"
#include "pm/draw/theme.h"
#include "pm/pm.h"
#include "test_helpers.h"
#include "xserver.h"

// After gtest: its names clash with Xlib's macros.
#include <X11/Xutil.h>

namespace {

using pmtest::rgb;
using pmtest::XServer;

// A 32 by 32 icon: a red square with a transparent border.
const ULONG* redIcon() {
  // Static storage, because the returned pointer has to stay valid after the call; each call fills
  // in the same values again. The opaque part is columns and rows 4 to 27, so the icon's centre at
  // 16 falls well inside the red.
  static ULONG px[32 * 32];
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      px[y * 32 + x] = (x >= 4 && x < 28 && y >= 4 && y < 28) ? 0xFFCC0000 : 0;
  return px;
}

PFNWP oldFrameProc = nullptr;
int closeCommands = 0;
HWND dragResult = 0;
bool dragRan = false;
int dragOvers = 0;  // over the target frame
HWND targetFrame = 0;
int drops = 0;
long droppedItems = 0;
bool dragSelected = false;  // drag every selected record, not the one under the pointer
// What the target does on the drop before it answers: long work, away from the loop.
std::function<void()> whileDropping;

// The source side: a drag of the record under the pointer, with two images fanned
// out by 5 pixels; or, with dragSelected, of every selected record, an item and an
// image each, 5 pixels apart.
void startDrag(HWND frame, PCNRDRAGINIT init) {
  // A drag that begins on empty container space has no record. Nothing is started then, and
  // dragRan stays false.
  if (!init->pRecord) return;
  std::vector<PMINIRECORDCORE> recs;
  if (dragSelected) {
    // CMA_FIRST asks for the first selected record; after that each found record is passed back as
    // the place to search on from. A null answer ends the walk.
    MPARAM from = MPFROMLONG(CMA_FIRST);
    while (MRESULT r =
               WinSendMsg(init->hwndCnr, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(CRA_SELECTED))) {
      recs.push_back(static_cast<PMINIRECORDCORE>(PVOIDFROMMR(r)));
      from = MPFROMP(PVOIDFROMMR(r));
    }
  } else {
    // The same record twice: one item is dragged, but two images are drawn for it, which is what
    // makes the fan-out visible.
    recs = {reinterpret_cast<PMINIRECORDCORE>(init->pRecord),
            reinterpret_cast<PMINIRECORDCORE>(init->pRecord)};
  }
  // Items and images are counted apart. Without dragSelected there is 1 item and 2 images; with
  // it, both counts equal the number of selected records.
  const ULONG items = dragSelected ? static_cast<ULONG>(recs.size()) : 1;
  PDRAGINFO info = DrgAllocDraginfo(items);
  DRAGITEM item{};
  item.hwndItem = frame;
  item.fsSupportedOps = DO_COPYABLE;
  for (ULONG i = 0; i < items; ++i) DrgSetDragitem(info, &item, sizeof item, i);
  std::vector<DRAGIMAGE> images(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    images[i].cb = sizeof(DRAGIMAGE);
    images[i].hImage = recs[i]->hptrIcon;
    images[i].fl = DRG_ICON;
    // Image 0 gets offset (0, 0) and image 1 gets (5, 5), so each is shifted along both axes from
    // the one before.
    images[i].cxOffset = images[i].cyOffset = static_cast<SHORT>(5 * i);
  }
  // DrgDrag returns only when the drag is over. dragRan is therefore set after it, and a test that
  // sees the flag knows that dragResult is final.
  dragResult =
      DrgDrag(frame, info, images.data(), static_cast<ULONG>(images.size()), VK_ENDDRAG, nullptr);
  dragRan = true;
  DrgFreeDraginfo(info);
}

MRESULT countingFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_SYSCOMMAND && SHORT1FROMMP(mp1) == SC_CLOSE) {
    ++closeCommands;
    return nullptr;
  }
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_INITDRAG) {
    startDrag(hwnd, static_cast<PCNRDRAGINIT>(mp2));
    return nullptr;
  }
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_DRAGOVER) {
    if (hwnd == targetFrame) ++dragOvers;
    return MRFROM2SHORT(hwnd == targetFrame ? DOR_DROP : DOR_NODROP, DO_COPY);
  }
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_DROP) {
    ++drops;
    droppedItems = static_cast<PCNRDRAGINFO>(mp2)->pDragInfo->cditem;
    if (whileDropping) whileDropping();
    return nullptr;
  }
  return oldFrameProc(hwnd, msg, mp1, mp2);
}

class PlatformOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PM_SCRIPT");
    if (headless_) {
      setenv("PM_DISPLAY", "headless", 1);
      unsetenv("PM_SCREEN");
    } else {
      std::string why;
      if (!server_.start(1024, 768, &why, serverArgs_)) GTEST_SKIP() << why;
      setenv("DISPLAY", server_.displayName().c_str(), 1);
      setenv("PM_DISPLAY", "x11", 1);  // also inside a Wayland session
    }
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, 0u) << "no back end";
    hmq_ = WinCreateMsgQueue(hab_, 0);
    static bool declared = PmDeclarePointer(71, 32, 32, redIcon());
    ASSERT_TRUE(declared);
    icon_ = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 71);

    FRAMECDATA fcd{sizeof(FRAMECDATA), 0xC83B & ~FCF_ACCELTABLE, 0, 71};
    frame_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN, 0, 0, 0, 0, 0,
                             HWND_TOP, 71, &fcd, nullptr);
    ASSERT_NE(frame_, 0u);
    oldFrameProc = WinSubclassWindow(frame_, countingFrame);
    closeCommands = 0;
    cnr_ = WinCreateWindow(frame_, WC_CONTAINER, nullptr, 0x80000049, 0, 0, 0, 0, frame_, HWND_TOP,
                           FID_CLIENT, nullptr, nullptr);
    ASSERT_NE(cnr_, 0u);
    WinSetWindowText(frame_, "Real container");
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pszCnrTitle = const_cast<PSZ>("A title above the icons");
    ci.flWindowAttr = 0x00080604;
    WinSendMsg(cnr_, CM_SETCNRINFO, &ci, MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
    for (const char* label : {"first", "second", "third"}) {
      auto* rec = static_cast<PMINIRECORDCORE>(
          WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(1)));
      ASSERT_NE(rec, nullptr);
      rec->pszIcon = const_cast<PSZ>(label);
      rec->hptrIcon = icon_;
      RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
      ASSERT_TRUE(WinSendMsg(cnr_, CM_INSERTRECORD, rec, &ri));
      records_.push_back(rec);
    }
    ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 0, 0, 512, 384,
                                SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE));
    WinSetFocus(HWND_DESKTOP, cnr_);
    if (headless_) return;
    ASSERT_TRUE(pump([&] { return !server_.topLevelsNamed("Real container").empty(); }));
    pumpFor(300);
  }

  // A second container window, on the right half, that accepts every drop.
  HWND makeTarget() {
    // A title bar and a sizing border are enough for a frame that only receives drops.
    FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SIZEBORDER, 0, 0};
    HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN, 0, 0, 0, 0, 0,
                             HWND_TOP, 72, &fcd, nullptr);
    WinSubclassWindow(f, countingFrame);
    WinCreateWindow(f, WC_CONTAINER, nullptr, 0x80000049, 0, 0, 0, 0, f, HWND_TOP, FID_CLIENT,
                    nullptr, nullptr);
    WinSetWindowText(f, "Target");
    WinSetWindowPos(f, HWND_TOP, 512, 0, 512, 384, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    pump([&] { return !server_.topLevelsNamed("Target").empty(); });
    pumpFor(200);
    return f;
  }

  // Takes things down in the reverse order of SetUp: windows before the queue, and the queue
  // before the anchor block.
  void TearDown() override {
    if (frame_) WinDestroyWindow(frame_);
    if (icon_) WinDestroyPointer(icon_);
    if (hmq_) WinDestroyMsgQueue(hmq_);
    if (hab_) WinTerminate(hab_);
  }

  // Dispatches until pred() holds (at most ms).
  template <typename Pred>
  bool pump(Pred pred, int ms = 10000) {
    // Dispatching comes before the check, so pred sees the effect of the messages just handled.
    // The result is false if the time runs out first.
    return pmtest::waitFor(
        [&] {
          PmDispatchPending(hab_);
          return pred();
        },
        ms);
  }
  void pumpFor(int ms) {
    // A condition that never holds makes pump dispatch for the whole time; its false result is
    // expected and dropped.
    pump([] { return false; }, ms);
  }

  // Asks the container for the rectangle of the icon alone, without the label, and maps its middle
  // to the desktop. An icon from 100 to 132 gives 116. The result counts y upwards, as the server_
  // helpers do here.
  POINTL centreOnScreen(PMINIRECORDCORE rec) {
    RECTL r{};
    QUERYRECORDRECT q{sizeof q, reinterpret_cast<PRECORDCORE>(rec), FALSE, CMA_ICON};
    WinSendMsg(cnr_, CM_QUERYRECORDRECT, &r, &q);
    POINTL p{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
    WinMapWindowPoints(cnr_, HWND_DESKTOP, &p, 1);
    return p;
  }

  // Reads the attribute from the record itself, so it tells the container's state and not what has
  // been painted.
  bool selected(PMINIRECORDCORE rec) { return rec->flRecordAttr & CRA_SELECTED; }

  // Presses keys and checks after each that the window on the server is what painting
  // all of it gives.
  void keysLeaveAWholeRepaint() {
    const std::vector<Window> tops = server_.topLevelsNamed("Real container");
    ASSERT_EQ(tops.size(), 1u);
    auto cursored = [&](PMINIRECORDCORE rec) { return (rec->flRecordAttr & CRA_CURSORED) != 0; };
    // How many pixels of the window on the server differ from a paint of all of it.
    auto differing = [&] {
      WinUpdateWindow(frame_);
      SWP swp{};
      WinQueryWindowPos(frame_, &swp);
      const int cx = static_cast<int>(swp.cx), cy = static_cast<int>(swp.cy);
      cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cx, cy);
      cairo_t* cr = cairo_create(whole);
      pm::core::paintInto(frame_, cr);
      cairo_destroy(cr);
      cairo_surface_flush(whole);
      long wrong = cx * cy;
      if (XImage* shown = XGetImage(server_.dpy(), tops[0], 0, 0, static_cast<unsigned>(cx),
                                    static_cast<unsigned>(cy), AllPlanes, ZPixmap)) {
        const unsigned char* data = cairo_image_surface_get_data(whole);
        const int stride = cairo_image_surface_get_stride(whole);
        wrong = 0;
        for (int y = 0; y < cy; ++y)
          for (int x = 0; x < cx; ++x)
            wrong += (XGetPixel(shown, x, y) & 0xFFFFFF) !=
                     (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
        XDestroyImage(shown);
      }
      cairo_surface_destroy(whole);
      return wrong;
    };
    ASSERT_TRUE(pump([&] { return differing() == 0; })) << "the first paint is not whole";
    for (auto [key, to] : {std::pair{XK_End, 2}, {XK_Home, 0}, {XK_Right, 1}}) {
      SCOPED_TRACE(XKeysymToString(key));
      server_.tap(key);
      ASSERT_TRUE(pump([&] { return cursored(records_[to]); }));
      long wrong = -1;
      EXPECT_TRUE(pump([&] { return (wrong = differing()) == 0; }, 5000))
          << wrong << " pixels differ from a whole repaint";
    }
  }

  bool headless_ = false;
  std::vector<std::string> serverArgs_;
  XServer server_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HPOINTER icon_ = 0;
  HWND frame_ = 0, cnr_ = 0;
  std::vector<PMINIRECORDCORE> records_;
};

TEST_F(PlatformOnX, TheContainerIsPaintedWhereItHitTests) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
  for (PMINIRECORDCORE rec : records_) {
    POINTL p = centreOnScreen(rec);
    // The centre of the icon is opaque, so exact red here means that painting and hit testing
    // agree on the place.
    EXPECT_EQ(server_.pixel(static_cast<int>(p.x), static_cast<int>(p.y)), 0xCC0000u)
        << rec->pszIcon << " has no icon at its place";
  }
  // The container's title sits in the top band of the container: dark text there.
  SWP swp{};
  WinQueryWindowPos(cnr_, &swp);
  // The container's height is the y of its top edge in its own coordinates. Mapped to the desktop,
  // it bounds the 20 rows scanned below for title text.
  POINTL top{0, swp.cy};
  WinMapWindowPoints(cnr_, HWND_DESKTOP, &top, 1);
  int dark = 0;
  for (int x = 100; x < 400; ++x)
    for (int y = static_cast<int>(top.y) - 20; y < top.y; ++y)
      dark += (server_.pixel(x, y) & 0xFF) < 0x60;
  // The scan covers 300 by 20 pixels, 6000 in all, so a few stray dark ones are not taken for
  // text.
  EXPECT_GT(dark, 20);
}

TEST_F(PlatformOnX, ClicksSelectAndThePaintFollows) {
  POINTL a = centreOnScreen(records_[0]);
  POINTL b = centreOnScreen(records_[2]);
  server_.click(static_cast<int>(a.x), static_cast<int>(a.y));
  ASSERT_TRUE(pump([&] { return selected(records_[0]); })) << "a click does not select";
  // Keeps the next click far enough in time from this one not to be taken as its double-click.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Ctrl is already up again before the program dispatches the click. That works because an X
  // button event carries the modifier state of its own moment.
  server_.key(XK_Control_L, true);
  server_.click(static_cast<int>(b.x), static_cast<int>(b.y));
  server_.key(XK_Control_L, false);
  ASSERT_TRUE(pump([&] { return selected(records_[2]); }));
  EXPECT_TRUE(selected(records_[0])) << "Ctrl+click should add to the selection";
  EXPECT_FALSE(selected(records_[1]));
  pumpFor(200);
  // The selected labels show the selection colour below their icons.
  int blue = 0;
  // A 32 pixel icon ends 16 below its centre, so rows 18 to 33 below it lie in the label and not
  // in the icon. They hold 16 by 40, or 640, pixels.
  for (int dy = 18; dy < 34; ++dy)
    for (int dx = -20; dx < 20; ++dx)
      blue += server_.pixel(static_cast<int>(b.x + dx), static_cast<int>(b.y - dy)) ==
              rgb(pm::draw::theme::kSelection);
  EXPECT_GT(blue, 20);
  if (const char* keep = getenv("PM_TEST_SHOT")) pm::backend::current().screenshot(keep);
}

// A key repaints only the cells it changed, and only those go to the server: what the
// window shows afterwards is what painting all of it gives. End and Home move the
// cursor between records far apart, so that the two cells are separate parts.
// Both with the shared-memory buffer and without it (a server lacking MIT-SHM).
TEST_F(PlatformOnX, WhatAKeySendsLeavesTheWindowAsAWholeRepaint) { keysLeaveAWholeRepaint(); }

class PlatformOnXWithoutSharedMemory : public PlatformOnX {
 protected:
  PlatformOnXWithoutSharedMemory() { serverArgs_ = {"-extension", "MIT-SHM"}; }
};

TEST_F(PlatformOnXWithoutSharedMemory, WhatAKeySendsLeavesTheWindowAsAWholeRepaint) {
  keysLeaveAWholeRepaint();
}

TEST_F(PlatformOnX, TheWindowManagersCloseIsTheCloseCommand) {
  // The request goes through X, so the command arrives only while pump dispatches. at(0) throws if
  // the window is not there.
  server_.requestClose(server_.topLevelsNamed("Real container").at(0));
  EXPECT_TRUE(pump([] { return closeCommands == 1; }));
}

// The drag with the real pointer: the images follow it (centred on it, fanned out),
// the pointer is grabbed while it lasts and free afterwards, the drop goes to the
// window under the pointer in the X stacking order, and Esc cancels.
TEST_F(PlatformOnX, DragFollowsThePointerAndDropsOnTheWindowUnderIt) {
  HWND target = makeTarget();
  targetFrame = target;
  struct Case {
    const char* name;
    bool coverTarget;  // another program's window lies over the target
    bool escape;
    bool dropped;
  } cases[] = {
      {"drop", false, false, true},
      {"escape", false, true, false},
      {"covered target", true, false, false},
  };
  Display* d = server_.dpy();
  auto othersCanGrab = [&] {
    int rc = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                          GrabModeAsync, None, None, CurrentTime);
    if (rc == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return rc == GrabSuccess;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dragResult = 0;
    dragRan = false;
    dragOvers = drops = 0;
    Window cover = 0;
    if (c.coverTarget) {
      XSetWindowAttributes a{};
      a.override_redirect = True;
      a.background_pixel = 0x00FF00;
      cover = XCreateWindow(d, DefaultRootWindow(d), 512, 384, 512, 384, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
      XMapRaised(d, cover);
      XSync(d, False);
    }
    POINTL from = centreOnScreen(records_[1]);
    POINTL to{768, 150};
    std::atomic<bool> done{false};
    // The drop's handling takes long: the images are gone from the screen meanwhile.
    bool goneWhileBusy = false;
    whileDropping = [&] {
      goneWhileBusy = pmtest::waitFor(
          [&] {
            return server_.pixel(static_cast<int>(to.x), static_cast<int>(to.y)) != 0xCC0000u;
          },
          10000);
    };
    uint32_t atPointer = 0, besideImage = 0;
    bool grabbedDuring = false;
    unsigned long shapeRefused = 0, shapeAccepted = 0;
    std::thread user([&] {
      server_.moveTo(static_cast<int>(from.x), static_cast<int>(from.y));
      std::this_thread::sleep_for(std::chrono::milliseconds(700));  // no double-click
      server_.button(1, true);
      for (int i = 1; i <= 10; ++i) {
        server_.moveTo(static_cast<int>(from.x + (to.x - from.x) * i / 10),
                       static_cast<int>(from.y + (to.y - from.y) * i / 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (i == 2) {  // still over the source, which refuses the drop
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          shapeRefused = server_.cursorSerial();
        }
      }
      // The images follow the pointer once the program has seen the last motion.
      pmtest::waitFor(
          [&] {
            atPointer = static_cast<uint32_t>(
                server_.pixel(static_cast<int>(to.x), static_cast<int>(to.y)));
            besideImage = static_cast<uint32_t>(
                server_.pixel(static_cast<int>(to.x) + 8, static_cast<int>(to.y) + 8));
            return atPointer == 0xCC0000u && besideImage == 0xCC0000u;
          },
          10000);
      shapeAccepted = server_.cursorSerial();
      grabbedDuring = !othersCanGrab();
      if (const char* keep = getenv("PM_TEST_SHOT")) server_.savePng(keep);
      if (c.escape) server_.tap(XK_Escape);
      server_.button(1, false);
      done = true;
    });
    pump([&] { return done.load() && dragRan; }, 15000);
    user.join();
    pumpFor(100);
    ASSERT_TRUE(dragRan) << "the drag did not start";
    EXPECT_EQ(atPointer, 0xCC0000u) << "no drag image under the pointer";
    EXPECT_EQ(besideImage, 0xCC0000u) << "the second image is not fanned out";
    EXPECT_TRUE(grabbedDuring) << "the pointer is not grabbed during the drag";
#ifdef PM_TEST_XFIXES
    if (!c.coverTarget) {
      EXPECT_NE(shapeRefused, shapeAccepted) << "the no-drop pointer does not show";
    }
#endif
    EXPECT_TRUE(othersCanGrab()) << "the grab outlived the drag";
    EXPECT_EQ(dragResult, c.dropped ? WinWindowFromID(target, FID_CLIENT) : 0u);
    EXPECT_EQ(drops, c.dropped ? 1 : 0);
    if (c.dropped) {
      EXPECT_TRUE(goneWhileBusy) << "the drag image stayed while the drop was handled";
    }
    whileDropping = nullptr;
    if (c.coverTarget) {
      EXPECT_EQ(dragOvers, 0) << "the covered window got drag-over messages";
    } else {
      EXPECT_GT(dragOvers, 0);
    }
    EXPECT_NE(server_.pixel(static_cast<int>(to.x), static_cast<int>(to.y)), 0xCC0000u)
        << "the drag image stayed";
    if (cover) {
      XDestroyWindow(d, cover);
      XSync(d, False);
    }
  }
  WinDestroyWindow(target);
}

// A drag of 10,000 records: the view that follows the pointer stays a few icons and
// their number, whatever the count, and the drop delivers every item.
TEST_F(PlatformOnX, ADragOfTenThousandRecordsShowsABoundedView) {
  HWND target = makeTarget();
  targetFrame = target;
  // The records are inserted without repainting for each one; a single invalidation after the loop
  // covers them all.
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, FALSE, CMA_TOP, 1};
  // With the three records from SetUp this makes 10,000.
  for (int i = 0; i < 9997; ++i) {
    auto* rec = static_cast<PMINIRECORDCORE>(
        WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(1)));
    ASSERT_NE(rec, nullptr);
    rec->pszIcon = const_cast<PSZ>("more");
    rec->hptrIcon = icon_;
    ASSERT_TRUE(WinSendMsg(cnr_, CM_INSERTRECORD, rec, &ri));
  }
  MPARAM from = MPFROMLONG(CMA_FIRST);
  long count = 0;
  // count also picks the command: CMA_FIRST while it is 0, then CMA_NEXT from the record in from.
  // Null means the end and -1 an error; both stop the loop, and the count check after it catches a
  // walk that stopped early.
  while (MRESULT r = WinSendMsg(cnr_, CM_QUERYRECORD, from,
                                MPFROM2SHORT(count ? CMA_NEXT : CMA_FIRST, CMA_ITEMORDER))) {
    if (r == reinterpret_cast<MRESULT>(-1)) break;
    WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, PVOIDFROMMR(r), MPFROM2SHORT(TRUE, CRA_SELECTED));
    from = MPFROMP(PVOIDFROMMR(r));
    ++count;
  }
  ASSERT_EQ(count, 10000);
  WinInvalidateRect(cnr_, nullptr, FALSE);
  pumpFor(200);

  dragSelected = true;
  dragResult = 0;
  dragRan = false;
  drops = 0;
  droppedItems = 0;
  Display* d = server_.dpy();
  // The largest window without a window manager's frame that shows: the view.
  auto largestView = [d] {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    long largest = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return largest;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, kids[i], &a) && a.override_redirect && a.map_state == IsViewable)
        largest = std::max<long>(largest, std::max(a.width, a.height));
    }
    // The list from XQueryTree belongs to the caller, and it is null when the root has no
    // children.
    if (kids) XFree(kids);
    return largest;
  };
  POINTL start = centreOnScreen(records_[1]);
  POINTL to{768, 150};
  std::atomic<bool> done{false};
  long viewSide = 0;
  uint32_t atPointer = 0;
  // Acts as the user while the test thread is inside DrgDrag, and measures the view before letting
  // the button go, since it exists only during the drag.
  std::thread user([&] {
    server_.moveTo(static_cast<int>(start.x), static_cast<int>(start.y));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    server_.button(1, true);
    for (int i = 1; i <= 10; ++i) {
      server_.moveTo(static_cast<int>(start.x + (to.x - start.x) * i / 10),
                     static_cast<int>(start.y + (to.y - start.y) * i / 10));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    pmtest::waitFor(
        [&] {
          atPointer =
              static_cast<uint32_t>(server_.pixel(static_cast<int>(to.x), static_cast<int>(to.y)));
          viewSide = largestView();
          return atPointer == 0xCC0000u && viewSide > 0;
        },
        10000);
    if (const char* keep = getenv("PM_TEST_SHOT")) server_.savePng(keep);
    server_.button(1, false);
    done = true;
  });
  pump([&] { return done.load() && dragRan; }, 30000);
  user.join();
  pumpFor(100);
  // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
  // flag would carry over into later ones.
  dragSelected = false;
  ASSERT_TRUE(dragRan) << "the drag did not start";
  EXPECT_EQ(atPointer, 0xCC0000u) << "no drag image under the pointer";
  // More than 32 means that more than one bare icon is shown; the upper limit is fixed and does
  // not depend on the 10,000 items.
  EXPECT_GT(viewSide, 32);
  EXPECT_LE(viewSide, 256) << "the view grows with the number of items";
  EXPECT_EQ(dragResult, WinWindowFromID(target, FID_CLIENT));
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(droppedItems, 10000);
  EXPECT_EQ(largestView(), 0) << "the view stayed after the drop";
  WinDestroyWindow(target);
}

// A message box is a window of its own, drawn with its text, and a click on its OK
// button with the real pointer ends it.
TEST_F(PlatformOnX, MessageBoxShowsItsTextAndAClickOnOkEndsIt) {
  PmSetMsgBoxAuto(FALSE);
  const char* text = "WinSetWindowPos( hwndDrag ) RC(1001)\n";
  std::atomic<bool> done{false};
  long darkInText = 0;
  bool clicked = false;
  // WinMessageBox blocks the test thread until the box is answered, so the click has to come from
  // a second thread.
  std::thread user([&] {
    std::vector<Window> box;
    if (!pmtest::waitFor([&] { return !(box = server_.topLevelsNamed("Caption here")).empty(); },
                         10000))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto outer = server_.outerRect(box[0]);
    // The box's inner geometry is worked out again from its outer size: frameClientRect gives the
    // client area and layoutMessageBox the text and button within it. The box must be laid out by
    // the same rules, or the click misses.
    pm::draw::FrameView fv;
    fv.cx = outer.cx;
    fv.cy = outer.cy;
    fv.decorations = true;
    RECTL client = pm::draw::frameClientRect(fv);
    pm::controls::MessageBoxLayout l = pm::controls::layoutMessageBox(text, 1024);
    long cx0 = outer.x + client.xLeft, cy0 = outer.y + client.yBottom;
    for (long y = l.text.yBottom; y < l.text.yTop; ++y)
      for (long x = l.text.xLeft; x < l.text.xRight; ++x)
        darkInText +=
            (server_.pixel(static_cast<int>(cx0 + x), static_cast<int>(cy0 + y)) & 0xFF) < 0x60;
    // The middle of the button in screen coordinates. With outer.x 300, a client edge at 4 and a
    // button from 50 to 110 it is 300 + 4 + 80 = 384.
    server_.click(static_cast<int>(cx0 + (l.button.xLeft + l.button.xRight) / 2),
                  static_cast<int>(cy0 + (l.button.yBottom + l.button.yTop) / 2));
    // done is set only after WinMessageBox has returned, so this tells whether the click itself
    // ended the box.
    clicked = pmtest::waitFor([&] { return done.load(); }, 5000);
    if (!clicked) server_.tap(XK_Escape);  // so that the test ends, failing
  });
  ULONG answer =
      WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, "Caption here", 1, MB_OK | MB_MOVEABLE);
  // Set before the join, because the user thread may still be waiting for it; its results are read
  // after the join.
  done = true;
  user.join();
  ASSERT_TRUE(clicked) << "no message box window, or the click on OK did not end it";
  EXPECT_EQ(answer, ULONG{MBID_OK});
  EXPECT_GT(darkInText, 40) << "no text in the box";
  pumpFor(200);
  EXPECT_TRUE(server_.topLevelsNamed("Caption here").empty());
}

// Without a display the screenshot is the platform's own composite of its windows:
// the desktop, the frame with the title bar it draws itself, the container's icons
// where the container hit-tests them.
class PlatformHeadless : public PlatformOnX {
 protected:
  // Runs before SetUp, which then chooses the headless display and leaves server_ unstarted.
  PlatformHeadless() { headless_ = true; }
};

TEST_F(PlatformHeadless, ScreenshotPaintsTheWindowsInPlace) {
  // Lets messages still waiting from SetUp take effect before the picture is taken, since the
  // headless branch returns without pumping.
  PmDispatchPending(hab_);
  // The process id keeps test processes running at the same time from writing to one file.
  std::string path = testing::TempDir() + "/headless_shot_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(pm::automation::screenshot(path));
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(png), 1024);
  ASSERT_EQ(cairo_image_surface_get_height(png), 768);
  auto at = [&](long x, long y) {
    // Image rows run from the top while the platform's y runs from the bottom, so y = 0 is row
    // 767. The stride is in bytes and is therefore added before the cast to pixels.
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(png) +
                                            (767 - y) * cairo_image_surface_get_stride(png));
    // Drops the top byte, leaving a plain RGB value to compare.
    return row[x] & 0xFFFFFFu;
  };
  for (PMINIRECORDCORE rec : records_) {
    POINTL p = centreOnScreen(rec);
    EXPECT_EQ(at(p.x, p.y), 0xCC0000u) << rec->pszIcon;
  }
  // Both points lie outside the frame, which covers x 0 to 511 and y 0 to 383, so they must show
  // the same desktop colour.
  EXPECT_EQ(at(700, 600), at(10, 700)) << "the desktop outside the window";
  EXPECT_NE(at(700, 600), 0xFFFFFFu);
  // The frame's top edge is at 384, so this point is 8 pixels below it.
  EXPECT_EQ(at(60, 384 - 8), rgb(pm::draw::theme::kTitleActive)) << "the frame's title bar";
  EXPECT_EQ(at(256, 100), 0xFFFFFFu) << "the container's empty space";
  cairo_surface_destroy(png);
  std::remove(path.c_str());
}

}  // namespace
