// Memory of a large drag under X11, made as the program makes one: n items, each
// with its four names (type, mechanism and format, folder, table) and its icon image
// 5 pixels beyond the one before, started and ended at once with Escape, then the
// names deleted and the record freed. Reports how much the process's peak resident
// memory grew for all of it, in all and per item. Needs an X display (DISPLAY), e.g.
// one started by hand with `Xvfb :57 &`.
//
//   DISPLAY=:57 build/default/bench/bench_drag_view
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
  long grew = 0;
  for (auto _ : state) {
    PmInputKey(VK_ESC, 0, TRUE, 0);
    resetPeak();
    const long before = statusKb("VmRSS:");
    std::vector<DRAGIMAGE> images(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
      images[i].cb = sizeof(DRAGIMAGE);
      images[i].hImage = icon;
      images[i].fl = DRG_ICON;
      images[i].cxOffset = images[i].cyOffset = static_cast<SHORT>(5 * i);
    }
    PDRAGINFO info = DrgAllocDraginfo(static_cast<ULONG>(n));
    for (long i = 0; i < n; ++i) {
      DRAGITEM item{};
      item.hwndItem = frame;
      item.ulItemID = static_cast<ULONG>(i);
      item.hstrType = DrgAddStrHandle("Unknown");
      item.hstrRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
      item.hstrContainerName = DrgAddStrHandle("dbase_1");
      const std::string table = "Table" + std::to_string(i);
      item.hstrSourceName = item.hstrTargetName = DrgAddStrHandle(table.c_str());
      item.fsSupportedOps = DO_COPYABLE;
      DrgSetDragitem(info, &item, sizeof item, static_cast<ULONG>(i));
    }
    DrgDrag(frame, info, images.data(), static_cast<ULONG>(n), VK_ENDDRAG, nullptr);
    DrgDeleteDraginfoStrHandles(info);
    DrgFreeDraginfo(info);
    grew = statusKb("VmHWM:") - before;
  }
  state.counters["peak_growth_kB"] = static_cast<double>(grew);
  state.counters["bytes_per_item"] = static_cast<double>(grew) * 1024 / static_cast<double>(n);
  WinDestroyPointer(icon);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
BENCHMARK(BM_DragViewMemory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(65535)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
