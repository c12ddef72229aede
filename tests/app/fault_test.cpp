// Every failure the program handles, one row each: a platform call or allocation
// made to fail at one moment of a scenario, the message the user gets, and what
// follows.
//
// A row arms its faults either before its scenario starts or when a given message
// reaches a given frame (just before the program handles it), which pins the
// failure to one call: "the first WinQueryWindowPtr after DM_ENDCONVERSATION
// reached the 'Drag' frame" is EndConversation's own.
#include <gmock/gmock.h>

#include <map>

#include "app_fixture.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace apptest {
namespace {

const ULONG kErr = PMERR_INVALID_PARAMETERS;  // shows as RC(1208)

enum Scenario {
  kMain,         // the whole program; every one of these rows ends its start
  kStart,        // start-up only
  kDropOne,      // drag dbase_1:Customers onto the 'Drop' window
  kDropOneBtn2,  // the same with button 2, nothing selected
  kDropThree,    // select all three tables, drag them onto the 'Drop' window
  kOverItself,   // drag dbase_1:Customers and release it over its own window
};

struct Fault {
  const char* op;
  ULONG nth;  // 0: every call
  ULONG err = kErr;
};

struct Row {
  std::vector<Fault> faults;
  const char* armFrame;  // null: armed before the scenario
  const char* armMsg;
  Scenario scenario;
  std::vector<std::string> boxes;               // message box texts, in order
  std::map<std::string, ULONG> live;            // what the failure leaves alive
  std::function<void(class FaultTest&)> check;  // what follows
};

class FaultTest : public AppTest {
 public:
  using AppTest::CnrTitle;
  using AppTest::dragOvers;
  using AppTest::DragTo;
  using AppTest::events;
  using AppTest::Exists;
  using AppTest::ExpectIdle;
  using AppTest::FramePoint;
  using AppTest::Inst;
  using AppTest::Labels;
  using AppTest::Live;
  using AppTest::steps;
  using AppTest::TempFiles;

  void SetUp() override {
    AppTest::SetUp();
    WriteFile("dbase_1.db",
              "TABLEKEY=>Customers\nMiller\nTABLEKEY=>Orders\nchairs\n"
              "TABLEKEY=>end_of_database\n");
    WriteFile("dbase_2.db", "TABLEKEY=>Stock\nlamps\nTABLEKEY=>end_of_database\n");
    WriteFile("TEMP.9", "the user's own file");
  }
  void Run(const Row& row);

  std::vector<std::string> Drops() { return Labels(hwndDrop); }
  std::string LastEnd() const {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
      if (it->msg == "DM_ENDCONVERSATION") return it->str();
    return "";
  }
  bool Started() const {
    for (const Step& s : steps)
      if (s.msg == "CN_DROP") return true;
    return false;
  }
  ULONG Source(const char* label) { return Emphasis(Record(hwndDrag, label)) & CRA_SOURCE; }
};

void Arm(const std::vector<Fault>& faults) {
  for (const Fault& f : faults) PmFaultSet(f.op, f.nth, f.err);
}

void FaultTest::Run(const Row& row) {
  bool armed = false;
  if (!row.armFrame) {
    Arm(row.faults);
    armed = true;
  } else {
    onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
      if (!armed && s.frame == row.armFrame && s.msg == row.armMsg) {
        Arm(row.faults);
        armed = true;
      }
    };
  }

  if (row.scenario == kMain) {
    const bool noDisplay = std::string(row.faults[0].op) == "WinInitialize";
    testing::internal::CaptureStderr();
    EXPECT_EQ(vorlanteMain(), noDisplay ? 1 : 0) << "only a start without a display fails";
    std::string err = testing::internal::GetCapturedStderr();
    if (row.check) row.check(*this);
    EXPECT_EQ(Live("window"), 0u) << "no window is left";
    EXPECT_THAT(TempFiles(), ElementsAreArray({"TEMP.9"}))
        << "the program's temporary files deleted on every path, the user's kept";
    if (noDisplay) {
      EXPECT_EQ(err, "WinInitialize failed!\n");
    }
  } else {
    ASSERT_TRUE(Start());
    switch (row.scenario) {
      case kDropOne:
        DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop));
        break;
      case kDropOneBtn2:
        DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop), 2);
        break;
      case kDropThree:
        Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"});
        DragTo(hwndDrag, "dbase_1:Orders", FramePoint(hwndDrop));
        break;
      case kOverItself:
        DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrag));
        break;
      default:
        break;
    }
    EXPECT_TRUE(armed);
    if (row.check) row.check(*this);
    PmFaultClear();
    Finish(row.live);
    EXPECT_THAT(TempFiles(), ElementsAreArray({"TEMP.9"}));
  }

  std::vector<std::string> expected;
  for (const auto& text : row.boxes) expected.push_back(MsgBoxLine(text));
  EXPECT_THAT(MsgBoxes(), ElementsAreArray(expected));
}

