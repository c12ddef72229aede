// The scenario fixture: see app_fixture.h.
#include "app_fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "pm/core/events.h"
#include "pm/core/loop.h"

namespace apptest {
namespace {

// An empty result also means "not worth recording": the filter set in Start() drops such messages.
// For WM_CONTROL the notification code is in the upper half of mp1, so a container notification
// not listed here gives an empty name too.
std::string MsgName(ULONG msg, MPARAM mp1) {
  switch (msg) {
    case DM_RENDERPREPARE:
      return "DM_RENDERPREPARE";
    case DM_RENDER:
      return "DM_RENDER";
    case DM_RENDERCOMPLETE:
      return "DM_RENDERCOMPLETE";
    case DM_ENDCONVERSATION:
      return "DM_ENDCONVERSATION";
    case DM_DRAGOVER:
      return "DM_DRAGOVER";
    case DM_DRAGLEAVE:
      return "DM_DRAGLEAVE";
    case DM_DROP:
      return "DM_DROP";
    case UM_DOTHERENDERING:
      return "UM_DOTHERENDERING";
    case WM_CONTROL:
      switch (SHORT2FROMMP(mp1)) {
        case CN_INITDRAG:
          return "CN_INITDRAG";
        case CN_DRAGOVER:
          return "CN_DRAGOVER";
        case CN_DRAGLEAVE:
          return "CN_DRAGLEAVE";
        case CN_DROP:
          return "CN_DROP";
        case CN_ENTER:
          return "CN_ENTER";
      }
      break;
  }
  return "";
}

// The last component of the transfer's render-to name: "/tmp/x/TEMP1" gives "TEMP1", and a name
// without a slash comes back whole. A null transfer gives an empty string.
std::string FileOf(PDRAGTRANSFER pXfer) {
  CHAR sz[CCHMAXPATH] = "";
  if (!pXfer) return "";
  DrgQueryStrName(pXfer->hstrRenderToName, sizeof(sz), sz);
  std::string path = sz;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Step::str() const {
  std::ostringstream out;
  out << frame << " " << msg;
  if (!file.empty()) out << " " << file;
  if (msg == "DM_RENDERCOMPLETE" || msg == "DM_ENDCONVERSATION")
    out << " fl=0x" << std::hex << flags;
  // std::hex stays in force on the stream, so without std::dec a depth of 10 after the flags would
  // read "a".
  out << std::dec << " depth=" << depth;
  return out.str();
}

// The event line a message box with this text is expected to leave, in the form MsgBoxes()
// returns, so the two can be compared directly.
std::string MsgBoxLine(const std::string& text) {
  return "msgbox " + pm::events::quote("Container Drag/Drop Sample Program") + " " +
         pm::events::quote(text);
}

void AppTest::SetUp() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/vorlante-app-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  oldCwd_ = cwd;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("PM_DISPLAY", "headless", 1);
  unsetenv("PM_SCRIPT");
  PmFaultClear();
  PmSetMsgBoxAuto(TRUE);
  // The hook holds a pointer to this fixture; TearDown() takes it out again before the fixture is
  // destroyed.
  PmSetEventHook(OnEvent, this);
  hab = NULLHANDLE;
  hmq = NULLHANDLE;
  finished_ = false;
  events.clear();
  steps.clear();
  dragOvers.clear();
  onMessage = nullptr;
  // What earlier tests of this process left alive is not this test's.
  for (const char* kind : {"strhandle", "draginfo", "dragtransfer", "record", "window"})
    baseline_[kind] = PmLiveCount(kind);
}

void AppTest::TearDown() {
  // A test that started the program but did not reach Finish(), after a failed assertion for
  // example, is shut down here. Faults are cleared first, so that one still armed cannot hit the
  // cleanup.
  if (hab && !finished_) {
    PmFaultClear();
    DestroyWindows();
    if (hmq) WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DeleteTempFiles();
  }
  PmFaultClear();
  PmSetEventHook(nullptr, nullptr);
  // The recorder's callbacks write to both maps below, so it goes before they are cleared.
  recorder_.reset();
  stepOfRecord_.clear();
  overs_.clear();
  // The working directory is still the temporary one; step out of it before it is removed.
  if (!oldCwd_.empty()) (void)chdir(oldCwd_.c_str());
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  dir_.clear();
}

void AppTest::OnEvent(PCSZ pszLine, PVOID pUser) {
  static_cast<AppTest*>(pUser)->events.push_back(pszLine);
}

std::vector<std::string> AppTest::MsgBoxes() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.rfind("msgbox ", 0) == 0) out.push_back(e);
  return out;
}

