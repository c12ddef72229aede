// The window manager's hot paths: a sent message, a posted message through the loop,
// a burst of queued pointer motion (merged into one WM_MOUSEMOVE), hit-testing in a
// tree of windows, and creating and destroying a frame with a client.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "pm/pm.h"

namespace {

MRESULT countingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  static long n = 0;
  if (msg >= WM_USER || msg == WM_MOUSEMOVE) return MRFROMLONG(++n);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Session {
  Session() {
    setenv("PM_DISPLAY", "headless", 1);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Bench", countingProc, 0, 0);
    top = WinCreateWindow(HWND_DESKTOP, "Bench", "", WS_VISIBLE, 0, 0, 800, 600, NULLHANDLE,
                          HWND_TOP, 1, nullptr, nullptr);
  }
  ~Session() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HAB hab;
  HMQ hmq;
  HWND top;
};

void SendMsg(benchmark::State& state) {
  Session s;
  for (auto _ : state) benchmark::DoNotOptimize(WinSendMsg(s.top, WM_USER, 0, 0));
}
BENCHMARK(SendMsg);

void PostAndDispatch(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    WinPostMsg(s.top, WM_USER, 0, 0);
    PmDispatchPending(s.hab);
  }
}
BENCHMARK(PostAndDispatch);

void MergedMotion(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    for (long i = 0; i < state.range(0); ++i) PmInputMove(i % 800, 300, 0);
    PmDispatchPending(s.hab);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MergedMotion)->Arg(1000);

void HitTest(benchmark::State& state) {
  Session s;
  // A grid of children, each with a child of its own.
  for (long i = 0; i < state.range(0); ++i) {
    HWND c = WinCreateWindow(s.top, "Bench", "", WS_VISIBLE, (i % 40) * 20, (i / 40) * 20, 20, 20,
                             s.top, HWND_TOP, i, nullptr, nullptr);
    WinCreateWindow(c, "Bench", "", WS_VISIBLE, 5, 5, 10, 10, c, HWND_TOP, 1, nullptr, nullptr);
  }
  POINTL pt{407, 207};
  for (auto _ : state) benchmark::DoNotOptimize(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE));
}
BENCHMARK(HitTest)->Arg(1000);

void CreateAndDestroyFrame(benchmark::State& state) {
  Session s;
  FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER, NULLHANDLE, 0};
  for (auto _ : state) {
    HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1,
                             &fcd, nullptr);
    WinCreateWindow(f, "Bench", "", WS_VISIBLE, 0, 0, 0, 0, f, HWND_TOP, FID_CLIENT, nullptr,
                    nullptr);
    WinSetWindowPos(f, HWND_TOP, 0, 0, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    WinDestroyWindow(f);
  }
}
BENCHMARK(CreateAndDestroyFrame);

}  // namespace