const std::vector<std::string> kAllTables = {"dbase_1:Customers", "dbase_1:Orders",
                                             "dbase_2:Stock"};

// `cLeft`: the count that a drag without a drop leaves in the source's INSTANCE.
std::function<void(FaultTest&)> NothingStarted(long cLeft) {
  return [=](FaultTest& t) {
    EXPECT_FALSE(t.Started());
    EXPECT_THAT(t.Drops(), IsEmpty());
    t.ExpectIdle(hwndDrag, cLeft);
    t.ExpectIdle(hwndDrop);
  };
}
auto OneDropped = [](FaultTest& t) {
  EXPECT_THAT(t.Drops(), ElementsAreArray({"dbase_1:Customers"}));
  t.ExpectIdle(hwndDrag);
  t.ExpectIdle(hwndDrop);
};
auto ItemFailedOnTarget = [](FaultTest& t) {
  EXPECT_THAT(t.Drops(), IsEmpty());
  EXPECT_FALSE(t.Exists("TEMP.0")) << "the item's file is deleted";
  EXPECT_EQ(t.LastEnd(), "Drag DM_ENDCONVERSATION fl=0x2 depth=2");
  EXPECT_EQ(t.CnrTitle(hwndDrop), "Go ahead. Drag one of those tables on me!");
  t.ExpectIdle(hwndDrag);
  t.ExpectIdle(hwndDrop);
};
// The target could not take the drop: it ends each item towards the source at
// once and gives the names back, so the source's conversation ends and the next
// drag works.
auto DropRefused = [](FaultTest& t) {
  EXPECT_THAT(t.Drops(), IsEmpty());
  EXPECT_EQ(t.LastEnd().rfind("Drag DM_ENDCONVERSATION fl=0x2 ", 0), 0u) << t.LastEnd();
  t.ExpectIdle(hwndDrag);
  t.ExpectIdle(hwndDrop);
  t.DragTo(hwndDrag, "dbase_1:Customers", t.FramePoint(hwndDrop));
  OneDropped(t);
};
// The source heard nothing of the drop's end: its conversation stays open, as
// nothing else ends it, and the frame refuses new drags.
auto SourceLeftOpen = [](FaultTest& t) {
  ASSERT_NE(t.Inst(hwndDrag)->pSavedDragInfo, nullptr);
  size_t cBefore = t.events.size();
  t.DragTo(hwndDrag, "dbase_1:Orders", t.FramePoint(hwndDrop));
  EXPECT_EQ(std::vector<std::string>(t.events.begin() + cBefore, t.events.end()),
            std::vector<std::string>{"alarm warning"});
};

