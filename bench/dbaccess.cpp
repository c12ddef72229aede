// Table database costs: listing every table of a file of many small tables,
// rendering one table out of a large file, with and without the listing first (a
// rendering then starts at the key line the listing saw), and the fault injection
// check that the reader makes.
//
//   build/default/bench/bench_dbaccess --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vorlante.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory, the current one while it lives, with dbase_1.db in it.
struct Scratch {
  fs::path dir, previous;
  explicit Scratch(const std::string& db) {
    std::string templ = (fs::temp_directory_path() / "vorlante-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    dir = templ;
    previous = fs::current_path();
    fs::current_path(dir);
    FILE* f = std::fopen("dbase_1.db", "wb");
    std::fwrite(db.data(), 1, db.size(), f);
    std::fclose(f);
  }
  ~Scratch() {
    fs::current_path(previous);
    fs::remove_all(dir);
  }
};

std::string smallTables(long count) {
  std::string db;
  for (long i = 0; i < count; ++i) db += "TABLEKEY=>T" + std::to_string(i) + "\nrow one\nrow two\n";
  return db + "TABLEKEY=>end_of_database\n";
}

// Ten tables of `bytes` each, of 20-byte lines.
std::string bigTables(long bytes) {
  std::string block;
  for (int i = 0; i < 1000; ++i) block += "row of the table..\n";
  std::string db;
  for (int t = 0; t < 10; ++t) {
    db += "TABLEKEY=>T" + std::to_string(t) + "\n";
    for (long n = 0; n < bytes; n += static_cast<long>(block.size())) db += block;
  }
  return db + "TABLEKEY=>end_of_database\n";
}

long listAll() {
  char name[CCHMAXPATH];
  long count = 0;
  HENUMTABLES henum = dbBeginEnumTables();
  while (dbGetNextTable(henum, name, sizeof name)) ++count;
  dbEndEnumTables(henum);
  return count;
}

void BM_ListTables(benchmark::State& state) {
  Scratch scratch(smallTables(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(listAll());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListTables)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RenderLastTable(benchmark::State& state) {
  const bool listed = state.range(1) != 0;
  Scratch scratch(bigTables(state.range(0)));
  if (listed) listAll();
  char table[] = "dbase_1:T9";
  char out[] = "TEMP.0";
  for (auto _ : state) {
    FILE* f = std::fopen(out, "w");
    std::fclose(f);
    if (!dbRenderToFile(table, out)) state.SkipWithError("rendering failed");
  }
  state.SetBytesProcessed(state.iterations() * (listed ? 1 : 10) * state.range(0));
}
BENCHMARK(BM_RenderLastTable)
    ->Args({10 << 20, 0})
    ->Args({10 << 20, 1})
    ->Unit(benchmark::kMillisecond);

// What every piece read and line written asks fault injection when no test armed
// anything.
void BM_FaultCheckNothingArmed(benchmark::State& state) {
  PmFaultClear();
  for (auto _ : state) benchmark::DoNotOptimize(PmFaultCheck("dbaccess:fgets", nullptr));
}
BENCHMARK(BM_FaultCheckNothingArmed);

}  // namespace
