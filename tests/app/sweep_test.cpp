// The fault sweep: failures nobody listed. Each scenario is run once counting every
// call that fault injection can fail (platform calls, the program's allocations,
// the table database's stream operations): N. Then for every k from 1 to N it runs
// again with the k-th call failing, once alone and once with every call from the
// k-th on failing. Every run must end (the program returns from its main), leave no
// platform resource alive and no temporary file behind, and show the user only
// messages the program has (the sanitizer build checks memory on the way).
//
// A run is the whole program, driven from the idle moments of whichever loop runs:
// the scenario's user steps, then the user closes both windows. A step whose record
// or window a failure took away is left out. When the program has not ended some
// time after the closes (a failure kept a close from arriving), the failures stop
// and the user closes again, as a user would; only a program that still does not end
// then counts as hanging.
#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <regex>

#include "app_fixture.h"
#include "pm/backend/backend.h"
#include "pm/core/events.h"
#include "pm/core/loop.h"
#include "tests/support/shop_db.h"

namespace apptest {
namespace {

// Every text the program shows in a message box, as its format.
const char* const kMessages[] = {
    "WinCreateMsgQueue RC(%X)",
    "WinCreateWindow(%s) RC(%X)",
    "WinSubclassWindow(%s) RC(%X)",
    "WinCreateWindow(hwndCnr,%s) RC(%X)",
    "CM_SETCNRINFO(%s) RC(%X)",
    "Out of memory in CreateWindow!",
    "WinSetWindowPos( hwndDrag ) RC(%X)",
    "WinSetWindowPos( hwndDrop ) RC(%X)",
    "InsertRecords CM_ALLOCRECORD RC(%X)",
    "InsertRecords CM_INSERTRECORD RC(%X)",
    "InsertRecords CM_INVALIDATERECORD RC(%X)",
    "Table name too long in %.*s.db, table left out: %.40s...",
    "Out of memory in dbBeginEnumTables!",
    "No end_of_database statement in database file!\n",
    "fgets got a bad return code in dbGetNextTable!\n",
    "DosFindNext RC(%lu)",
    "fgets got a bad return code in dbRenderToFile!\n",
    "fgets got a bad return code indbRenderToFile!\n",
    "Table %s not found in %s!",
    "Could not open output file %s",
    "Out of disk space!",
    "dragInit cant get Inst data RC(%X)",
    "Out of memory in dragInit",
    "DrgAllocDraginfo failed. RC(%X)",
    "CountSelectedRecs..CM_QUERYRECORDEMPHASIS RC(%X)",
    "SetSelectedDragItems..CM_QUERYRECORDEMPHASIS RC(%X)",
    "SetOneDragItem..CM_SETRECORDEMPHASIS RC(%X)",
    "dragInit DrgDeleteDraginfoStrHandles RC(%X)",
    "dragInit DrgFreeDraginfo RC(%X)",
    "RemoveSourceEmphasis..CM_QUERYRECORDEMPHASIS RC(%X)",
    "RemoveSourceEmphasis..CM_SETRECORDEMPHASIS RC(%X)",
    "Out of memory in DoTheRendering",
    "EndConversation cant get Inst data RC(%X)",
    "SourceCleanup cant get Inst data RC(%X)",
    "SourceCleanup DrgFreeDraginfo RC(%X)",
    "dragOver DrgAccessDraginfo RC(%X)",
    "dragOver DrgQueryDragitemPtr RC(%X)",
    "dragOver DrgFreeDraginfo RC(%X)",
    "dragDrop cant get Inst data RC(%X)",
    "dragDrop DrgAccessDraginfo RC(%X)",
    "dragDrop DrgAllocDragtransfer RC(%X)",
    "dragDrop DrgQueryDragitemPtr RC(%X)",
    "Can't get a temporary file name!!!",
    "TargetCleanup cant get Inst data RC(%X)",
    "TargetCleanup DrgDeleteDraginfoStrHandles RC(%X)",
    "TargetCleanup DrgFreeDraginfo RC(%X)",
    "RenderComplete CM_ALLOCRECORD RC(%X)",
    "RenderComplete CM_INSERTRECORD RC(%X)",
};

// The message box lines of the formats, as regular expressions.
const std::vector<std::regex>& MessagePatterns() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> out;
    for (const char* format : kMessages) {
      std::string line = MsgBoxLine(format), re;
      for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '%') {
          size_t end = line.find_first_of("sXu", i);
          re += line[end] == 's' ? ".*" : line[end] == 'X' ? "[0-9A-F]+" : "[0-9]+";
          i = end;
        } else if (std::strchr("\\^$.|?*+()[]{}", line[i])) {
          re += '\\';
          re += line[i];
        } else {
          re += line[i];
        }
      }
      out.emplace_back(re);
    }
    return out;
  }();
  return patterns;
}

