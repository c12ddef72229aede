// Painting: dirty windows are painted once the queue is empty, parents before
// children, each with a painter placed at the window and clipped to it; frames draw
// their own decorations where the display adds none.
#include "pm/core/paint.h"

#include <cairo.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pm/controls/painting.h"
#include "pm/draw/controls.h"
#include "tests/core/probe.h"
#include "tests/support/drawing.h"
#include "tests/support/recorder.h"

namespace coretest {
namespace {

using pmtest::kPosted;
using pmtest::Recorder;

class Painting : public CoreTest {
 protected:
  void SetUp() override {
    pm::backend::setNext(std::make_unique<pmtest::Drawing>());
    CoreTest::SetUp();
  }
};

using pmtest::Drawing;

TEST_F(Painting, DirtyWindowsArePaintedWhenTheQueueIsEmptyParentsFirst) {
  HWND t = top(1, 0, 0, 200, 100);
  HWND c = child(t, 5, 10, 20, 50, 30);
  long seenX = -1, seenY = -1;
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg != WM_PAINT || hwnd != c) return false;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    const pm::core::PaintContext* pc = pm::core::paintContext(hps);
    seenX = pc->x, seenY = pc->y;
    if (auto p = pm::controls::painterFor(hps))  // placed at the child and clipped to it
      p->fillRect({-100, -100, 1000, 1000}, {1, 0, 0});
    WinEndPaint(hps);
    WinInvalidateRect(hwnd, nullptr, FALSE);  // painted by this pass: no second one
    return true;
  });
  PmDispatchPending(hab);
  Recorder rec;
  rec.only({WM_PAINT, WM_USER});
  int rt = rec.watch(t, "top"), rc = rec.watch(c, "child");
  WinInvalidateRect(c, nullptr, FALSE);
  WinPostMsg(t, WM_USER, 0, 0);
  int before = Drawing::presented();
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rt, WM_USER, kPosted},
      {rt, WM_PAINT},
      {rc, WM_PAINT},
  }));
  EXPECT_EQ(Drawing::presented(), before + 1) << "one pass for the whole top-level window";
  EXPECT_EQ(seenX, 10);
  EXPECT_EQ(seenY, 100 - 20 - 30) << "upper left corner, counted from the top";
  EXPECT_EQ(Drawing::pixel(t, 11, 51), 0xFF0000UL);
  EXPECT_NE(Drawing::pixel(t, 9, 51), 0xFF0000UL);
  EXPECT_NE(Drawing::pixel(t, 11, 49), 0xFF0000UL);
  rec.clear();
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.records().empty()) << "nothing is painted twice";
}

// Each window paints red over everything it may; what the pass repaints is what was
// invalidated, so the rest of the surface keeps the green it was given.
TEST_F(Painting, OnlyTheInvalidRectanglesArePaintedAndOnlyWindowsThatReachThem) {
  HWND t = top(1, 0, 0, 200, 100);
  HWND left = child(t, 5, 0, 0, 100, 100);
  HWND right = child(t, 6, 100, 0, 100, 100);
  std::map<HWND, RECTL> told;  // WinBeginPaint's rectangle of each window painted
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg != WM_PAINT) return false;
    RECTL r{};
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
    told[hwnd] = r;
    const pm::core::PaintContext* pc = pm::core::paintContext(hps);
    auto* cr = static_cast<cairo_t*>(pc->surface);
    cairo_save(cr);
    cairo_new_path(cr);
    for (const RECTL& part : pc->invalid)
      cairo_rectangle(cr, pc->x + part.xLeft, pc->y + pc->cy - part.yTop, part.xRight - part.xLeft,
                      part.yTop - part.yBottom);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    WinEndPaint(hps);
    return true;
  });
  PmDispatchPending(hab);
  auto green = [&] { Drawing::fill(t, 0, 1, 0); };
  struct Case {
    const char* name;
    HWND window;
    RECTL rect;     // in the window's coordinates
    RECTL painted;  // what turns red, top-level coordinates (origin lower left)
    bool leftPainted, rightPainted;
  };
  const Case cases[] = {
      {"a rectangle of one child", right, {10, 20, 30, 40}, {110, 20, 130, 40}, false, true},
      {"cut to the window", left, {90, 90, 150, 150}, {90, 90, 100, 100}, true, false},
      {"across both, given to the parent", t, {90, 0, 110, 10}, {90, 0, 110, 10}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    green();
    told.clear();
    ASSERT_TRUE(WinInvalidateRect(c.window, const_cast<PRECTL>(&c.rect), FALSE));
    PmDispatchPending(hab);
    EXPECT_EQ(told.count(left) != 0, c.leftPainted);
    EXPECT_EQ(told.count(right) != 0, c.rightPainted);
    for (int y = 0; y < 100; y += 5)
      for (int x = 0; x < 200; x += 5) {
        const bool inside = x >= c.painted.xLeft && x < c.painted.xRight &&
                            y >= c.painted.yBottom && y < c.painted.yTop;
        ASSERT_EQ(Drawing::pixel(t, x, 99 - y), inside ? 0xFF0000UL : 0x00FF00UL) << x << "," << y;
      }
  }
  // A window's own rectangle from WinBeginPaint is the invalid part of it.
  told.clear();
  RECTL r{10, 20, 30, 40};
  WinInvalidateRect(right, &r, FALSE);
  PmDispatchPending(hab);
  ASSERT_EQ(told.count(right), 1u);
  EXPECT_EQ(
      (std::array{told[right].xLeft, told[right].yBottom, told[right].xRight, told[right].yTop}),
      (std::array{10L, 20L, 30L, 40L}));
  // Without a rectangle the whole window is painted.
  green();
  WinInvalidateRect(t, nullptr, FALSE);
  PmDispatchPending(hab);
  EXPECT_EQ(Drawing::pixel(t, 0, 0), 0xFF0000UL);
  EXPECT_EQ(Drawing::pixel(t, 199, 99), 0xFF0000UL);
}

