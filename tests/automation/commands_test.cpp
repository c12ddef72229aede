// Every script command and event line, run in-process on a small fixture program of
// this test: container frames ("Alpha", "Beta"), a list frame ("List") and a frame
// whose records ring ("Events": alarm, beep and a message box on double-click). The
// fixture's frame procedure logs what reaches it, so that actions are checked by
// their effect on the program, and queries by their lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "pm/automation/automation.h"
#include "pm/pm.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

// F3 reaches a frame as WM_COMMAND with this id. The log then reads "command 100 from 3", where 3
// is the source value for an accelerator, CMDSRC_ACCELERATOR.
constexpr USHORT kCmdF3 = 100;
const ACCEL kAccel[] = {{AF_VIRTUALKEY, VK_F3, kCmdF3}};
// The 7 must match the id that the container frames are created with: frame() passes it on as
// idResources, and that is how FCF_ACCELTABLE finds this table.
PM_ACCELTABLE_RESOURCE(7, 437, kAccel);

// Entries are in order of arrival and the tests compare them in that order. SetUp empties the log,
// so one test never sees another's entries.
Lines g_log;  // what the fixture's frames saw
// The procedure a frame had before it was subclassed. One variable serves all frames because each
// is a fresh WC_FRAME window, so every call of frame() stores the same class procedure.
PFNWP g_frameProc = nullptr;

std::string textOf(HWND hwnd) {
  char buf[128] = "";
  WinQueryWindowText(hwnd, sizeof buf, buf);
  return buf;
}

// A drag or an Enter on empty space carries a null record, which is logged as "(none)".
std::string labelOf(PRECORDCORE rec) { return rec ? rec->pszIcon : "(none)"; }

// Starts a one-item drag of the record; logs where it ended (DrgDrag answers the
// window dropped on, the container).
void dragRecord(HWND frame, PCNRDRAGINIT init) {
  // The source owns this structure: it is allocated here for one item and must be freed below once
  // the drag is over, or the live count in TearDown is not zero.
  PDRAGINFO info = DrgAllocDraginfo(1);
  DRAGITEM item{};
  item.hwndItem = frame;
  // The record's address serves as the item id, which needs a ULONG as wide as a pointer.
  item.ulItemID = reinterpret_cast<ULONG>(init->pRecord);
  item.hstrRMF = DrgAddStrHandle("<DRM_TEST,DRF_TEXT>");
  item.hstrSourceName = DrgAddStrHandle(init->pRecord ? init->pRecord->pszIcon : "");
  item.fsSupportedOps = DO_COPYABLE;
  DrgSetDragitem(info, &item, sizeof item, 0);
  DRAGIMAGE image{};
  image.cb = sizeof image;
  image.fl = DRG_ICON;
  // DrgDrag returns only when the drag has ended. The target's "drop" entry is therefore in the
  // log before the "ended on" entry pushed below.
  HWND target = DrgDrag(frame, info, &image, 1, VK_ENDDRAG, nullptr);
  g_log.push_back(
      textOf(frame) + ": drag of " + labelOf(init->pRecord) + " ended on " +
      (target ? "the client of " + textOf(WinQueryWindow(target, QW_PARENT)) : "nothing"));
  // The string handles are found through the items in the structure, so they have to be deleted
  // before the structure itself is freed.
  DrgDeleteDraginfoStrHandles(info);
  DrgFreeDraginfo(info);
}

