// Painting: dirty windows are painted once the queue is empty, parents before
// children, each with a painter placed at the window and clipped to it; frames draw
// their own decorations where the display adds none.
#include "pm/core/paint.h"

#include <cairo.h>

#include <map>
#include <memory>

#include "pm/backend/headless/headless.h"
#include "pm/controls/painting.h"
#include "pm/draw/controls.h"
#include "tests/core/probe.h"
#include "tests/support/recorder.h"

namespace coretest {
namespace {

using pmtest::kPosted;
using pmtest::Recorder;

class Drawing final : public pm::backend::Backend {
 public:
  Drawing() : inner_(pm::backend::headless::create()) {}
  ~Drawing() override {
    for (auto& [h, s] : surfaces) cairo_surface_destroy(s);
  }
  const char* name() const override { return "drawing"; }
  pm::backend::Point screenSize() const override { return {800, 600}; }
  void inject(const pm::backend::Event& e) override { inner_->inject(e); }
  bool nextEvent(pm::backend::Event& e, int t) override { return inner_->nextEvent(e, t); }
  bool pending() override { return inner_->pending(); }
  pm::backend::Point pointer() const override { return inner_->pointer(); }
  void* beginPaint(HWND hwnd) override {
    cairo_surface_t*& s = surfaces[hwnd];
    if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
    cr_ = cairo_create(s);
    return cr_;
  }
  void endPaint(HWND) override {
    cairo_destroy(cr_);
    ++presented;
  }
  static inline std::map<HWND, cairo_surface_t*> surfaces;
  static inline int presented = 0;

 private:
  std::unique_ptr<pm::backend::Backend> inner_;
  cairo_t* cr_ = nullptr;
};

class Painting : public CoreTest {
 protected:
  void SetUp() override {
    Drawing::surfaces.clear();
    Drawing::presented = 0;
    pm::backend::setNext(std::make_unique<Drawing>());
    CoreTest::SetUp();
  }
};

ULONG pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF;
}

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
  int before = Drawing::presented;
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {rt, WM_USER, kPosted},
      {rt, WM_PAINT},
      {rc, WM_PAINT},
  }));
  EXPECT_EQ(Drawing::presented, before + 1) << "one pass for the whole top-level window";
  EXPECT_EQ(seenX, 10);
  EXPECT_EQ(seenY, 100 - 20 - 30) << "upper left corner, counted from the top";
  cairo_surface_t* s = Drawing::surfaces[t];
  EXPECT_EQ(pixel(s, 11, 51), 0xFF0000UL);
  EXPECT_NE(pixel(s, 9, 51), 0xFF0000UL);
  EXPECT_NE(pixel(s, 11, 49), 0xFF0000UL);
  rec.clear();
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.records().empty()) << "nothing is painted twice";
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