bool KnownEvent(const std::string& line) {
  if (line == "alarm warning" || line == "beep 1000 100" || line == "beep 1000 1000") return true;
  for (const auto& re : MessagePatterns())
    if (std::regex_match(line, re)) return true;
  return false;
}

const char* const kKinds[] = {"window",       "record",  "strhandle", "draginfo",
                              "dragtransfer", "pointer", "accel",     "memory"};

enum Scenario { kStartAndClose, kDropOne, kDropThree, kOpenViewer, kRefusedDrag, kCancelledDrag };

struct SweepCase {
  const char* name;
  Scenario scenario;
};

class SweepTest : public AppTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("dbase_1.db", pmtest::kShopDb);
    WriteFile("dbase_2.db", "TABLEKEY=>Stock\nlamps\nTABLEKEY=>end_of_database\n");
  }

  // What went wrong in one run; empty when nothing did. A run with k 0 only counts,
  // into calls_.
  std::vector<std::string> Run(Scenario scenario, ULONG k, bool fromOn);
  std::vector<std::string> calls_;  // the operation of each call, from 1

 private:
  void Queue(std::deque<std::function<void()>>& todo, Scenario scenario);
  // Puts the steps of a drag of the record in front of what is left to do.
  void DragNow(std::deque<std::function<void()>>& todo, const char* label, bool toDrop,
               bool cancel);
};

bool Alive(HWND hwnd) { return hwnd && WinIsWindow(NULLHANDLE, hwnd); }

void SweepTest::DragNow(std::deque<std::function<void()>>& todo, const char* label, bool toDrop,
                        bool cancel) {
  if (!Alive(hwndDrag) || !Alive(hwndDrop) || !Record(hwndDrag, label)) return;
  auto steps = DragSteps(hwndDrag, label, FramePoint(toDrop ? hwndDrop : hwndDrag), 1, cancel);
  todo.insert(todo.begin(), steps.begin(), steps.end());
}