// Sits in front of the normal frame procedure. It answers the client's notifications, commands and
// close requests itself and hands everything else to g_frameProc, so that sizing, activation and
// painting go on as usual.
MRESULT fixtureFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::string name = textOf(hwnd);
  switch (msg) {
    case WM_CONTROL:
      // The same message comes from any control the frame owns. Only the client window's
      // notifications are of interest; the others fall through to the normal frame procedure.
      if (SHORT1FROMMP(mp1) != FID_CLIENT) break;
      switch (SHORT2FROMMP(mp1)) {
        case CN_INITDRAG:
          dragRecord(hwnd, static_cast<PCNRDRAGINIT>(PVOIDFROMMP(mp2)));
          return 0;
        case CN_DRAGOVER: {
          auto* cdi = static_cast<PCNRDRAGINFO>(PVOIDFROMMP(mp2));
          // Access to the drag information is taken and given back within the same notification,
          // so repeated drag-over messages leave nothing held.
          DrgAccessDraginfo(cdi->pDragInfo);
          DrgFreeDraginfo(cdi->pDragInfo);
          // Only "Beta" accepts. A drag over any other frame, the source's own included, is
          // refused, so a button release there ends the drag on nothing.
          return name == "Beta" ? MRFROM2SHORT(DOR_DROP, DO_COPY) : MRFROM2SHORT(DOR_NEVERDROP, 0);
        }
        // No access is taken here, so there is none to release; dragRecord frees the structure
        // after DrgDrag returns.
        case CN_DROP:
          g_log.push_back(name + ": drop");
          return 0;
        // Sent for a double-click and also for the Enter key on the cursored record; both give the
        // same log entry.
        case CN_ENTER: {
          auto* enter = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2));
          g_log.push_back(name + ": enter " + labelOf(enter->pRecord));
          if (name == "Events") {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            DosBeep(440, 50);
            // The call does not return until the box is answered, so the "answered" entry also
            // marks the moment the box has gone. The logged value is 1, MBID_OK, when OK is
            // chosen.
            ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Line one\nline \"two\"",
                                         "Caption", 1, MB_OK | MB_MOVEABLE);
            g_log.push_back(name + ": message box answered " + std::to_string(answer));
          }
          return 0;
        }
      }
      break;
    case WM_COMMAND:
      g_log.push_back(name + ": command " + std::to_string(SHORT1FROMMP(mp1)) + " from " +
                      std::to_string(SHORT1FROMMP(mp2)));
      return 0;
    // The message stops here and is not passed on, so the frame survives a close command and
    // TearDown can still destroy it.
    case WM_CLOSE:
      g_log.push_back(name + ": close");
      return 0;
  }
  return g_frameProc(hwnd, msg, mp1, mp2);
}

class ScriptRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The environment is set before the first WinInitialize of the suite. The fixed screen size
    // keeps positions the same on every machine, and the two unset variables keep the caller's
    // settings out of the runs.
    setenv("PM_DISPLAY", "headless", 1);
    setenv("PM_SCREEN", "1024x768", 1);
    unsetenv("PM_SCRIPT");
    unsetenv("PM_TRANSCRIPT");
  }

  void SetUp() override {
    g_log.clear();
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, NULLHANDLE);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, NULLHANDLE);
  }

  void TearDown() override {
    // Order matters: windows go before the queue that serves them, the queue before the anchor
    // block, and the live report comes last, when nothing may be left. A leftover object fails the
    // test and is named in the message.
    for (HWND h : frames_) WinDestroyWindow(h);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
    char report[1024] = "";
    EXPECT_EQ(PmLiveReport(report, sizeof report), 0u) << report;
  }

  // Builds a frame with one client control, shows it 300 by 200 at the bottom of the screen with
  // its left edge at x, and registers it for TearDown. The x values let tests put frames side by
  // side so that they don't cover each other.
  HWND frame(const char* title, ULONG id, LONG x, PSZ clientClass, ULONG clientStyle) {
    FRAMECDATA fcd{};
    fcd.cb = sizeof fcd;
    fcd.flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_ACCELTABLE;
    fcd.idResources = static_cast<USHORT>(id);
    HWND f = WinCreateWindow(HWND_DESKTOP, WC_FRAME, title, 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, id,
                             &fcd, nullptr);
    // Subclassed before the client exists, so that not even the client's first notification can
    // miss the fixture's procedure.
    g_frameProc = WinSubclassWindow(f, fixtureFrameProc);
    // The frame is both parent and owner. Ownership is what brings the control's WM_CONTROL
    // messages to the frame, and FID_CLIENT makes the frame fit the control into its client area.
    WinCreateWindow(f, clientClass, nullptr, WS_VISIBLE | clientStyle, 0, 0, 0, 0, f, HWND_TOP,
                    FID_CLIENT, nullptr, nullptr);
    // The frame was created with no size and unseen. Sizing it now, with the client in place, lays
    // the client out and shows both together.
    WinSetWindowPos(f, HWND_TOP, x, 0, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER);
    frames_.push_back(f);
    return f;
  }

  HWND containerFrame(const char* title, ULONG id, LONG x, std::vector<const char*> labels) {
    HWND f =
        frame(title, id, x, WC_CONTAINER, CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL);
    HWND cnr = WinWindowFromID(f, FID_CLIENT);
    CNRINFO info{};
    info.cb = sizeof info;
    // A std::list never moves its elements when more are added, so the pointer given to an earlier
    // container stays good after later frames add their titles.
    titles_.push_back(std::string("Records of \"") + title + "\"");
    info.pszCnrTitle = titles_.back().data();
    info.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
    for (const char* label : labels) {
      // Allocates one record with no extra bytes. CCS_MINIRECORDCORE above makes the container use
      // the short record form, hence the cast.
      auto* rec = static_cast<PMINIRECORDCORE>(
          PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(1))));
      // Only the pointer is stored, so the label's text has to outlive the window, which TearDown
      // destroys after the test body has returned. String literals do.
      rec->pszIcon = const_cast<PSZ>(label);
      RECORDINSERT ri{};
      ri.cb = sizeof ri;
      // CMA_END stands in for a record pointer and puts the new record after the last one, so item
      // order is the order of the labels.
      ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
      ri.zOrder = CMA_TOP;
      ri.cRecordsInsert = 1;
      ri.fInvalidateRecord = TRUE;
      WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
    }
    return f;
  }

  // Uses id 9, not 7, so F3 has no accelerator of this file in a list frame. LIT_END appends,
  // which keeps the items in the order given.
  HWND listFrame(const char* title, LONG x, std::vector<const char*> items) {
    HWND f = frame(title, 9, x, WC_LISTBOX, LS_HORZSCROLL);
    for (const char* item : items)
      WinSendMsg(WinWindowFromID(f, FID_CLIENT), LM_INSERTITEM, MPFROMSHORT(LIT_END),
                 MPFROMP(item));
    return f;
  }

  // Walks the records in item order and returns the first with this label, or null after the last
  // one. For "three" in {"one", "two words", "three"} it asks once with CMA_FIRST and twice with
  // CMA_NEXT.
  static PMINIRECORDCORE record(HWND frame, const char* label) {
    HWND cnr = WinWindowFromID(frame, FID_CLIENT);
    MPARAM from = MPVOID;
    USHORT cmd = CMA_FIRST;
    for (;;) {
      auto* rec = static_cast<PMINIRECORDCORE>(
          PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, from, MPFROM2SHORT(cmd, CMA_ITEMORDER))));
      if (!rec || std::strcmp(rec->pszIcon, label) == 0) return rec;
      from = MPFROMP(rec);
      cmd = CMA_NEXT;
    }
  }

  // Runs the whole script before returning and collects its output lines. What the script did to
  // the frames is in g_log, so a test can check both sides.
  Lines run(const std::string& script) {
    Lines lines;
    pm::automation::runScriptText(hab_, script,
                                  [&lines](const std::string& l) { lines.push_back(l); });
    return lines;
  }

  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  std::vector<HWND> frames_;
  std::list<std::string> titles_;  // the container keeps the pointer, not a copy
};

TEST_F(ScriptRun, QueriesDescribeRecordsTitlesAndItems) {
  HWND alpha = containerFrame("Alpha", 7, 0, {"one", "two words", "three"});
  containerFrame("Beta", 7, 300, {});
  listFrame("List", 600, {"first line", "tab\there"});
  HWND cnr = WinWindowFromID(alpha, FID_CLIENT);
  // Sends a separate message for each bit set in the mask, so each emphasis is changed on its own.
  auto emphasize = [cnr](PMINIRECORDCORE rec, ULONG bits) {
    for (ULONG bit : {CRA_SELECTED, CRA_SOURCE, CRA_INUSE, CRA_CURSORED})
      if (bits & bit) WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, bit));
  };
  emphasize(record(alpha, "one"), CRA_CURSORED | CRA_SELECTED);
  // The bits are given in another order than they are reported in: the line always reads selected,
  // source, inuse, cursored.
  emphasize(record(alpha, "three"), CRA_INUSE | CRA_SOURCE | CRA_SELECTED);

  EXPECT_THAT(run("records \"Alpha\"\n"
                  "records \"Beta\"\n"
                  "cnrtitle \"Alpha\"\n"
                  "items \"List\"\n"
                  "screenshot \"/nonexistent/x.png\"\n"),
              ElementsAre("record \"one\" selected cursored", "record \"two words\"",
                          "record \"three\" selected source inuse", "end", "end",
                          "cnrtitle \"Records of \\\"Alpha\\\"\"", "item \"first line\"",
                          "item \"tab\\there\"", "end", "unsupported"));
}