const Row kRows[] = {
    // ---- Start-up and shutdown ------------------------------------------------------
    {{{"WinInitialize", 1}},
     nullptr,
     nullptr,
     kMain,
     {},
     {},
     [](FaultTest& t) { EXPECT_THAT(t.events, ElementsAreArray({"beep 1000 100"})); }},
    {{{"WinCreateMsgQueue", 1}},
     nullptr,
     nullptr,
     kMain,
     {"WinCreateMsgQueue RC(1208)"},
     {},
     nullptr},
    {{{"WinCreateWindow", 1}},
     nullptr,
     nullptr,
     kMain,
     {"WinCreateWindow('Drag' Container) RC(1208)"},
     {},
     nullptr},
    {{{"WinCreateWindow", 3}},
     nullptr,
     nullptr,
     kMain,
     {"WinCreateWindow('Drop' Container) RC(1208)"},
     {},
     nullptr},
    {{{"WinSubclassWindow", 1}},
     nullptr,
     nullptr,
     kMain,
     {"WinSubclassWindow('Drag' Container) RC(1208)"},
     {},
     nullptr},
    // The 'Drag' frame exists and is subclassed already: it is destroyed through
    // wpFrame, which still needs the frame procedure it replaced.
    {{{"WinSubclassWindow", 2}},
     nullptr,
     nullptr,
     kMain,
     {"WinSubclassWindow('Drop' Container) RC(1208)"},
     {},
     nullptr},
    {{{"WinCreateWindow", 2}},
     nullptr,
     nullptr,
     kMain,
     {"WinCreateWindow(hwndCnr,'Drag' Container) RC(1208)"},
     {},
     nullptr},
    {{{"CM_SETCNRINFO", 2}},
     nullptr,
     nullptr,
     kMain,
     {"CM_SETCNRINFO('Drop' Container) RC(1208)"},
     {},
     nullptr},
    {{{"malloc:CreateWindow", 1}},
     nullptr,
     nullptr,
     kMain,
     {"Out of memory in CreateWindow!"},
     {},
     nullptr},
    {{{"WinSetWindowPos", 1}},
     nullptr,
     nullptr,
     kMain,
     {"WinSetWindowPos( hwndDrag ) RC(1208)"},
     {},
     nullptr},
    {{{"WinSetWindowPos", 2}},
     nullptr,
     nullptr,
     kMain,
     {"WinSetWindowPos( hwndDrop ) RC(1208)"},
     {},
     nullptr},
    {{{"CM_ALLOCRECORD", 1}, {"malloc:Msg", 1}},
     nullptr,
     nullptr,
     kStart,
     {},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.events, ElementsAreArray({"beep 1000 1000"}));
       EXPECT_THAT(t.Labels(hwndDrag), ElementsAreArray({"dbase_1:Orders", "dbase_2:Stock"}));
     }},

    // ---- Table records ----------------------------------------------------------------
    {{{"CM_ALLOCRECORD", 2}},
     nullptr,
     nullptr,
     kStart,
     {"InsertRecords CM_ALLOCRECORD RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Labels(hwndDrag), ElementsAreArray({"dbase_1:Customers", "dbase_2:Stock"}));
     }},
    // Without memory for any record the same report would come for every table: it
    // comes once. A different report still shows, and a table that gets its record
    // is listed.
    {{{"CM_ALLOCRECORD", 0, PMERR_INSUFFICIENT_MEMORY}},
     nullptr,
     nullptr,
     kStart,
     {"InsertRecords CM_ALLOCRECORD RC(1209)"},
     {},
     [](FaultTest& t) { EXPECT_THAT(t.Labels(hwndDrag), IsEmpty()); }},
    {{{"CM_ALLOCRECORD", 1}, {"CM_INSERTRECORD", 2}},
     nullptr,
     nullptr,
     kStart,
     {"InsertRecords CM_ALLOCRECORD RC(1208)", "InsertRecords CM_INSERTRECORD RC(1208)"},
     {},
     [](FaultTest& t) { EXPECT_THAT(t.Labels(hwndDrag), ElementsAreArray({"dbase_1:Orders"})); }},
    {{{"CM_INSERTRECORD", 2}},
     nullptr,
     nullptr,
     kStart,
     {"InsertRecords CM_INSERTRECORD RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Labels(hwndDrag), ElementsAreArray({"dbase_1:Customers", "dbase_2:Stock"}));
       EXPECT_EQ(t.Live("record"), 2u) << "the refused record was given back";
     }},
    {{{"CM_INVALIDATERECORD", 1}},
     nullptr,
     nullptr,
     kStart,
     {"InsertRecords CM_INVALIDATERECORD RC(1208)"},
     {},
     [](FaultTest& t) { EXPECT_THAT(t.Labels(hwndDrag), ElementsAreArray(kAllTables)); }},

    // ---- Drag source: starting a drag ----------------------------------------------------
    {{{"WinQueryWindowPtr", 1}},
     "Drag",
     "CN_INITDRAG",
     kDropOne,
     {"dragInit cant get Inst data RC(1208)"},
     {},
     NothingStarted(0)},
    {{{"malloc:dragInit", 1}},
     nullptr,
     nullptr,
     kDropOne,
     {"Out of memory in dragInit"},
     {},
     NothingStarted(0)},
    {{{"DrgAllocDraginfo", 1}},
     nullptr,
     nullptr,
     kDropOne,
     {"DrgAllocDraginfo failed. RC(1208)"},
     {},
     NothingStarted(0)},
    // The first query of the count fails: the record under the pointer goes alone.
    {{{"CM_QUERYRECORDEMPHASIS", 1}},
     "Drag",
     "CN_INITDRAG",
     kDropThree,
     {"CountSelectedRecs..CM_QUERYRECORDEMPHASIS RC(1208)"},
     {},
     [](FaultTest& t) { EXPECT_THAT(t.Drops(), ElementsAreArray({"dbase_1:Orders"})); }},
    // The first query of the filling fails (the count took four): the items stay
    // empty, so the drop is refused and everything is given back.
    {{{"CM_QUERYRECORDEMPHASIS", 5}},
     "Drag",
     "CN_INITDRAG",
     kDropThree,
     {"SetSelectedDragItems..CM_QUERYRECORDEMPHASIS RC(1208)"},
     {},
     NothingStarted(3)},
    {{{"CM_SETRECORDEMPHASIS", 1}},
     "Drag",
     "CN_INITDRAG",
     kDropOne,
     {"SetOneDragItem..CM_SETRECORDEMPHASIS RC(1208)"},
     {},
     OneDropped},
    // After a drag without a drop: the handles are lost, the record still freed.
    {{{"DrgDeleteDraginfoStrHandles", 1}},
     "Drag",
     "CN_INITDRAG",
     kOverItself,
     {"dragInit DrgDeleteDraginfoStrHandles RC(1208)"},
     {{"strhandle", 4}},
     NothingStarted(1)},
    {{{"DrgFreeDraginfo", 1}},
     "Drag",
     "CN_INITDRAG",
     kOverItself,
     {"dragInit DrgFreeDraginfo RC(1208)"},
     {{"draginfo", 1}},
     NothingStarted(1)},
    {{{"CM_QUERYRECORDEMPHASIS", 2}},
     "Drag",
     "CN_INITDRAG",
     kDropOneBtn2,
     {"RemoveSourceEmphasis..CM_QUERYRECORDEMPHASIS RC(1208)"},
     {},
     [](FaultTest& t) {
       OneDropped(t);
       EXPECT_TRUE(t.Source("dbase_1:Customers")) << "nothing was cleared";
     }},
    // Clearing the first of three fails; the walk goes on with the others.
    {{{"CM_SETRECORDEMPHASIS", 4}},
     "Drag",
     "CN_INITDRAG",
     kDropThree,
     {"RemoveSourceEmphasis..CM_SETRECORDEMPHASIS RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Drops(), ElementsAreArray(kAllTables));
       EXPECT_TRUE(t.Source("dbase_1:Customers"));
       EXPECT_FALSE(t.Source("dbase_1:Orders"));
       EXPECT_FALSE(t.Source("dbase_2:Stock"));
     }},

    // ---- Drag source: rendering and end of conversation ------------------------------------
    {{{"WinQueryWindowPtr", 1}},
     "Drag",
     "DM_ENDCONVERSATION",
     kDropOne,
     {"EndConversation cant get Inst data RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_EQ(t.Inst(hwndDrag)->cDragItems, 1) << "nothing counted";
       for (const Step& s : t.steps) {
         if (s.msg == "DM_ENDCONVERSATION") {
           EXPECT_EQ(s.result, nullptr);
         }
       }
       EXPECT_THAT(t.Drops(), ElementsAreArray({"dbase_1:Customers"}));
       t.ExpectIdle(hwndDrop);
       SourceLeftOpen(t);
     }},
    {{{"WinQueryWindowPtr", 2}},
     "Drag",
     "DM_ENDCONVERSATION",
     kDropOne,
     {"SourceCleanup cant get Inst data RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_EQ(t.Inst(hwndDrag)->cDragItems, 0);
       SourceLeftOpen(t);
     }},
    {{{"DrgFreeDraginfo", 1}},
     "Drag",
     "DM_ENDCONVERSATION",
     kDropOne,
     {"SourceCleanup DrgFreeDraginfo RC(1208)"},
     {{"draginfo", 1}},
     OneDropped},
    {{{"DrgFreeDraginfo", 1, PMERR_SOURCE_SAME_AS_TARGET}},
     "Drag",
     "DM_ENDCONVERSATION",
     kDropOne,
     {},
     {{"draginfo", 1}},
     OneDropped},
    // The table cannot be rendered (its database file does not open): no report
    // here; the completion says it failed, and the target ends the item.
    {{{"dbaccess:fopen", 1}},
     "Drag",
     "UM_DOTHERENDERING",
     kDropOne,
     {},
     {},
     [](FaultTest& t) {
       for (const Step& s : t.steps) {
         if (s.msg == "DM_RENDERCOMPLETE") {
           EXPECT_EQ(s.flags, (ULONG)DMFL_RENDERFAIL);
         }
       }
       ItemFailedOnTarget(t);
     }},

    // ---- Drop target: accepting a drop -------------------------------------------------------
    {{{"DrgAccessDraginfo", 1}},
     "Drag",
     "CN_INITDRAG",
     kDropOne,
     {"dragOver DrgAccessDraginfo RC(1208)"},
     {},
     [](FaultTest& t) {
       ASSERT_FALSE(t.dragOvers.empty());
       EXPECT_EQ(t.dragOvers[0].result, MRFROM2SHORT(DOR_NEVERDROP, 0));
       OneDropped(t);
     }},
    {{{"DrgQueryDragitemPtr", 1}},
     "Drop",
     "CN_DRAGOVER",
     kDropOne,
     {"dragOver DrgQueryDragitemPtr RC(1208)"},
     {},
     [](FaultTest& t) {
       for (const Step& s : t.dragOvers)
         if (s.frame == "Drop" && s.msg == "CN_DRAGOVER") {
           EXPECT_EQ(s.result, MRFROM2SHORT(DOR_NEVERDROP, 0));
           break;
         }
       OneDropped(t);  // the next drag-over is accepted
     }},
    {{{"DrgFreeDraginfo", 1}},
     "Drop",
     "CN_DRAGOVER",
     kDropOne,
     {"dragOver DrgFreeDraginfo RC(1208)"},
     {},
     [](FaultTest& t) {
       for (const Step& s : t.dragOvers)
         if (s.frame == "Drop" && s.msg == "CN_DRAGOVER") {
           EXPECT_EQ(s.result, MRFROM2SHORT(DOR_DROP, DO_COPY)) << "the answer stands";
           break;
         }
       OneDropped(t);
     }},
    {{{"DrgFreeDraginfo", 1, PMERR_SOURCE_SAME_AS_TARGET}},
     "Drop",
     "CN_DRAGOVER",
     kDropOne,
     {},
     {},
     OneDropped},
    {{{"WinQueryWindowPtr", 1}},
     "Drop",
     "CN_DROP",
     kDropOne,
     {"dragDrop cant get Inst data RC(1208)"},
     {},
     DropRefused},
    {{{"DrgAccessDraginfo", 1}},
     "Drop",
     "CN_DROP",
     kDropOne,
     {"dragDrop DrgAccessDraginfo RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_FALSE(t.Exists("TEMP.0"));
       DropRefused(t);
     }},
    {{{"DrgAllocDragtransfer", 1}},
     "Drop",
     "CN_DROP",
     kDropOne,
     {"dragDrop DrgAllocDragtransfer RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Drops(), IsEmpty());
       EXPECT_EQ(t.LastEnd(), "Drag DM_ENDCONVERSATION fl=0x2 depth=3");
       t.ExpectIdle(hwndDrag);
       t.ExpectIdle(hwndDrop);
       t.DragTo(hwndDrag, "dbase_1:Customers", t.FramePoint(hwndDrop));
       OneDropped(t);
     }},
    // The second item cannot be fetched (the third query: the source's check of
    // the first request is the second). Items one and three go on with elements 0
    // and 2; the source waits for the missing item for good.
    {{{"DrgQueryDragitemPtr", 3}},
     "Drop",
     "CN_DROP",
     kDropThree,
     {"dragDrop DrgQueryDragitemPtr RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Drops(), ElementsAreArray({"dbase_1:Customers", "dbase_2:Stock"}));
       EXPECT_EQ(t.Inst(hwndDrag)->cDragItems, 1);
       t.ExpectIdle(hwndDrop);
       SourceLeftOpen(t);
     }},
    {{{"WinQueryWindowPtr", 4}},
     "Drop",
     "DM_RENDERCOMPLETE",
     kDropOne,
     {"TargetCleanup cant get Inst data RC(1208)"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Drops(), ElementsAreArray({"dbase_1:Customers"}));
       t.ExpectIdle(hwndDrag);
       EXPECT_NE(t.Inst(hwndDrop)->pSavedDragInfo, nullptr) << "nothing else happens";
     }},
    {{{"DrgDeleteDraginfoStrHandles", 1}},
     "Drop",
     "DM_RENDERCOMPLETE",
     kDropOne,
     {"TargetCleanup DrgDeleteDraginfoStrHandles RC(1208)"},
     {{"strhandle", 4}},
     OneDropped},
    {{{"DrgFreeDraginfo", 2}},
     "Drop",
     "DM_RENDERCOMPLETE",
     kDropOne,
     {"TargetCleanup DrgFreeDraginfo RC(1208)"},
     {{"draginfo", 1}},
     OneDropped},
    {{{"DrgFreeDraginfo", 2, PMERR_SOURCE_SAME_AS_TARGET}},
     "Drop",
     "DM_RENDERCOMPLETE",
     kDropOne,
     {},
     {{"draginfo", 1}},
     OneDropped},
    // Every name looks taken: the item is not rendered, and ends as failed.
    {{{"DosQueryPathInfo", 0, NO_ERROR}},
     "Drop",
     "CN_DROP",
     kDropOne,
     {"Can't get a temporary file name!!!"},
     {},
     [](FaultTest& t) {
       EXPECT_THAT(t.Drops(), IsEmpty());
       EXPECT_EQ(t.LastEnd(), "Drag DM_ENDCONVERSATION fl=0x2 depth=3");
       EXPECT_FALSE(t.Exists("TEMP.0"));
       t.ExpectIdle(hwndDrag);
       t.ExpectIdle(hwndDrop);
     }},

    // ---- Drop target: completing a rendered item -------------------------------------------
    {{{"CM_ALLOCRECORD", 1}},
     "Drop",
     "DM_RENDERCOMPLETE",
     kDropOne,
     {"RenderComplete CM_ALLOCRECORD RC(1208)"},
     {},
     ItemFailedOnTarget},
    {{{"CM_INSERTRECORD", 1}},
     "Drop",
     "DM_RENDERCOMPLETE",
     kDropOne,
     {"RenderComplete CM_INSERTRECORD RC(1208)"},
     {},
     [](FaultTest& t) {
       ItemFailedOnTarget(t);
       EXPECT_EQ(t.Live("record"), 3u) << "the refused record was given back";
     }},
};

