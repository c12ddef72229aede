// The session: choice of back end, queue destruction, the accounting report at
// WinTerminate, the message trace, system values and the alarm, and the ends of a
// session from outside.
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/trace.h"
#include "tests/core/probe.h"

namespace coretest {
namespace {

using ::testing::HasSubstr;

// A start that fails must return a null handle, leave an error to ask for and keep no resource
// alive. The error is asked for with 0, since there is no session handle to give.
TEST(Session, WithoutADisplayInitializeFailsCleanly) {
  setenv("PM_DISPLAY", "x11", 1);
  const char* saved = std::getenv("DISPLAY");
  // The text is copied before unsetenv, because the pointer from getenv need not stay valid once
  // the environment changes.
  std::string display = saved ? saved : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(WinInitialize(0), NULLHANDLE);
  EXPECT_NE(WinGetLastError(0), 0UL);
  EXPECT_EQ(PmLiveCount(nullptr), 0UL);
  // DISPLAY is put back only if it was set, so that an unset variable does not turn into an empty
  // one for later tests.
  if (saved) setenv("DISPLAY", display.c_str(), 1);
}

TEST(Session, QueueDestructionDestroysWhatIsLeftAndTerminateReportsLeaks) {
  pmtest::useHeadless("640x480");
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 640);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 480);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(hmq, NULLHANDLE);
  EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE) << "one queue per thread";
  static const ULONG kPixel[1] = {0};
  PmDeclarePointer(7, 1, 1, kPixel);
  HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1,
                           nullptr, nullptr);
  ASSERT_NE(f, NULLHANDLE);
  ASSERT_NE(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 7), NULLHANDLE);
  char report[256];
  // Three resources are alive here and one is left at WinTerminate, so destroying the queue must
  // account for two of them, the frame included. The loaded pointer outlives the queue.
  EXPECT_EQ(PmLiveReport(report, sizeof report), 3UL);
  EXPECT_THAT(report, HasSubstr("window: frame#1"));
  // The test never destroys the frame itself; the queue has to take it along.
  EXPECT_TRUE(WinDestroyMsgQueue(hmq));
  EXPECT_FALSE(WinIsWindow(hab, f));
  setenv("PM_LEAKS", "1", 1);
  // The capture must begin before WinTerminate, which writes the report while it ends the session.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(WinTerminate(hab));
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("PM_LEAKS");
  EXPECT_THAT(err, HasSubstr("1 resources still alive"));
  EXPECT_THAT(err, HasSubstr("pointer: pointer 7"));
  EXPECT_EQ(PmLiveCount(nullptr), 0UL) << "WinTerminate releases what it reported";
  // The handle is spent after the first call, so ending the same session twice is refused.
  EXPECT_FALSE(WinTerminate(hab));
}

// PM_TRACE is set only around the base SetUp. The lines expected later show that the choice made
// there outlasts the unsetenv, and tests that follow do not inherit the variable.
class Trace : public CoreTest {
 protected:
  void SetUp() override {
    setenv("PM_TRACE", "1", 1);
    CoreTest::SetUp();
    unsetenv("PM_TRACE");
  }
};

// The number in each line is the nesting depth: a message sent from the test is at 1, and one sent
// while that is being handled is at 2 and also names its sender after "from".
TEST_F(Trace, LinesNameTheReceiverTheMessageAndTheNesting) {
  HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1,
                           nullptr, nullptr);
  WinSetWindowText(f, "'Drag' Container");
  HWND c = child(f, FID_CLIENT);
  // The handler acts on one message of one window and returns false even then, so the default
  // procedure still sees everything.
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (hwnd == c && msg == WM_USER + 1)
      WinSendMsg(f, WM_CONTROL, MPFROM2SHORT(FID_CLIENT, 107), 0);
    return false;
  });
  testing::internal::CaptureStderr();
  WinSendMsg(c, WM_USER + 1, MPFROMLONG(0x10), 0);
  // The posted message is handled only by the dispatch that follows, at depth 1 again. The frame
  // answers SC_CLOSE by sending itself WM_CLOSE, hence depth 2.
  WinPostMsg(f, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), 0);
  PmDispatchPending(hab);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err,
              HasSubstr("pm: 1 sent Probe(FID_CLIENT) of frame#1 WM_USER+1 mp1=0x10 mp2=0x0\n"));
  // mp1 packs two shorts, the first in the low half: FID_CLIENT is 0x8008 and 107 is 0x6b, which
  // gives 0x6b8008. The trace also spells 107 out as CN_INITDRAG.
  EXPECT_THAT(err, HasSubstr("pm: 2 sent frame#1 \"'Drag' Container\" "
                             "WM_CONTROL(FID_CLIENT, CN_INITDRAG) mp1=0x6b8008 mp2=0x0 "
                             "from Probe(FID_CLIENT) of frame#1\n"));
  EXPECT_THAT(err, HasSubstr("pm: 1 posted frame#1 \"'Drag' Container\" WM_SYSCOMMAND(SC_CLOSE)"));
  EXPECT_THAT(err, HasSubstr("pm: 2 sent frame#1 \"'Drag' Container\" WM_CLOSE"));
}

