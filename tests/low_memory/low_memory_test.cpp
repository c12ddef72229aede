// Low memory inside the platform: the k-th allocation of a call throws
// std::bad_alloc (this test program replaces operator new), alone or with every one
// after it, for every k until the call gets through. No exception comes out of a call
// of the C interface; a call that met one answers as a failed call with
// PMERR_INSUFFICIENT_MEMORY (a control program call with ERROR_NOT_ENOUGH_MEMORY),
// and when only that one allocation failed it leaves nothing behind. A message box is reported even
// when nothing of it can be built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "tests/support/session.h"

namespace {

long g_allocationsLeft = -1;  // < 0: allocations never fail
bool g_failOnce = false;      // only the one allocation fails, the later ones work
long g_failed = 0;

}  // namespace

void* operator new(std::size_t n) {
  if (g_allocationsLeft == 0) {
    ++g_failed;
    if (g_failOnce) g_allocationsLeft = -1;
    throw std::bad_alloc();
  }
  if (g_allocationsLeft > 0) --g_allocationsLeft;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The allocations above come from malloc, so free gives them back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The lines the event hook saw, kept without allocating.
char g_events[8][2048];
int g_eventCount = 0;
void keepEvent(PCSZ line, PVOID) {
  if (g_eventCount < 8) std::snprintf(g_events[g_eventCount++], sizeof g_events[0], "%s", line);
}

class LowMemory : public pmtest::PlatformTest {
 protected:
  void SetUp() override {
    pmtest::PlatformTest::SetUp();
    PmSetEventHook(keepEvent, nullptr);
  }
  void TearDown() override {
    g_allocationsLeft = -1;
    PmSetEventHook(nullptr, nullptr);
    pmtest::PlatformTest::TearDown();
  }

  // Runs `call` with the allocations from the k-th on failing, for k = 0, 1, ...
  // until one run meets no failure; `prepare` runs before each with every allocation
  // working, `check` after it (the allocations work again by then). Returns the
  // number of runs that met a failure.
  using Call = std::function<ULONG()>;
  using Check = std::function<void(ULONG, bool)>;
  long sweep(const Call& call, const Check& check, const std::function<void()>& prepare = {}) {
    long runs = 0;
    for (bool once : {true, false}) runs += sweep(call, check, prepare, once);
    return runs;
  }
  long sweep(const Call& call, const Check& check, const std::function<void()>& prepare,
             bool once) {
    for (long k = 0;; ++k) {
      if (prepare) prepare();
      ULONG before = PmLiveCount(nullptr);
      g_eventCount = 0;
      g_failed = 0;
      WinGetLastError(hab);
      g_failOnce = once;
      g_allocationsLeft = k;
      ULONG result = 0;
      bool escaped = false;
      try {
        result = call();
      } catch (...) {
        escaped = true;
      }
      g_allocationsLeft = -1;
      bool failed = g_failed > 0;
      SCOPED_TRACE("allocation " + std::to_string(k) + (once ? " fails" : " and later ones fail"));
      EXPECT_FALSE(escaped) << "an exception crossed the C interface";
      EXPECT_FALSE(WinInSendMsg(hab)) << "the failed delivery is still under way";
      check(result, failed);
      // `check` gave back what a call that got through made. With no memory at all
      // even taking back what was half made can fail; what stays goes with the session.
      char report[512] = "";
      if (once) {
        EXPECT_EQ(PmLiveReport(report, sizeof report), before)
            << "the failed call left something alive:\n"
            << report;
      }
      if (!failed || HasFailure()) return k;
    }
  }
};

TEST_F(LowMemory, AMessageBoxIsReportedEvenWhenItCannotBeBuilt) {
  const std::string text(900, 'x');
  const std::string line = "msgbox \"Caption\" \"" + text + "\"";
  PmSetMsgBoxAuto(FALSE);
  long runs = sweep(
      [&] { return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), "Caption", 1, MB_OK); },
      [&](ULONG answer, bool failed) {
        ASSERT_EQ(g_eventCount, 1);
        EXPECT_EQ(g_events[0], line);
        // A failure the box could do without (a repaint, say) leaves it working.
        EXPECT_TRUE(answer == MBID_OK || (failed && answer == MBID_ERROR)) << answer;
        if (answer == MBID_ERROR) {
          EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INSUFFICIENT_MEMORY);
        }
        PmDispatchPending(hab);  // what a failed box left in the input
      },
      [] {
        // The answer waits in the input; a box that cannot be built leaves it there.
        PmInputKey(VK_NEWLINE, 0, TRUE, 0);
        PmInputKey(VK_NEWLINE, 0, FALSE, 0);
      });
  EXPECT_GT(runs, 5);
}

MRESULT dropWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == DM_DRAGOVER) return MRFROM2SHORT(DOR_DROP, DO_COPY);
  if (msg == DM_DROP) return nullptr;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A drag that meets a failure ends as a cancelled one: the next drag starts and