TEST_F(FaultTest, EveryHandledFailure) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.faults[0].op) + " #" + std::to_string(row.faults[0].nth) +
                 (row.armMsg ? std::string(" after ") + row.armMsg : std::string()));
    if (&row != kRows) {
      TearDown();
      SetUp();
    }
    Run(row);
  }
}

// A report is a modal box whose loop goes on dispatching: the items of a drop that
// were handed over before a skipped item's report complete inside it, before the
// drop counts the skipped item off. The drop's conversation still ends.
TEST_F(FaultTest, ItemsThatCompleteWhileADropReportIsOpen) {
  ASSERT_TRUE(Start());
  Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders"});
  bool armed = false;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
    if (!armed && s.frame == "Drop" && s.msg == "CN_DROP") {
      // The third query: the second item (the source's check of the first
      // request is the second).
      PmFaultSet("DrgQueryDragitemPtr", 3, kErr);
      armed = true;
    }
  };
  PmSetMsgBoxAuto(FALSE);
  auto gesture = DragSteps(hwndDrag, "dbase_1:Orders", FramePoint(hwndDrop));
  gesture.push_back([] { PmInputKey(VK_ENTER, '\r', TRUE, 0); });
  gesture.push_back([] { PmInputKey(VK_ENTER, '\r', FALSE, 0); });
  Gesture(gesture);
  PmSetMsgBoxAuto(TRUE);
  PmFaultClear();

  EXPECT_THAT(MsgBoxes(), ElementsAreArray({MsgBoxLine("dragDrop DrgQueryDragitemPtr RC(1208)")}));
  std::vector<std::string> trace;
  for (const Step& st : steps) trace.push_back(st.str());
  EXPECT_THAT(trace, ElementsAreArray({"Drag CN_INITDRAG depth=1", "Drop CN_DROP depth=2",
                                       "Drag DM_RENDER TEMP.0 depth=3",
                                       "Drag UM_DOTHERENDERING TEMP.0 depth=3",
                                       "Drop DM_RENDERCOMPLETE TEMP.0 fl=0x10 depth=3",
                                       "Drag DM_ENDCONVERSATION fl=0x1 depth=4"}))
      << "the first item completes inside the report";
  EXPECT_THAT(Drops(), ElementsAreArray({"dbase_1:Customers"}));
  ExpectIdle(hwndDrop);
  EXPECT_EQ(Inst(hwndDrag)->cDragItems, 1) << "the source waits for the skipped item";
  Finish();
}

}  // namespace
}  // namespace apptest
