// Scenario tests of the program on the headless platform: the fixture that starts
// the real program code in a fixture directory, drives it the way a user would
// (pointer, keys, the close command) and watches what it does.
//
// Start() runs the program's start-up up to the message loop; the test then injects
// input and dispatches it with Pump(); Finish() runs the loop until WM_QUIT would
// end it (or stops it), then the program's shutdown, and checks that nothing of the
// conversation is left alive.
//
// The conversation between the two frames is recorded by the platform tests'
// recorder (tests/support/recorder.h), which subclasses both frames after wpFrame
// was installed: one Step per drag-manager message, UM_DOTHERENDERING and container
// notification, with the nesting depth at which it arrived among the recorded
// messages (a posted message arrives from the loop at depth 1; a sent one inside the
// handler that sent it) and, for transfers, the name of the render-to file and its
// size on disk at that moment.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/recorder.h"
#include "vorlante.h"

namespace apptest {

struct Step {
  std::string frame;  // "Drag" or "Drop"
  std::string msg;    // "DM_RENDER", "CN_DROP", ...
  std::string file;   // render-to file name (no directory) for transfers
  ULONG flags = 0;    // mp2 of DM_RENDERCOMPLETE / DM_ENDCONVERSATION
  int depth = 0;
  long fileSize = -2;  // size of `file` on arrival; -1: absent; -2: not a transfer
  MRESULT result = nullptr;

  std::string str() const;
};

std::string MsgBoxLine(const std::string& text);

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Fixture directory contents.
  void WriteFile(const std::string& name, const std::string& content);
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::vector<std::string> TempFiles() const;  // TEMP.* names, sorted
  std::string Dir() const { return dir_; }

  // The program's start-up up to the message loop; the result of CreateWindows.
  BOOL Start();
  void Pump();
  // Runs the message loop until WM_QUIT; TRUE when it ended within `cIdle` quiet
  // rounds of dispatching.
  BOOL RunUntilQuit(int cIdle = 50);
  // The program's shutdown after the loop, then checks that no string handle, drag
  // record, transfer or record is alive (or exactly as many as `live` says).
  void Finish(const std::map<std::string, ULONG>& live = {});

  // Records and windows.
  HWND Cnr(HWND hwndFrame) const { return WinWindowFromID(hwndFrame, FID_CLIENT); }
  PCNRREC Record(HWND hwndFrame, const std::string& label) const;
  std::vector<std::string> Labels(HWND hwndFrame) const;
  POINTL RecordPoint(HWND hwndFrame, PCNRREC pRec) const;
  POINTL FramePoint(HWND hwndFrame) const;  // a point on empty space of its container
  PINSTANCE Inst(HWND hwndFrame) const { return (PINSTANCE)WinQueryWindowPtr(hwndFrame, QWL_USER); }
  // No conversation open; `cLeft`: the count a drag without a drop leaves.
  void ExpectIdle(HWND hwndFrame, long cLeft = 0) const;
  std::string CnrTitle(HWND hwndFrame) const;
  // Live resources of a kind, beyond what earlier tests of the process left.
  ULONG Live(const char* kind) { return PmLiveCount(kind) - baseline_[kind]; }
  ULONG Emphasis(PCNRREC pRec) const { return pRec->mrc.flRecordAttr; }

  // The user.
  void Gesture(std::vector<std::function<void()>> steps);
  void Click(POINTL pt, ULONG fsKC = 0);
  void Select(HWND hwndFrame, const std::vector<std::string>& labels);  // Ctrl+clicks
  // Presses `button` on the record, drags to `to` and releases there (or presses
  // Esc there when `cancel`), then dispatches everything.
  void DragTo(HWND hwndFrame, const std::string& label, POINTL to, ULONG button = 1,
              bool cancel = false);
  std::vector<std::function<void()>> DragSteps(HWND hwndFrame, const std::string& label, POINTL to,
                                               ULONG button = 1, bool cancel = false);
  void DoubleClick(HWND hwndFrame, const std::string& label);
  void PressF3(HWND hwndFrame);
  void CloseCommand(HWND hwndFrame);  // Close of the system menu

  // What the program showed: "msgbox ...", "alarm warning", "beep F MS".
  std::vector<std::string> events;
  std::vector<std::string> MsgBoxes() const;
  // The recorded conversation (CN_DRAGOVER / CN_DRAGLEAVE left out unless asked).
  std::vector<Step> steps;
  std::vector<Step> dragOvers;
  // Called for every recorded message before the program sees it.
  std::function<void(const Step&, HWND, ULONG, MPARAM, MPARAM)> onMessage;

  HAB hab = NULLHANDLE;
  HMQ hmq = NULLHANDLE;

 private:
  static void OnEvent(PCSZ pszLine, PVOID pUser);
  void Arrived(size_t index, HWND hwnd, MPARAM mp1, MPARAM mp2);
  void Answered(size_t index);

  std::string dir_;
  std::string oldCwd_;
  std::map<std::string, ULONG> baseline_;
  std::deque<std::function<void()>> gesture_;
  bool finished_ = false;
  std::unique_ptr<pmtest::Recorder> recorder_;
  std::map<size_t, size_t> stepOfRecord_;  // for the answers of steps
  std::map<size_t, Step> overs_;           // CN_DRAGOVER / CN_DRAGLEAVE being handled
};

}  // namespace apptest