// drops as if nothing had happened.
TEST_F(LowMemory, AFailedDragLeavesNoDragBehind) {
  ASSERT_TRUE(WinRegisterClass(hab, "LowMemoryDrop", dropWindowProc, 0, 0));
  auto window = [&](LONG x) {
    return WinCreateWindow(HWND_DESKTOP, "LowMemoryDrop", "", WS_VISIBLE, x, 0, 400, 300,
                           NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  };
  const HWND source = window(0), target = window(500);
  PDRAGINFO info = DrgAllocDraginfo(1);
  ASSERT_TRUE(source && target && info);
  // Pressed over the source, moved to the target and released there; spare releases
  // in case a failure loses one.
  auto gesture = [&] {
    PmInputMove(50, 50, 0);
    PmDispatchPending(hab);
    PmInputMove(600, 100, 0);
    for (int i = 0; i < 3; ++i) PmInputButton(1, FALSE, 600, 100, 0);
  };
  auto drag = [&] { return DrgDrag(source, info, nullptr, 0, VK_ENDDRAG, nullptr); };
  long runs = sweep([&] { return drag(); },
                    [&](ULONG dropped, bool failed) {
                      PmDispatchPending(hab);
                      if (!failed) {
                        EXPECT_EQ(dropped, target);
                      }
                      gesture();
                      EXPECT_EQ(drag(), target) << "the drag after a failed one";
                      PmDispatchPending(hab);
                    },
                    gesture);
  EXPECT_GT(runs, 0);
  DrgFreeDraginfo(info);
  WinDestroyWindow(source);
  WinDestroyWindow(target);
}

// Calls that allocate, each made to meet a failure at every one of its allocations.
TEST_F(LowMemory, NoExceptionCrossesTheInterface) {
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "F", 0, 0, 0, 100, 100, NULLHANDLE, HWND_TOP,
                               1, nullptr, nullptr);
  ASSERT_NE(frame, NULLHANDLE);
  const std::string longText(500, 't');
  char self[4096] = "";
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  struct Call {
    const char* name;
    std::function<ULONG()> call;  // 0: the call failed
    std::function<void()> undo;   // gives back what a call that got through made
    // The failed call's error, and what it must be when memory ran out.
    std::function<ULONG()> error;
    ULONG outOfMemory;
  };
  auto lastError = [&]() -> ULONG { return ERRORIDERROR(WinGetLastError(hab)); };
  HWND made = NULLHANDLE;
  HSTR hstr = 0;
  PDRAGINFO info = nullptr;
  HDIR hdir = HDIR_CREATE;
  const HWND cnr = WinCreateWindow(frame, WC_CONTAINER, "", WS_VISIBLE, 0, 0, 100, 100, frame,
                                   HWND_TOP, 6, nullptr, nullptr);
  auto allocRecord = [&] {
    auto* r =
        static_cast<PRECORDCORE>(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(1)));
    r->pszIcon = const_cast<PSZ>("record");
    return r;
  };
  PRECORDCORE record = allocRecord();
  RECORDINSERT insert{};
  insert.cb = sizeof insert;
  insert.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
  insert.pRecordParent = nullptr;
  insert.zOrder = CMA_TOP;
  insert.cRecordsInsert = 1;
  insert.fInvalidateRecord = TRUE;
  APIRET rc = NO_ERROR;
  const Call calls[] = {
      {"WinCreateWindow",
       [&] {
         made = WinCreateWindow(frame, WC_CONTAINER, "c", WS_VISIBLE, 0, 0, 10, 10, frame, HWND_TOP,
                                5, nullptr, nullptr);
         return made;
       },
       [&] { WinDestroyWindow(made); }, lastError, PMERR_INSUFFICIENT_MEMORY},
      {"WinSetWindowText", [&] { return WinSetWindowText(frame, longText.c_str()); }, [] {},
       lastError, PMERR_INSUFFICIENT_MEMORY},
      {"DrgAddStrHandle",
       [&] {
         hstr = DrgAddStrHandle(longText.c_str());
         return hstr;
       },
       [&] { DrgDeleteStrHandle(hstr); }, lastError, PMERR_INSUFFICIENT_MEMORY},
      {"DrgAllocDraginfo",
       [&] {
         info = DrgAllocDraginfo(3);
         return reinterpret_cast<ULONG>(info);
       },
       [&] { DrgFreeDraginfo(info); }, lastError, PMERR_INSUFFICIENT_MEMORY},
      {"CM_INSERTRECORD",
       [&] {
         // The record is made before the sweep's allocations count: it is the
         // insertion that meets the failure.
         return reinterpret_cast<ULONG>(
             WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(record), MPFROMP(&insert)));
       },
       [&] {
         WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&record), MPFROM2SHORT(1, CMA_FREE));
         record = allocRecord();
       },
       lastError, PMERR_INSUFFICIENT_MEMORY},
      {"DosFindFirst",
       [&] {
         FILEFINDBUF3 found{};
         ULONG count = 1;
         hdir = HDIR_CREATE;
         rc = DosFindFirst(self, &hdir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
         return rc == NO_ERROR;
       },
       [&] { DosFindClose(hdir); }, [&] { return rc; }, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    long runs = sweep(c.call, [&](ULONG result, bool failed) {
      if (!failed) {
        EXPECT_NE(result, 0u);
        c.undo();
      } else if (result == 0) {
        EXPECT_EQ(c.error(), c.outOfMemory);
      } else {
        c.undo();  // it got what it needed before the failure came
      }
    });
    EXPECT_GT(runs, 0) << "the call allocated nothing";
  }
  WinSendMsg(cnr, CM_FREERECORD, MPFROMP(&record), MPFROMSHORT(1));
  WinDestroyWindow(frame);
}

}  // namespace