// An invalidation that what is invalid already covers adds nothing, also when another
// top-level window was invalidated in between; once the window is painted (by the
// loop or by WinUpdateWindow) the same invalidation paints it again.
TEST_F(Painting, AnInvalidationAlreadyCoveredAddsNothingAndCountsAgainAfterThePaint) {
  HWND a = top(1, 0, 0, 100, 100);
  HWND b = top(2, 200, 0, 100, 100);
  std::vector<RECTL> told;  // WinBeginPaint's rectangles of a
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg != WM_PAINT || hwnd != a) return false;
    RECTL r{};
    WinEndPaint(WinBeginPaint(hwnd, NULLHANDLE, &r));
    told.push_back(r);
    return true;
  });
  PmDispatchPending(hab);
  Recorder rec;
  rec.only({WM_PAINT});
  int ra = rec.watch(a, "a"), rb = rec.watch(b, "b");
  RECTL small{10, 10, 20, 20};
  RECTL inside{12, 12, 18, 18};
  told.clear();
  WinInvalidateRect(a, &small, FALSE);
  WinInvalidateRect(a, &inside, FALSE);
  WinInvalidateRect(b, &small, FALSE);
  WinInvalidateRect(a, &inside, FALSE);
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({{ra, WM_PAINT}, {rb, WM_PAINT}}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ((std::array{told[0].xLeft, told[0].yBottom, told[0].xRight, told[0].yTop}),
            (std::array{10L, 10L, 20L, 20L}));

  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "painted by WinUpdateWindow" : "painted by the loop");
    rec.clear();
    WinInvalidateRect(a, &inside, FALSE);
    if (update) WinUpdateWindow(a);
    PmDispatchPending(hab);
    EXPECT_TRUE(rec.matches({{ra, WM_PAINT}}));
  }
}

// What is invalidated while a top-level window is hidden paints nothing then; shown,
// the window is painted whole, its children included, whatever was invalidated of
// it before (a list filled while its frame was hidden). The same holds for a window
// shown by setting WS_VISIBLE in its style.
TEST_F(Painting, AWindowShownAfterChangesWhileHiddenIsPaintedWhole) {
  const std::pair<const char*, std::function<BOOL(HWND)>> shows[] = {
      {"WinShowWindow", [](HWND t) { return WinShowWindow(t, TRUE); }},
      {"QWL_STYLE",
       [](HWND t) {
         return WinSetWindowULong(t, QWL_STYLE, WinQueryWindowULong(t, QWL_STYLE) | WS_VISIBLE);
       }},
  };
  for (const auto& [how, show] : shows) {
    SCOPED_TRACE(how);
    HWND t = top(1, 0, 0, 200, 100, 0);
    HWND c = child(t, 5, 100, 0, 100, 100);
    std::map<HWND, RECTL> told;  // WinBeginPaint's rectangle of each window painted
    setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
      if (msg != WM_PAINT) return false;
      RECTL r{};
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      told[hwnd] = r;
      if (auto p = pm::controls::painterFor(hps)) p->fillRect({0, 0, 1000, 1000}, {1, 0, 0});
      WinEndPaint(hps);
      return true;
    });
    PmDispatchPending(hab);
    RECTL small{10, 10, 20, 20};
    for (int i = 0; i < 3; ++i) {
      WinInvalidateRect(c, &small, FALSE);
      WinInvalidateRect(t, nullptr, FALSE);
      PmDispatchPending(hab);
    }
    EXPECT_TRUE(told.empty());

    Drawing::fill(t, 0, 1, 0);
    WinInvalidateRect(c, &small, FALSE);
    ASSERT_TRUE(show(t));
    PmDispatchPending(hab);
    ASSERT_EQ(told.count(t), 1u);
    ASSERT_EQ(told.count(c), 1u);
    EXPECT_EQ((std::array{told[t].xLeft, told[t].yBottom, told[t].xRight, told[t].yTop}),
              (std::array{0L, 0L, 200L, 100L}));
    EXPECT_EQ((std::array{told[c].xLeft, told[c].yBottom, told[c].xRight, told[c].yTop}),
              (std::array{0L, 0L, 100L, 100L}));
    for (int y = 0; y < 100; y += 9)
      for (int x = 0; x < 200; x += 9)
        ASSERT_EQ(Drawing::pixel(t, x, y), 0xFF0000UL) << x << "," << y;
    WinDestroyWindow(t);
  }
}

TEST_F(Painting, FramesWithoutDisplayDecorationsDrawTheirOwnAndLayTheClientInside) {
  FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SIZEBORDER, NULLHANDLE, 0};
  HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Title", 0, 0, 0, 200, 100, NULLHANDLE, HWND_TOP,
                           1, &fcd, nullptr);
  HWND c = child(f, FID_CLIENT, 0, 0, 0, 0);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  pm::draw::FrameView v;
  v.cx = 200, v.cy = 100, v.decorations = true, v.sizeBorder = true;
  RECTL want = pm::draw::frameClientRect(v);
  SWP swp;
  WinQueryWindowPos(c, &swp);
  EXPECT_EQ(swp.x, want.xLeft);
  EXPECT_EQ(swp.y, want.yBottom);
  EXPECT_EQ(swp.cx, want.xRight - want.xLeft);
  EXPECT_EQ(swp.cy, want.yTop - want.yBottom);
  EXPECT_LT(swp.cy, 100) << "room for the title bar";
}

}  // namespace
}  // namespace coretest