// Every item of a list longer than a 16-bit index names, in order.
TEST_F(ScriptRun, ItemsListsALongListToItsEnd) {
  HWND f = listFrame("Long", 0, {});
  // Past 32767, the largest index a signed 16-bit value holds. The checks at 32767 and 32768 look
  // at both sides of that limit, where a truncated index would turn negative.
  constexpr int kItems = 33000;
  for (int i = 0; i < kItems; ++i)
    WinSendMsg(WinWindowFromID(f, FID_CLIENT), LM_INSERTITEM, MPFROMSHORT(LIT_END),
               MPFROMP(std::to_string(i).c_str()));
  const Lines lines = run("items \"Long\"\n");
  // One line for each item and the closing "end".
  ASSERT_EQ(lines.size(), kItems + 1u);
  EXPECT_EQ(lines[32767], "item \"32767\"");
  EXPECT_EQ(lines[32768], "item \"32768\"");
  EXPECT_EQ(lines[kItems - 1], "item \"32999\"");
  EXPECT_EQ(lines.back(), "end");
}

TEST_F(ScriptRun, WindowsListsVisibleTopLevelsFromTheTopWithTheActiveOne) {
  HWND alpha = containerFrame("Alpha", 7, 0, {});
  HWND beta = containerFrame("Beta", 7, 300, {});
  HWND hidden = containerFrame("Hidden", 7, 600, {});
  WinShowWindow(hidden, FALSE);
  WinSetWindowPos(beta, HWND_TOP, 320, 10, 250, 150, SWP_MOVE | SWP_SIZE | SWP_ZORDER);
  WinSetActiveWindow(HWND_DESKTOP, alpha);
  // Raises "Beta" without activating it. The top window and the active window are now different
  // ones, which shows that the list follows the z-order and marks the active window separately.
  WinSetWindowPos(beta, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);

  EXPECT_THAT(run("windows\n"),
              ElementsAre("window \"Beta\" 320 10 250 150", "window \"Alpha\" 0 0 300 200 active"));
}

TEST_F(ScriptRun, AFrameNameMeansTheTopmostFrameWithThatText) {
  HWND lower = containerFrame("Twin", 7, 0, {"lower"});
  HWND upper = containerFrame("Twin", 7, 300, {"upper"});
  // Both frames bear the same text, so only their order on the screen decides which one the script
  // means. Raising the other one below must change the answer.
  WinSetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_THAT(run("records \"Twin\"\n"), ElementsAre(StartsWith("record \"upper\""), "end"));
  WinSetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_THAT(run("records \"Twin\"\n"), ElementsAre(StartsWith("record \"lower\""), "end"));
}