void AppTest::WriteFile(const std::string& name, const std::string& content) {
  std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
}

// A file that cannot be opened reads as empty, the same as one without content; Exists() tells the
// two apart.
std::string AppTest::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool AppTest::Exists(const std::string& name) const {
  struct stat st;
  return lstat((dir_ + "/" + name).c_str(), &st) == 0;
}

std::vector<std::string> AppTest::TempFiles() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    std::string name = e.path().filename();
    if (name.rfind("TEMP", 0) == 0) out.push_back(name);
  }
  // Directory iteration has no defined order; sorting lets a test compare the list with a fixed
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

// The recorder needs the window handles, so it is attached after CreateWindows() and sees nothing
// sent during creation; what creation left in the queue is recorded by the Pump() at the end. On
// failure, whatever was already made is left to TearDown().
BOOL AppTest::Start() {
  GetCurrentPath();
  hab = WinInitialize(0);
  if (!hab) return FALSE;
  hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return FALSE;
  BOOL ok = CreateWindows(hab);
  if (ok) {
    recorder_ = std::make_unique<pmtest::Recorder>();
    recorder_->watch(hwndDrag, "Drag");
    recorder_->watch(hwndDrop, "Drop");
    recorder_->select([](ULONG msg, MPARAM mp1, MPARAM) { return !MsgName(msg, mp1).empty(); });
    recorder_->onArrival(
        [this](size_t i, HWND hwnd, MPARAM mp1, MPARAM mp2) { Arrived(i, hwnd, mp1, mp2); });
    recorder_->onReturn([this](size_t i) { Answered(i); });
    Pump();
  }
  return ok;
}

// Runs when a message arrives, before it is answered, so the file size is the one at that moment
// (-1 if there is no such file). The result is not known yet; Answered() adds it under the same
// record index.
void AppTest::Arrived(size_t index, HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const pmtest::Record& r = recorder_->records()[index];
  Step step;
  step.frame = hwnd == hwndDrag ? "Drag" : hwnd == hwndDrop ? "Drop" : "?";
  step.msg = MsgName(r.msg, mp1);
  step.depth = r.nesting;
  // For these messages mp1 is taken as a DRAGTRANSFER; for the others it must not be read as one.
  if (r.msg == DM_RENDER || r.msg == DM_RENDERPREPARE || r.msg == DM_RENDERCOMPLETE ||
      r.msg == UM_DOTHERENDERING) {
    step.file = FileOf((PDRAGTRANSFER)mp1);
    struct stat st;
    step.fileSize = stat((dir_ + "/" + step.file).c_str(), &st) == 0 ? st.st_size : -1;
  }
  if (r.msg == DM_RENDERCOMPLETE || r.msg == DM_ENDCONVERSATION) step.flags = LONGFROMMP(mp2);
  // Called before the step is stored, so a test's callback does not find the current message in
  // steps yet.
  if (onMessage) onMessage(step, hwnd, r.msg, mp1, mp2);
  if (step.msg == "CN_DRAGOVER" || step.msg == "CN_DRAGLEAVE") {
    overs_[index] = step;
  } else {
    steps.push_back(step);
    // A position and not a pointer, because steps may move its elements as it grows.
    stepOfRecord_[index] = steps.size() - 1;
  }
}

// Messages nest: an outer one is answered after those sent while it was handled. The record index
// pairs each answer with its arrival, whatever the order. Drag-over and drag-leave notifications
// enter dragOvers here, so that list is in order of answers, while steps is in order of arrivals.
void AppTest::Answered(size_t index) {
  MRESULT result = recorder_->records()[index].result;
  if (auto over = overs_.find(index); over != overs_.end()) {
    over->second.result = result;
    dragOvers.push_back(over->second);
    overs_.erase(over);
  } else if (auto s = stepOfRecord_.find(index); s != stepOfRecord_.end()) {
    // A test may clear steps while a message is still being handled; a position past the end is
    // then dropped. With position 5 and an emptied list, nothing is written.
    if (s->second < steps.size()) steps[s->second].result = result;
    stepOfRecord_.erase(s);
  }
}

void AppTest::Pump() {
  // The limit of 100 rounds keeps windows that go on posting messages to each other from hanging
  // the test.
  for (int i = 0; i < 100; i++)
    if (PmDispatchPending(hab) == 0) break;
}

