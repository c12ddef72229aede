// Memory of the drag view under X11: a drag of n items, each with its icon image
// 5 pixels beyond the one before (as the program fans them out), started and ended
// at once with Escape. Reports how much the process's peak resident memory grew for
// it. Needs an X display (DISPLAY), e.g. one started by hand with `Xvfb :57 &`.
//
//   DISPLAY=:57 build/default/bench/bench_drag_view
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pm/pm.h"
#include "pm/pmtest.h"

namespace {

ULONG iconPixels[32 * 32];

long statusKb(const char* field) {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
    std::fclose(f);
  }
  return kb;
}

// Lets the kernel forget the peak so far: the next one is this drag's.
void resetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_DragViewMemory(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  unsetenv("PM_DISPLAY");
  const long n = state.range(0);
  for (ULONG& p : iconPixels) p = 0xFFCC0000;
  PmDeclarePointer(91, 32, 32, iconPixels);
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SIZEBORDER, NULLHANDLE, 0};
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Drag", 0, 0, 0, 400, 300, NULLHANDLE,
                               HWND_TOP, 1, &fcd, nullptr);
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 91);
  std::vector<DRAGIMAGE> images(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    images[i].cb = sizeof(DRAGIMAGE);
    images[i].hImage = icon;
    images[i].fl = DRG_ICON;
    images[i].cxOffset = images[i].cyOffset = static_cast<SHORT>(5 * i);
  }
  long grew = 0;
  for (auto _ : state) {
    PDRAGINFO info = DrgAllocDraginfo(static_cast<ULONG>(n));
    DRAGITEM item{};
    item.hwndItem = frame;
    item.fsSupportedOps = DO_COPYABLE;
    for (long i = 0; i < n; ++i) DrgSetDragitem(info, &item, sizeof item, static_cast<ULONG>(i));
    PmInputKey(VK_ESC, 0, TRUE, 0);
    resetPeak();
    const long before = statusKb("VmRSS:");
    DrgDrag(frame, info, images.data(), static_cast<ULONG>(n), VK_ENDDRAG, nullptr);
    grew = statusKb("VmHWM:") - before;
    DrgFreeDraginfo(info);
  }
  state.counters["peak_growth_kB"] = static_cast<double>(grew);
  WinDestroyPointer(icon);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
BENCHMARK(BM_DragViewMemory)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
