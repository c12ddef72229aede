// Painting a container window at full screen size: a whole repaint of a maximized
// 3840x2160 frame with about 900 icons on show, and the repaint after one record's
// emphasis changed (which should cost one cell, not the window), and an arrow key
// over a thousand and a million records with its repaint.
//
//   build/default/bench/bench_paint
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/pm.h"
#include "pm/pmres.h"

namespace {

constexpr long kScreenCx = 3840;
constexpr long kScreenCy = 2160;

ULONG iconPixels[32 * 32];

// A back end with no input that paints each top-level window into an image of the
// screen's size, as the X11 back end paints into its back buffer.
class ImageBackend final : public pm::backend::Backend {
 public:
  ImageBackend() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kScreenCx, kScreenCy);
  }
  ~ImageBackend() override { cairo_surface_destroy(surface_); }
  const char* name() const override { return "image"; }
  pm::backend::Point screenSize() const override { return {kScreenCx, kScreenCy}; }
  void inject(const pm::backend::Event&) override {}
  bool nextEvent(pm::backend::Event&, int) override { return false; }
  bool pending() override { return false; }
  pm::backend::Point pointer() const override { return {}; }
  void* beginPaint(HWND) override {
    cr_ = cairo_create(surface_);
    return cr_;
  }
  void endPaint(HWND, std::span<const pm::backend::Rect>) override {
    cairo_destroy(cr_);
    cairo_surface_flush(surface_);
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

struct Screen {
  HAB hab = 0;
  HMQ hmq = 0;
  HWND frame = 0;
  HWND cnr = 0;
  std::vector<PMINIRECORDCORE> recs;
  std::vector<std::string> labels;

  explicit Screen(long count) {
    for (ULONG& p : iconPixels) p = 0xFF3A6EA5;
    PmDeclarePointer(77, 32, 32, iconPixels);
    pm::backend::setNext(std::make_unique<ImageBackend>());
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER, NULLHANDLE, 0};
    frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Drag", 0, 0, 0, kScreenCx, kScreenCy,
                            NULLHANDLE, HWND_TOP, 1, &fcd, nullptr);
    cnr = WinCreateWindow(frame, WC_CONTAINER, "",
                          WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL, 0, 0,
                          0, 0, frame, HWND_TOP, FID_CLIENT, nullptr, nullptr);
    WinSendMsg(frame, WM_UPDATEFRAME, 0, 0);
    CNRINFO info{};
    info.cb = sizeof info;
    info.pszCnrTitle = const_cast<PSZ>("Tables");
    info.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 77);
    // Short labels fit one line, longer ones take two lines of the small font.
    static const char* const names[] = {"Customers", "Orders", "Stock", "Prices:2026",
                                        "Suppliers of the shop"};
    labels.reserve(count);
    for (long i = 0; i < count; ++i) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "dbase_%ld:%s%ld", i % 10, names[i % 5], i);
      labels.emplace_back(buf);
    }
    RECORDINSERT ri{
        sizeof(RECORDINSERT), reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, FALSE, CMA_TOP, 1};
    for (long i = 0; i < count; ++i) {
      auto* rec = static_cast<PMINIRECORDCORE>(
          PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(368), MPFROMSHORT(1))));
      rec->pszIcon = labels[static_cast<size_t>(i)].data();
      rec->hptrIcon = icon;
      WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
      recs.push_back(rec);
    }
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    WinSetFocus(HWND_DESKTOP, cnr);
    PmDispatchPending(hab);
  }
  ~Screen() {
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
};

void BM_FullRepaint(benchmark::State& state) {
  Screen s(1000);
  for (auto _ : state) {
    WinInvalidateRect(s.frame, nullptr, FALSE);
    WinUpdateWindow(s.frame);
  }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_RepaintOneRecord(benchmark::State& state) {
  Screen s(1000);
  bool on = true;
  for (auto _ : state) {
    WinSendMsg(s.cnr, CM_SETRECORDEMPHASIS, MPFROMP(s.recs[400]), MPFROM2SHORT(on, CRA_SELECTED));
    on = !on;
    WinUpdateWindow(s.frame);
  }
}
BENCHMARK(BM_RepaintOneRecord)->Unit(benchmark::kMillisecond);

// A Down key and back up in the maximized window, each with the repaint it causes:
// the cursor and the selection move to the next row and back.
void BM_DownKeyAndRepaint(benchmark::State& state) {
  Screen s(state.range(0));
  auto key = [&](USHORT vk) {
    WinSendMsg(s.cnr, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
    WinUpdateWindow(s.frame);
  };
  key(VK_HOME);
  for (auto _ : state) {
    key(VK_DOWN);
    key(VK_UP);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_DownKeyAndRepaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