BOOL AppTest::RunUntilQuit(int cIdle) {
  QMSG qmsg;
  for (int i = 0; i < cIdle; i++) {
    Pump();
    // WM_QUIT is looked for without being removed, so that the loop below, the usual one of a
    // program, dispatches what is left and ends on taking it.
    if (WinPeekMsg(hab, &qmsg, NULLHANDLE, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
      while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
      return TRUE;
    }
  }
  return FALSE;
}

void AppTest::Finish(const std::map<std::string, ULONG>& live) {
  PmFaultClear();
  DestroyWindows();
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  DeleteTempFiles();
  finished_ = true;
  for (const char* kind : {"strhandle", "draginfo", "dragtransfer", "record", "memory"}) {
    auto it = live.find(kind);
    // A kind not named in `live` must be back at its count from SetUp(). With a baseline of 3 and
    // `live` giving 2 for "strhandle", 5 must be alive.
    EXPECT_EQ(PmLiveCount(kind) - baseline_[kind], it == live.end() ? 0u : it->second)
        << "live " << kind;
  }
}

PCNRREC AppTest::Record(HWND hwndFrame, const std::string& label) const {
  PCNRREC p = (PCNRREC)WinSendMsg(Cnr(hwndFrame), CM_QUERYRECORD, MPVOID,
                                  MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
  // The container answers null after the last record and -1 on an error; neither may be followed
  // as a pointer.
  while (p && p != (PCNRREC)-1) {
    if (label == p->szTableName) return p;
    p = (PCNRREC)WinSendMsg(Cnr(hwndFrame), CM_QUERYRECORD, MPFROMP(p),
                            MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
  }
  return nullptr;
}

std::vector<std::string> AppTest::Labels(HWND hwndFrame) const {
  std::vector<std::string> out;
  PCNRREC p = (PCNRREC)WinSendMsg(Cnr(hwndFrame), CM_QUERYRECORD, MPVOID,
                                  MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
  while (p && p != (PCNRREC)-1) {
    // This is the text shown under the icon, whereas Record() searches by szTableName. A
    // std::string must not be built from a null pointer, hence the placeholder.
    out.push_back(p->mrc.pszIcon ? p->mrc.pszIcon : "(null)");
    p = (PCNRREC)WinSendMsg(Cnr(hwndFrame), CM_QUERYRECORD, MPFROMP(p),
                            MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
  }
  return out;
}

// The centre of the record's icon in desktop coordinates, as the input calls take them: an icon
// from x 10 to 42 gives 26 before mapping.
POINTL AppTest::RecordPoint(HWND hwndFrame, PCNRREC pRec) const {
  RECTL rcl{};
  QUERYRECORDRECT qrr{};
  qrr.cb = sizeof(qrr);
  qrr.pRecord = (PRECORDCORE)pRec;
  qrr.fsExtent = CMA_ICON;
  EXPECT_TRUE(WinSendMsg(Cnr(hwndFrame), CM_QUERYRECORDRECT, MPFROMP(&rcl), MPFROMP(&qrr)));
  POINTL pt{(rcl.xLeft + rcl.xRight) / 2, (rcl.yBottom + rcl.yTop) / 2};
  WinMapWindowPoints(Cnr(hwndFrame), HWND_DESKTOP, &pt, 1);
  return pt;
}

POINTL AppTest::FramePoint(HWND hwndFrame) const {
  RECTL rcl{};
  WinQueryWindowRect(Cnr(hwndFrame), &rcl);
  // Window coordinates grow upwards from the bottom left, so this is 20 in from the right edge and
  // 20 above the bottom: (280, 20) in a container 300 wide.
  POINTL pt{rcl.xRight - 20, rcl.yBottom + 20};
  WinMapWindowPoints(Cnr(hwndFrame), HWND_DESKTOP, &pt, 1);
  return pt;
}

void AppTest::ExpectIdle(HWND hwndFrame, long cLeft) const {
  PINSTANCE pi = Inst(hwndFrame);
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->pSavedDragInfo, nullptr);
  EXPECT_EQ(pi->cDragItems, cLeft);
}

std::string AppTest::CnrTitle(HWND hwndFrame) const {
  CNRINFO cnri{};
  WinSendMsg(Cnr(hwndFrame), CM_QUERYCNRINFO, MPFROMP(&cnri), MPFROMLONG(sizeof(cnri)));
  return cnri.pszCnrTitle ? cnri.pszCnrTitle : "";
}

// Runs the steps one at a time, each once everything the one before caused has been
// dispatched: the next step either after the outer dispatching ran dry, or from the
// idle moment of whichever modal loop (the drag) is running. So the core never sees
// two steps at once (it would merge consecutive motions).
void AppTest::Gesture(std::vector<std::function<void()>> steps) {
  gesture_.assign(steps.begin(), steps.end());
  pm::core::setIdleHandler([this] {
    if (gesture_.empty()) return;
    auto step = gesture_.front();
    // The step is taken off the queue before it runs: it may enter a modal loop whose idle handler
    // takes the next step from the same queue, and a step left at the front would run again.
    gesture_.pop_front();
    step();
  });
  while (!gesture_.empty()) {
    auto step = gesture_.front();
    gesture_.pop_front();
    step();
    Pump();
  }
  // The handler captures this fixture and must not outlive the gesture.
  pm::core::setIdleHandler(nullptr);
  Pump();
}

void AppTest::Click(POINTL pt, ULONG fsKC) {
  PmInputAdvanceClock(1000);  // never pairs with an earlier click
  PmInputMove(pt.x, pt.y, fsKC);
  PmInputButton(1, TRUE, pt.x, pt.y, fsKC);
  PmInputButton(1, FALSE, pt.x, pt.y, fsKC);
  Pump();
}

void AppTest::Select(HWND hwndFrame, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    PCNRREC p = Record(hwndFrame, label);
    ASSERT_NE(p, nullptr) << label;
    // Ctrl keeps the records clicked before selected; a plain click would leave just the last one.
    Click(RecordPoint(hwndFrame, p), KC_CTRL);
  }
}

// The points are worked out now and captured by value, since the steps run after this function has
// returned. From (100, 200) to (300, 100) the pointer goes through (108, 192), (112, 188), (200,
// 150) and (297, 103). An unknown label gives no steps.
std::vector<std::function<void()>> AppTest::DragSteps(HWND hwndFrame, const std::string& label,
                                                      POINTL to, ULONG button, bool cancel) {
  PCNRREC p = Record(hwndFrame, label);
  EXPECT_NE(p, nullptr) << label;
  if (!p) return {};
  POINTL from = RecordPoint(hwndFrame, p);
  std::vector<std::function<void()>> steps = {
      [=] {
        PmInputAdvanceClock(1000);
        PmInputMove(from.x, from.y, 0);
      },
      [=] { PmInputButton(button, TRUE, from.x, from.y, 0); },
      [=] { PmInputMove(from.x + 8, from.y - 8, 0); },  // starts the drag
      [=] { PmInputMove(from.x + 12, from.y - 12, 0); },
      [=] { PmInputMove((from.x + to.x) / 2, (from.y + to.y) / 2, 0); },
      [=] { PmInputMove(to.x - 3, to.y + 3, 0); },
      [=] { PmInputMove(to.x, to.y, 0); }};
  if (cancel) {
    steps.push_back([] { PmInputKey(VK_ESC, 0x1b, TRUE, 0); });
    steps.push_back([] { PmInputKey(VK_ESC, 0x1b, FALSE, 0); });
  }
  // The button is released after a cancel as well, so that it is not left down for the next
  // gesture.
  steps.push_back([=] { PmInputButton(button, FALSE, to.x, to.y, 0); });
  return steps;
}

void AppTest::DragTo(HWND hwndFrame, const std::string& label, POINTL to, ULONG button,
                     bool cancel) {
  Gesture(DragSteps(hwndFrame, label, to, button, cancel));
}

void AppTest::DoubleClick(HWND hwndFrame, const std::string& label) {
  PCNRREC p = Record(hwndFrame, label);
  ASSERT_NE(p, nullptr) << label;
  POINTL pt = RecordPoint(hwndFrame, p);
  // The clock moves once, before both clicks: the first cannot pair with an earlier click, and the
  // second follows at the same time and makes the double click. Two calls of Click() would be too
  // far apart.
  PmInputAdvanceClock(1000);
  PmInputMove(pt.x, pt.y, 0);
  for (int i = 0; i < 2; i++) {
    PmInputButton(1, TRUE, pt.x, pt.y, 0);
    PmInputButton(1, FALSE, pt.x, pt.y, 0);
  }
  Pump();
}

void AppTest::PressF3(HWND hwndFrame) {
  // Keys go to the window with the focus, so the container gets it first.
  WinSetFocus(HWND_DESKTOP, Cnr(hwndFrame));
  PmInputKey(VK_F3, 0, TRUE, 0);
  PmInputKey(VK_F3, 0, FALSE, 0);
  Pump();
}

void AppTest::CloseCommand(HWND hwndFrame) {
  // Posted, not sent, so the command is handled from the queue, in Pump(), as one chosen from the
  // system menu would be.
  WinPostMsg(hwndFrame, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  if (hab) Pump();
}

}  // namespace apptest