void SweepTest::Queue(std::deque<std::function<void()>>& todo, Scenario scenario) {
  switch (scenario) {
    case kStartAndClose:
      break;
    case kDropOne:
      todo.push_back([&] { DragNow(todo, "dbase_1:Customers", true, false); });
      break;
    case kDropThree:
      todo.push_back([&] {
        if (!Alive(hwndDrag)) return;
        for (const char* label : {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"})
          if (PCNRREC p = Record(hwndDrag, label)) Click(RecordPoint(hwndDrag, p), KC_CTRL);
        DragNow(todo, "dbase_1:Orders", true, false);
      });
      break;
    case kOpenViewer:
      todo.push_back([&] { DragNow(todo, "dbase_1:Customers", true, false); });
      todo.push_back([&] {
        if (Alive(hwndDrop) && Record(hwndDrop, "dbase_1:Customers"))
          DoubleClick(hwndDrop, "dbase_1:Customers");
      });
      break;
    case kRefusedDrag:
      todo.push_back([&] { DragNow(todo, "dbase_1:Customers", false, false); });
      break;
    case kCancelledDrag:
      todo.push_back([&] { DragNow(todo, "dbase_1:Customers", true, true); });
      break;
  }
}

std::vector<std::string> SweepTest::Run(Scenario scenario, ULONG k, bool fromOn) {
  std::vector<std::string> problems;
  std::map<std::string, ULONG> before;
  for (const char* kind : kKinds) before[kind] = PmLiveCount(kind);
  events.clear();

  std::deque<std::function<void()>> todo;
  Queue(todo, scenario);
  auto close = [&] {
    for (HWND* phwnd : {&hwndDrag, &hwndDrop})
      if (Alive(*phwnd)) CloseCommand(*phwnd);
  };
  todo.push_back(close);
  int idle = 0;
  bool hung = false;
  pm::core::setIdleHandler([&] {
    // No waiting for input that will not come: the next idle moment follows at once
    // (woken after the step, whose own input would take the wake-up).
    if (!todo.empty()) {
      auto step = todo.front();
      todo.pop_front();
      step();
      pm::backend::current().wake();
      return;
    }
    pm::backend::current().wake();
    ++idle;
    if (idle == 50) {
      PmFaultClear();  // the failures stop; the user closes again
      close();
    } else if (idle == 250) {
      hung = true;
      pm::core::postQuit();
    }
  });
  if (getenv("SWEEP_DEBUG")) std::fprintf(stderr, "run %lu%s\n", k, fromOn ? "+" : "");
  PmFaultSweep(k, fromOn);
  long rc = vorlanteMain();
  if (k == 0) {
    calls_.assign(1, "");
    for (ULONG i = 1; i <= PmFaultSweepCalls(); i++) {
      CHAR sz[128];
      PmFaultSweepName(i, sz, sizeof sz);
      calls_.push_back(sz);
    }
  }
  PmFaultClear();
  pm::core::setIdleHandler(nullptr);

  // Only a start whose WinInitialize fails (no display) ends with a failure.
  long expected = 0;
  for (ULONG i = 1; k > 0 && i < calls_.size(); i++)
    if (calls_[i] == "WinInitialize" && (k == i || (fromOn && k < i))) expected = 1;
  if (rc != expected) problems.push_back("exit code " + std::to_string(rc));
  if (hung) problems.push_back("did not end after the user closed its windows");
  for (const char* kind : kKinds)
    if (ULONG n = PmLiveCount(kind); n != before[kind])
      problems.push_back(std::to_string(long(n) - long(before[kind])) + " " + kind + " left");
  if (!problems.empty() && getenv("SWEEP_DEBUG")) {
    std::string report(4096, '\0');
    PmLiveReport(report.data(), report.size());
    problems.push_back(report.c_str());
  }
  for (const auto& name : TempFiles()) {
    problems.push_back(name + " left");
    unlink((Dir() + "/" + name).c_str());
  }
  for (const auto& e : events)
    if (!KnownEvent(e)) problems.push_back("unknown event: " + e);
  return problems;
}

TEST_P(SweepTest, EveryCallFailing) {
  const SweepCase& c = GetParam();
  auto start = std::chrono::steady_clock::now();
  // The first run of a process makes some things once for good: the count is taken
  // from the second.
  ASSERT_THAT(Run(c.scenario, 0, false), ::testing::IsEmpty()) << "the run without failures";
  ASSERT_THAT(Run(c.scenario, 0, false), ::testing::IsEmpty());
  const std::vector<std::string> calls = calls_;
  const ULONG n = calls.size() - 1;
  ASSERT_GT(n, 0u);

  int cFailed = 0;
  for (ULONG k = 1; k <= n; k++) {
    for (bool fromOn : {false, true}) {
      auto problems = Run(c.scenario, k, fromOn);
      if (problems.empty()) continue;
      if (++cFailed > 20) continue;
      std::string all;
      for (const auto& p : problems) all += "\n  " + p;
      ADD_FAILURE() << "call " << k << " (" << calls[k] << ")"
                    << (fromOn ? " and every later one" : "") << " failing:" << all;
    }
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  std::printf("sweep %s: N = %lu calls, %lu runs, %lld ms\n", c.name, n, 2 * n + 2, (long long)ms);
  EXPECT_EQ(cFailed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SweepTest,
    ::testing::Values(SweepCase{"StartAndClose", kStartAndClose}, SweepCase{"DropOne", kDropOne},
                      SweepCase{"DropThree", kDropThree}, SweepCase{"OpenViewer", kOpenViewer},
                      SweepCase{"RefusedDrag", kRefusedDrag},
                      SweepCase{"CancelledDrag", kCancelledDrag}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