TEST_F(ScriptRun, WhereGivesAScreenPointOnTheRecordsIcon) {
  HWND alpha = containerFrame("Alpha", 7, 100, {"one", "two"});
  Lines lines = run("where \"Alpha\" \"one\"\nwhere \"Alpha\" \"two\"\n");
  ASSERT_EQ(lines.size(), 2u);
  HWND cnr = WinWindowFromID(alpha, FID_CLIENT);
  std::vector<POINTL> points;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The answer is in desktop coordinates, which count upwards from the bottom left corner of the
    // screen.
    POINTL pt{};
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "point %ld %ld", &pt.x, &pt.y), 2) << lines[i];
    // The point lies in the container, on the icon of that record.
    POINTL onDesktop = pt;
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &onDesktop, TRUE), cnr);
    RECTL icon{};
    QUERYRECORDRECT query{sizeof query,
                          reinterpret_cast<PRECORDCORE>(record(alpha, i ? "two" : "one")), FALSE,
                          CMA_ICON};
    // The rectangle comes back in the container's own coordinates, so the point is mapped from the
    // desktop to the container before they are compared.
    WinSendMsg(cnr, CM_QUERYRECORDRECT, MPFROMP(&icon), MPFROMP(&query));
    POINTL inCnr = pt;
    WinMapWindowPoints(HWND_DESKTOP, cnr, &inCnr, 1);
    EXPECT_GE(inCnr.x, icon.xLeft);
    EXPECT_LE(inCnr.x, icon.xRight);
    EXPECT_GE(inCnr.y, icon.yBottom);
    EXPECT_LE(inCnr.y, icon.yTop);
    points.push_back(pt);
  }
  // Guards against an answer that ignores the record name and gives the same point twice.
  EXPECT_TRUE(points[0].x != points[1].x || points[0].y != points[1].y);
}

TEST_F(ScriptRun, SelectClicksTheFirstRecordAndCtrlClicksTheOthers) {
  containerFrame("Alpha", 7, 0, {"one", "two", "three"});
  Lines lines =
      run("select \"Alpha\" \"three\" \"one\"\n"
          "records \"Alpha\"\n"
          "select \"Alpha\" \"two\"\n"
          "records \"Alpha\"\n");
  // The plain click on "three" selects it alone; the Ctrl-click on "one" adds to that and takes
  // the cursor along. The second select starts with a plain click again, so "two" replaces both.
  EXPECT_THAT(lines, ElementsAre("record \"one\" selected cursored", "record \"two\"",
                                 "record \"three\" selected", "end", "record \"one\"",
                                 "record \"two\" selected cursored", "record \"three\"", "end"));
  EXPECT_THAT(g_log, ElementsAre());  // no click paired into a double-click
}

// A double-click opens once; no click of the script pairs with its previous one, even
// on the same record right after it.
TEST_F(ScriptRun, OpenDoubleClicksAndClicksNeverPairUp) {
  containerFrame("Alpha", 7, 0, {"one", "two"});
  run("select \"Alpha\" \"two\"\n"
      "select \"Alpha\" \"two\"\n"
      "open \"Alpha\" \"two\"\n"
      "open \"Alpha\" \"two\"\n"
      "select \"Alpha\" \"two\"\n"
      "open \"Alpha\" \"one\"\n");
  // Three opens give three entries. A select click paired with its neighbour would add a further
  // "enter two".
  EXPECT_THAT(g_log, ElementsAre("Alpha: enter two", "Alpha: enter two", "Alpha: enter one"));
}

TEST_F(ScriptRun, DragDropsOnTheTargetAndDragCancelDropsNothing) {
  containerFrame("Alpha", 7, 0, {"one", "two"});
  containerFrame("Beta", 7, 400, {});
  Lines lines =
      run("drag \"Alpha\" \"two\" \"Beta\"\n"
          "dragcancel \"Alpha\" \"one\" \"Beta\"\n"
          "drag \"Alpha\" \"one\" \"Alpha\"\n"
          "records \"Alpha\"\n");
  // "Beta: drop" appears once, for the first drag. The cancelled drag and the one that "Alpha"
  // refuses for itself both end on nothing.
  EXPECT_THAT(g_log, ElementsAre("Beta: drop", "Alpha: drag of two ended on the client of Beta",
                                 "Alpha: drag of one ended on nothing",
                                 "Alpha: drag of one ended on nothing"));
  // The drags left no record pressed, in use or dragged.
  EXPECT_THAT(lines, ElementsAre(HasSubstr("record \"one\""), HasSubstr("record \"two\""), "end"));
  EXPECT_THAT(lines[0] + lines[1], Not(HasSubstr("source")));
}

