// Filling a list box the way the table viewer does: one LM_INSERTITEM at the end per
// line, into a list box whose frame is still hidden, then destroying it. What one
// line costs, and that it stays the same however many lines there are.
//
//   build/default/bench/bench_listbox --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "pm/pm.h"

namespace {

struct Session {
  Session() {
    setenv("PM_DISPLAY", "headless", 1);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
  }
  ~Session() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HAB hab;
  HMQ hmq;
};

void BM_FillHiddenListBox(benchmark::State& state) {
  Session s;
  // Lines of the table viewer's kind, made before the clock runs.
  static char lines[1024][24];
  for (int i = 0; i < 1024; ++i) std::snprintf(lines[i], sizeof lines[i], "0 row %d.........", i);
  for (auto _ : state) {
    FRAMECDATA fcd{sizeof(FRAMECDATA), 0x3B, 0, 0};
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN, 100, 100, 400,
                                 200, NULLHANDLE, HWND_TOP, 1, &fcd, nullptr);
    HWND lb = WinCreateWindow(frame, WC_LISTBOX, nullptr, 0x8000000C, 0, 0, 0, 0, frame, HWND_TOP,
                              FID_CLIENT, nullptr, nullptr);
    for (long i = 0; i < state.range(0); ++i) {
      WinSendMsg(lb, LM_INSERTITEM, MPFROM2SHORT(LIT_END, 0), MPFROMP(lines[i % 1024]));
    }
    WinDestroyWindow(frame);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FillHiddenListBox)
    ->Arg(1000)
    ->Arg(1000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