// The value is a comma-separated list in which blanks around a name do not count and an unknown
// name is skipped without spoiling its neighbours: "paint,frob" still gives kPaint. "1" stands for
// messages alone, not for all channels.
TEST(TraceChannels, PmTraceNamesThem) {
  using namespace pm::trace;
  struct Case {
    const char* value;
    unsigned channels;
  } cases[] = {
      {"1", kMsg},
      {"0", 0},
      {"", 0},
      {"msg,input", kMsg | kInput},
      {" x11 , drag", kX11 | kDrag},
      {"paint,frob", kPaint},
      {"access,msg", kAccess | kMsg},
      {"all", kMsg | kInput | kX11 | kDrag | kPaint | kAccess | kWayland},
      {"wayland", kWayland},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.value), c.channels) << '"' << c.value << '"';
}

class Channels : public CoreTest {
 protected:
  void SetUp() override {
    setenv("PM_TRACE", "input,paint", 1);
    CoreTest::SetUp();
    unsetenv("PM_TRACE");
  }
};

// The pending work of the new window is dispatched before the capture starts, so the captured text
// comes from the button press and the invalidation alone.
TEST_F(Channels, EachLineNamesItsChannelAndOnlyTheChosenOnesWrite) {
  HWND t = top(1, 0, 0, 100, 100);
  PmDispatchPending(hab);
  testing::internal::CaptureStderr();
  PmInputButton(1, TRUE, 10, 20, KC_CTRL);
  PmDispatchPending(hab);
  WinInvalidateRect(t, nullptr, FALSE);
  std::string err = testing::internal::GetCapturedStderr();
  // The expected text stops before the time value, which differs from run to run.
  EXPECT_THAT(err, HasSubstr("[input] pm: ButtonDown 1 at 10,20 ctrl time "));
  EXPECT_THAT(err, HasSubstr("[paint] pm: dirty Probe#1 by Probe#1\n"));
  EXPECT_THAT(err, testing::Not(HasSubstr("[msg]")));
}

TEST(SystemValues, FixedValuesAndTheAlarm) {
  pmtest::useHeadless();
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_DBLCLKTIME), 500);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXDRAG), 4);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYDRAG), 4);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXICON), 32);
  std::vector<std::string> events;
  // The hook takes a plain function pointer, so the lambda captures nothing and reaches the vector
  // through the user argument.
  PmSetEventHook(
      [](PCSZ line, PVOID user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
      &events);
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_WARNING));
  // The hook has to go before `events` does, or a later event would be written to a dead local.
  PmSetEventHook(nullptr, nullptr);
  EXPECT_EQ(events, std::vector<std::string>{"alarm warning"});
  WinTerminate(hab);
}