// A record scrolled out of the container's view is scrolled into it before the script
// points at it, as a user would, below the view and again above it. Records that
// cannot be seen at once are not clicked.
TEST_F(ScriptRun, ARecordOutOfViewIsScrolledIntoViewFirst) {
  // Static because the records point into these strings and the windows are destroyed only after
  // this body has returned. Clearing first keeps a repeated run of the test from adding to the old
  // labels.
  static std::vector<std::string> labels;
  labels.clear();
  for (int i = 0; i < 60; ++i) labels.push_back("r" + std::to_string(i));
  std::vector<const char*> pointers;
  // Pointers are taken only when the vector is complete: a push_back that reallocates can move the
  // strings and leave earlier pointers dangling.
  for (const std::string& l : labels) pointers.push_back(l.c_str());
  containerFrame("Alpha", 7, 0, pointers);
  containerFrame("Beta", 7, 400, {});
  Lines lines =
      run("select \"Alpha\" \"r59\"\n"
          "records \"Alpha\"\n"
          "drag \"Alpha\" \"r0\" \"Beta\"\n"
          "open \"Alpha\" \"r58\"\n"
          "select \"Alpha\" \"r0\" \"r59\"\n");
  // 60 records, the "end" at index 60, and the error of the last select at index 61.
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_EQ(lines[59], "record \"r59\" selected cursored");
  EXPECT_EQ(lines[61], "error: line 5: the records do not fit in the view of \"Alpha\" together");
  EXPECT_THAT(g_log, ElementsAre("Beta: drop", "Alpha: drag of r0 ended on the client of Beta",
                                 "Alpha: enter r58"));
}

TEST_F(ScriptRun, KeyActivatesTheFrameAndPressesTheKey) {
  containerFrame("Alpha", 7, 0, {"one", "two"});
  containerFrame("Beta", 7, 300, {});
  Lines lines =
      run("key \"Alpha\" F3\n"
          "key \"Beta\" F3\n"
          "windows\n"
          "select \"Alpha\" \"two\"\n"
          "key \"Alpha\" Enter\n");
  // F3 goes to the frame named in each command. Enter on "Alpha" then opens "two", the record on
  // which the select before it left the cursor.
  EXPECT_THAT(g_log, ElementsAre("Alpha: command 100 from 3", "Beta: command 100 from 3",
                                 "Alpha: enter two"));
  // The windows command ran right after the key for "Beta", so "Beta" must be the first line and
  // the active one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("\"Beta\""));
  EXPECT_THAT(lines[0], HasSubstr(" active"));
}

TEST_F(ScriptRun, CloseChoosesCloseInTheSystemMenu) {
  containerFrame("Alpha", 7, 0, {});
  containerFrame("Beta", 7, 300, {});
  run("close \"Beta\"\n");
  EXPECT_THAT(g_log, ElementsAre("Beta: close"));
}

TEST_F(ScriptRun, EventsAreWrittenWhenTheyHappenAndBoxesAnsweredAtOnce) {
  containerFrame("Events", 7, 0, {"ring"});
  Lines lines = run("open \"Events\" \"ring\"\nrecords \"Events\"\n");
  // The three event lines come before the records of the next command. A newline and quotes in the
  // box text are escaped, which keeps each event on a single line.
  EXPECT_THAT(lines, ElementsAre("alarm warning", "beep 440 50",
                                 "msgbox \"Caption\" \"Line one\\nline \\\"two\\\"\"",
                                 HasSubstr("record \"ring\""), "end"));
  EXPECT_THAT(g_log, ElementsAre("Events: enter ring", "Events: message box answered 1"));
}

TEST_F(ScriptRun, ManualMessageBoxesWaitForInputWhileTheScriptGoesOn) {
  containerFrame("Events", 7, 0, {"ring"});
  // In manual mode the open command comes back while the box is still waiting, so the next
  // commands can list it and press Enter on it by its caption. After "msgboxes auto" the second
  // box needs no key.
  Lines lines =
      run("msgboxes manual\n"
          "open \"Events\" \"ring\"\n"
          "windows\n"
          "key \"Caption\" Enter\n"
          "msgboxes auto\n"
          "open \"Events\" \"ring\"\n");
  // Index 0 is the alarm, 1 the beep, 2 the box and 3 the first line of the windows command.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[2], "msgbox \"Caption\" \"Line one\\nline \\\"two\\\"\"");
  // The box is the active window on top while it waits.
  EXPECT_THAT(lines[3], StartsWith("window \"Caption\""));
  EXPECT_THAT(lines[3], HasSubstr(" active"));
  EXPECT_THAT(g_log, ElementsAre("Events: enter ring", "Events: message box answered 1",
                                 "Events: enter ring", "Events: message box answered 1"));
}

