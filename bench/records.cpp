// Memory of the 'Drag' container's records: the program's own InsertRecords over a
// database of a million one-line tables, in resident bytes per record (what the
// process holds more after the records are in than before, over their number).
//
//   build/default/bench/bench_records
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pm/pm.h"
#include "vorlante.h"

namespace {

// The second number of statm is the resident size in pages, hence the multiplication by the page
// size; the result is 0 when the file cannot be opened or parsed.
long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_RecordBytes(benchmark::State& state) {
  const long tables = state.range(0);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_records." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block ends the stream's life, so the whole database is flushed and closed before
    // InsertRecords reads it.
    std::ofstream db(dir / "dbase_1.db");
    for (long i = 0; i < tables; ++i) db << "TABLEKEY=>Table_" << i << "\nrow " << i << "\n";
    db << "TABLEKEY=>end_of_database\n";
  }
  const std::filesystem::path was = std::filesystem::current_path();
  // InsertRecords takes only the window, no directory, so the scratch directory is made the
  // current one.
  std::filesystem::current_path(dir);
  setenv("PM_DISPLAY", "headless", 1);
  double perRecord = 0;
  long count = 0;
  for (auto _ : state) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND cnr = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "",
                               WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL,
                               0, 0, 800, 600, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    // Read once the empty container exists, so that the cost of the window itself stays out of the
    // difference.
    const long before = residentBytes();
    InsertRecords(cnr);
    const long after = residentBytes();
    count = 0;
    // Counts what the container really holds, not what was asked for; NULL ends the walk, and so
    // does the error value -1.
    for (MRESULT r =
             WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
         r && r != reinterpret_cast<MRESULT>(-1);
         r = WinSendMsg(cnr, CM_QUERYRECORD, PVOIDFROMMR(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))
      ++count;
    // For example, 400,000,000 bytes more over 1,000,000 records give 400; an empty container
    // gives 0 instead of a division by zero.
    perRecord = count ? static_cast<double>(after - before) / static_cast<double>(count) : 0;
    WinDestroyWindow(cnr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  state.counters["records"] = static_cast<double>(count);
  state.counters["bytes_per_record"] = perRecord;
  std::filesystem::current_path(was);
  std::filesystem::remove_all(dir);
}
// One iteration only: a second could reuse heap memory that the first had freed, and show too
// little growth.
BENCHMARK(BM_RecordBytes)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