// The display goes away under a message box that waits for the user: the box ends
// unanswered, one opened afterwards is reported but not shown, the thread's loop ends,
// long work is told to stop, and standard error gets one line however often the loss
// is reported. The next session starts afresh.
TEST_F(CoreTest, ADisplayThatGoesAwayEndsEveryLoopOnce) {
  // Automatic answers are switched off so that the boxes depend on the user, and only the loss can
  // end them.
  PmSetMsgBoxAuto(FALSE);
  std::vector<std::string> events;
  PmSetEventHook(
      [](PCSZ line, PVOID user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
      &events);
  HWND w = top(1);
  std::vector<ULONG> answers;
  setProbe([&](HWND, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg != WM_USER) return false;
    pm::backend::Event lost;
    lost.kind = pm::backend::EventKind::DisplayLost;
    // The loss is injected twice on purpose; the exact comparison of standard error below then
    // fails if the second one is reported too.
    pm::backend::current().inject(lost);
    pm::backend::current().inject(lost);
    answers.push_back(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "one", "c", 1, MB_OK));
    answers.push_back(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "two", "c", 1, MB_OK));
    return true;
  });
  WinPostMsg(w, WM_USER, nullptr, nullptr);
  testing::internal::CaptureStderr();
  QMSG qmsg;
  int dispatched = 0;
  // The limit of 100 turns a loop that would never end into a failed expectation instead of a
  // hanging test.
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0) && dispatched < 100) {
    WinDispatchMsg(hab, &qmsg);
    ++dispatched;
  }
  std::string err = testing::internal::GetCapturedStderr();
  PmSetEventHook(nullptr, nullptr);
  EXPECT_LT(dispatched, 100) << "the loop did not end";
  EXPECT_EQ(answers, (std::vector<ULONG>{MBID_ERROR, MBID_ERROR}));
  EXPECT_EQ(events, (std::vector<std::string>{"msgbox \"c\" \"one\"", "msgbox \"c\" \"two\""}));
  EXPECT_EQ(err,
            std::string(program_invocation_short_name) + ": lost the connection to the display\n");
  EXPECT_TRUE(PmDisplayLost());
  EXPECT_TRUE(PmSessionEnding());
  EXPECT_EQ(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0), FALSE) << "a loop run later ends too";

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  EXPECT_TRUE(PmDisplayLost()) << "the program asks at its very end";
  // PmDisplayLost outlives WinTerminate and is reset by the next WinInitialize. The new handles go
  // into the fixture's own hab and hmq, which still named the ended session.
  hab = WinInitialize(0);
  hmq = WinCreateMsgQueue(hab, 0);
  EXPECT_FALSE(PmDisplayLost());
  EXPECT_FALSE(PmSessionEnding());
}

// SIGTERM from another thread while a message box waits for the user: the wait ends
// at once, the box ends unanswered, the loop ends, long work is told to stop; nothing
// on standard error, and it is no lost display. Once the session is over the signal
// has its disposition from before again (the test program's default). A stop signal the process
// ignored when the session began (nohup) stays ignored.
TEST_F(CoreTest, AStopSignalEndsTheSessionQuietly) {
  PmSetMsgBoxAuto(FALSE);
  HWND w = top(1);
  ULONG answer = 0;
  setProbe([&](HWND, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg != WM_USER) return false;
    std::thread sender([] {
      // The delay gives the box time to open and wait. kill addresses the whole process, whereas
      // raise would deliver the signal to the sender thread itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(getpid(), SIGTERM);
    });
    answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "waits", "c", 1, MB_OK);
    // The thread must be joined before the handler returns, since destroying a joinable
    // std::thread terminates the program.
    sender.join();
    return true;
  });
  WinPostMsg(w, WM_USER, nullptr, nullptr);
  testing::internal::CaptureStderr();
  QMSG qmsg;
  int dispatched = 0;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0) && dispatched < 100) {
    WinDispatchMsg(hab, &qmsg);
    ++dispatched;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(dispatched, 100) << "the loop did not end";
  EXPECT_EQ(answer, MBID_ERROR);
  EXPECT_TRUE(PmSessionEnding());
  EXPECT_FALSE(PmDisplayLost());

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  struct sigaction after {};
  // With a null new action, sigaction only reads the current disposition.
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "the test program's own";

  // The signal must be ignored before WinInitialize, as the session goes by the disposition it
  // finds when it starts.
  signal(SIGHUP, SIG_IGN);
  hab = WinInitialize(0);
  EXPECT_FALSE(PmSessionEnding()) << "a new session starts afresh";
  // raise returns only after a handler would have run, so the next check needs no waiting. Under
  // the default disposition this line would kill the test program.
  raise(SIGHUP);
  EXPECT_FALSE(PmSessionEnding());
  WinTerminate(hab);
  signal(SIGHUP, SIG_DFL);
  // A fresh session and queue replace the ended ones in the fixture's members.
  hab = WinInitialize(0);
  hmq = WinCreateMsgQueue(hab, 0);
}

}  // namespace
}  // namespace coretest