TEST_F(ScriptRun, WaitRecordsReturnsWhenTheCountIsReachedElseTimesOut) {
  containerFrame("Alpha", 7, 0, {"one", "two"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(run("waitrecords \"Alpha\" 2 5000\n"), ElementsAre());
  // The count is already reached, so the wait must end well before its limit of 5000 milliseconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  start = std::chrono::steady_clock::now();
  // The third record never comes. The wait runs its full 200 milliseconds, writes "timeout", and
  // the next command still runs.
  EXPECT_THAT(run("waitrecords \"Alpha\" 3 200\nrecords \"Alpha\"\n"),
              ElementsAre("timeout", StartsWith("record \"one\""), "record \"two\"", "end"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// The wait returns once a window with the text shows (the message box the
// double-click opens); a hidden window is waited for in vain.
TEST_F(ScriptRun, WaitWindowReturnsWhenTheWindowShowsElseTimesOut) {
  containerFrame("Events", 7, 0, {"ring"});
  WinShowWindow(containerFrame("Hidden", 7, 300, {}), FALSE);
  auto start = std::chrono::steady_clock::now();
  Lines lines =
      run("waitwindow \"Hidden\" 200\n"
          "waitwindow \"Events\" 5000\n"
          "msgboxes manual\n"
          "open \"Events\" \"ring\"\n"
          "waitwindow \"Caption\" 5000\n"
          "windows\n"
          "key \"Caption\" Enter\n");
  // Only the wait for the hidden window may use up its time. The total is thus at least 200
  // milliseconds, yet under 4 seconds, which either of the 5000 millisecond waits would exceed if
  // it ran out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "timeout");
  // Index 0 is the timeout, 1 to 3 are the alarm, the beep and the box, so 4 is the topmost
  // window.
  EXPECT_THAT(lines[4], StartsWith("window \"Caption\""));
  EXPECT_THAT(g_log, ElementsAre("Events: enter ring", "Events: message box answered 1"));
}

TEST_F(ScriptRun, MissingFramesAndRecordsAreReportedAndTheScriptGoesOn) {
  containerFrame("Alpha", 7, 0, {"one"});
  Lines lines =
      run("records \"Nope\"\n"
          "cnrtitle \"Nope\"\n"
          "items \"Nope\"\n"
          "select \"Alpha\" \"one\" \"nope\"\n"
          "drag \"Alpha\" \"nope\" \"Alpha\"\n"
          "dragcancel \"Alpha\" \"one\" \"Nope\"\n"
          "open \"Nope\" \"one\"\n"
          "key \"Nope\" F3\n"
          "close \"Nope\"\n"
          "where \"Alpha\" \"nope\"\n"
          "waitrecords \"Nope\" 1 10\n"
          "frob\n"
          "records \"Alpha\"\n");
  EXPECT_THAT(
      lines,
      ElementsAre(
          "error: line 1: no frame \"Nope\"", "error: line 2: no frame \"Nope\"",
          "error: line 3: no frame \"Nope\"", "error: line 4: no record \"nope\" in \"Alpha\"",
          "error: line 5: no record \"nope\" in \"Alpha\"", "error: line 6: no frame \"Nope\"",
          "error: line 7: no frame \"Nope\"", "error: line 8: no frame \"Nope\"",
          "error: line 9: no frame \"Nope\"", "error: line 10: no record \"nope\" in \"Alpha\"",
          "error: line 11: no frame \"Nope\"", "error: line 12: unknown command \"frob\"",
          StartsWith("record \"one\""), "end"));
  // Nothing was clicked, dragged or closed.
  EXPECT_THAT(g_log, ElementsAre());
}

}  // namespace
