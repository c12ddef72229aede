// Container costs over many records: appending, a full emphasis walk that clears
// as it goes (the drag source's pattern), hit-testing a point, a move of a rubber
// band near the top (which should cost what the band touches, not what the container
// holds), and moving the cursor with an arrow key (which must cost the same however
// many records there are).
//
//   build/default/bench/bench_container --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "pm/pm.h"

namespace {

struct World {
  HAB hab = 0;
  HMQ hmq = 0;
  HWND cnr = 0;
  std::vector<PMINIRECORDCORE> recs;

  explicit World(long count) {
    setenv("PM_DISPLAY", "headless", 1);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    cnr = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "",
                          WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL, 0, 0,
                          800, 600, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    RECORDINSERT ri{
        sizeof(RECORDINSERT), reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, FALSE, CMA_TOP, 1};
    for (long i = 0; i < count; ++i) {
      auto* rec = static_cast<PMINIRECORDCORE>(
          PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(368), MPFROMSHORT(1))));
      WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
      recs.push_back(rec);
    }
  }
  ~World() {
    WinDestroyWindow(cnr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
};

void BM_InsertRecords(benchmark::State& state) {
  for (auto _ : state) {
    World w(state.range(0));
    benchmark::DoNotOptimize(w.recs.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InsertRecords)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_EmphasisWalkClearing(benchmark::State& state) {
  World w(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < w.recs.size(); i += 2)
      WinSendMsg(w.cnr, CM_SETRECORDEMPHASIS, MPFROMP(w.recs[i]), MPFROM2SHORT(TRUE, CRA_SOURCE));
    state.ResumeTiming();
    MPARAM from = MPFROMLONG(CMA_FIRST);
    while (MRESULT r = WinSendMsg(w.cnr, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(CRA_SOURCE))) {
      WinSendMsg(w.cnr, CM_SETRECORDEMPHASIS, MPFROMP(PVOIDFROMMR(r)),
                 MPFROM2SHORT(FALSE, CRA_SOURCE));
      from = MPFROMP(PVOIDFROMMR(r));
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EmphasisWalkClearing)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_RecordFromPoint(benchmark::State& state) {
  World w(state.range(0));
  QUERYRECFROMRECT q{};
  q.cb = sizeof q;
  q.rect = {60, 520, 61, 521};
  q.fsSearch = CMA_PARTIAL | CMA_ITEMORDER;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        WinSendMsg(w.cnr, CM_QUERYRECORDFROMRECT, MPFROMLONG(CMA_FIRST), MPFROMP(&q)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RecordFromPoint)->Range(1000, 100000)->Complexity();

// A Down key and back up: the cursor moves a row, the new record alone is selected.
void BM_ArrowKey(benchmark::State& state) {
  World w(state.range(0));
  WinSetFocus(HWND_DESKTOP, w.cnr);
  auto key = [&](USHORT vk) {
    WinSendMsg(w.cnr, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
  };
  key(VK_HOME);
  for (auto _ : state) {
    key(VK_DOWN);
    key(VK_UP);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ArrowKey)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

void BM_RubberBandMove(benchmark::State& state) {
  World w(state.range(0));
  // Beside the first icon, down to the second row, through the real input path.
  PmInputMove(20, 570, 0);
  PmInputButton(1, TRUE, 20, 570, 0);
  PmInputMove(150, 470, 0);
  PmDispatchPending(w.hab);
  long i = 0;
  for (auto _ : state) {
    ++i;
    PmInputMove(150 + (i & 1), 470, 0);
    PmDispatchPending(w.hab);
  }
  // How many records the band selected: a few, whatever the container holds.
  long selected = 0;
  MPARAM from = MPFROMLONG(CMA_FIRST);
  while (MRESULT r = WinSendMsg(w.cnr, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(CRA_SELECTED))) {
    ++selected;
    from = MPFROMP(PVOIDFROMMR(r));
  }
  state.counters["selected"] = static_cast<double>(selected);
  PmInputButton(1, FALSE, 150, 470, 0);
  PmDispatchPending(w.hab);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RubberBandMove)->Range(1000, 100000)->Complexity();

}  // namespace
