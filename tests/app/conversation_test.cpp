// The rendering conversation as the user starts it: drops of one and of three
// tables, drags that end without a drop, renderings that fail, the temporary file
// names, and drags that come from elsewhere.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_fixture.h"
#include "pm/drag/feedback.h"
#include "tests/support/shop_db.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace apptest {
namespace {

using pmtest::kCustomersLines;
using pmtest::kShopDb;
const char kDbase2[] =
    "TABLEKEY=>Stock\nchairs 40\n"
    "TABLEKEY=>A:B\nfirst line of A:B\nsecond line of A:B\n"
    "TABLEKEY=>end_of_database\n";

class ConversationTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("dbase_1.db", kShopDb);
    WriteFile("dbase_2.db", kDbase2);
  }

  // The drag from the 'Drag' window onto the 'Drop' window's empty space.
  void DropOn(const std::string& label) { DragTo(hwndDrag, label, FramePoint(hwndDrop)); }

  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const Step& s : steps) out.push_back(s.str());
    return out;
  }

  std::string Text(HSTR hstr) const {
    CHAR sz[512] = "";
    DrgQueryStrName(hstr, sizeof sz, sz);
    return sz;
  }
};

// One item: the order of the conversation, the item the source describes, the file
// on disk at each step, the record and title the target makes, both sides idle.
TEST_F(ConversationTest, DropOfOneTableWithAColonInItsName) {
  ASSERT_TRUE(Start());
  PCNRREC pSource = Record(hwndDrag, "dbase_2:A:B");
  ASSERT_NE(pSource, nullptr);

  std::vector<DRAGITEM> dropped;
  std::vector<std::string> names;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM mp2) {
    if (s.msg != "CN_DROP") return;
    PDRAGINFO pdi = ((PCNRDRAGINFO)mp2)->pDragInfo;
    DRAGITEM item = *DrgQueryDragitemPtr(pdi, 0);
    dropped.push_back(item);
    names = {Text(item.hstrType), Text(item.hstrRMF), Text(item.hstrContainerName),
             Text(item.hstrSourceName)};
    EXPECT_EQ(pdi->cditem, 1);
    EXPECT_TRUE(Emphasis(pSource) & CRA_SOURCE) << "source emphasis during the drag";
    EXPECT_EQ(Inst(hwndDrag)->pSavedDragInfo, pdi);
    EXPECT_EQ(Inst(hwndDrag)->cDragItems, 1);
  };
  DropOn("dbase_2:A:B");

  EXPECT_THAT(Trace(),
              ElementsAre("Drag CN_INITDRAG depth=1", "Drop CN_DROP depth=2",
                          "Drag DM_RENDER TEMP.0 depth=3", "Drag UM_DOTHERENDERING TEMP.0 depth=1",
                          "Drop DM_RENDERCOMPLETE TEMP.0 fl=0x10 depth=1",
                          "Drag DM_ENDCONVERSATION fl=0x1 depth=2"));
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[2].fileSize, 0) << "the file exists, empty, when DM_RENDER is sent";
  EXPECT_EQ(steps[2].result, (MRESULT)TRUE);
  EXPECT_EQ(steps[3].fileSize, 0);
  EXPECT_EQ(steps[4].fileSize, (long)strlen("first line of A:B\nsecond line of A:B\n"));

  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].hwndItem, hwndDrag);
  EXPECT_EQ(dropped[0].ulItemID, (ULONG)pSource);
  EXPECT_EQ(dropped[0].hstrTargetName, dropped[0].hstrSourceName);
  EXPECT_EQ(dropped[0].fsSupportedOps, DO_COPYABLE);
  EXPECT_EQ(dropped[0].fsControl, 0);
  EXPECT_THAT(names, ElementsAre("Unknown", "<DRM_QUILLET,DRF_UNKNOWN>", "dbase_2", "A:B"));

  EXPECT_EQ(std::string(pSource->szTableName), "dbase_2:A:B") << "label whole again";
  EXPECT_FALSE(Emphasis(pSource) & CRA_SOURCE);
  EXPECT_EQ(ReadFile("TEMP.0"), "first line of A:B\nsecond line of A:B\n");
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_2:A:B"));
  PCNRREC pNew = Record(hwndDrop, "dbase_2:A:B");
  ASSERT_NE(pNew, nullptr);
  EXPECT_EQ(pNew->flAttr, (ULONG)RECATTR_OPENABLE);
  EXPECT_EQ(pNew->mrc.hptrIcon, hptrOpenMe);
  EXPECT_EQ(pNew->hwndDisplay, NULLHANDLE);
  EXPECT_EQ(std::string(pNew->szRenderedFileName), Dir() + "/TEMP.0");
  EXPECT_EQ(CnrTitle(hwndDrop), "Open a table by double-clicking on it!");
  EXPECT_EQ(CnrTitle(hwndDrag), "Take a 'table' and drop it on the other window");
  ExpectIdle(hwndDrag);
  ExpectIdle(hwndDrop);
  EXPECT_THAT(MsgBoxes(), IsEmpty());

  // Over its own window the drag was refused, over the other one accepted.
  bool sawDrag = false, sawDrop = false;
  for (const Step& s : dragOvers) {
    if (s.msg != "CN_DRAGOVER") continue;
    if (s.frame == "Drag") {
      sawDrag = true;
      EXPECT_EQ(s.result, MRFROM2SHORT(DOR_NEVERDROP, 0));
    } else {
      sawDrop = true;
      EXPECT_EQ(s.result, MRFROM2SHORT(DOR_DROP, DO_COPY));
    }
  }
  EXPECT_TRUE(sawDrag && sawDrop);

  Finish();
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// Three selected records travel together, in container order, and each side's
// count falls one item at a time; the DRAGINFO lives until the last one.
TEST_F(ConversationTest, DropOfThreeSelectedTables) {
  ASSERT_TRUE(Start());
  Select(hwndDrag, {"dbase_2:Stock", "dbase_1:Customers", "dbase_1:Orders"});

  std::vector<long> sourceCounts, targetCounts;
  std::vector<SHORT> offsets;
  int sourceEmphasis = 0;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
    if (s.msg == "CN_DROP") {
      for (const DRAGIMAGE& img : pm::drag::feedback().images) {
        offsets.push_back(img.cxOffset);
        EXPECT_EQ(img.cxOffset, img.cyOffset);
        EXPECT_EQ(img.fl, DRG_ICON);
        EXPECT_EQ(img.hImage, hptrDragMe);
      }
      for (const char* label : {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"})
        sourceEmphasis += (Emphasis(Record(hwndDrag, label)) & CRA_SOURCE) != 0;
    }
    if (s.msg == "DM_ENDCONVERSATION") {
      sourceCounts.push_back(Inst(hwndDrag)->cDragItems);
      targetCounts.push_back(Inst(hwndDrop)->cDragItems);
      EXPECT_NE(Inst(hwndDrag)->pSavedDragInfo, nullptr);
    }
  };
  DropOn("dbase_1:Orders");

  EXPECT_THAT(
      Trace(),
      ElementsAre(
          "Drag CN_INITDRAG depth=1", "Drop CN_DROP depth=2", "Drag DM_RENDER TEMP.0 depth=3",
          "Drag DM_RENDER TEMP.1 depth=3", "Drag DM_RENDER TEMP.2 depth=3",
          "Drag UM_DOTHERENDERING TEMP.0 depth=1", "Drag UM_DOTHERENDERING TEMP.1 depth=1",
          "Drag UM_DOTHERENDERING TEMP.2 depth=1", "Drop DM_RENDERCOMPLETE TEMP.0 fl=0x10 depth=1",
          "Drag DM_ENDCONVERSATION fl=0x1 depth=2", "Drop DM_RENDERCOMPLETE TEMP.1 fl=0x10 depth=1",
          "Drag DM_ENDCONVERSATION fl=0x1 depth=2", "Drop DM_RENDERCOMPLETE TEMP.2 fl=0x10 depth=1",
          "Drag DM_ENDCONVERSATION fl=0x1 depth=2"));
  EXPECT_THAT(offsets, ElementsAre(0, 5, 10));
  EXPECT_EQ(sourceEmphasis, 3);
  EXPECT_THAT(sourceCounts, ElementsAre(3, 2, 1));
  EXPECT_THAT(targetCounts, ElementsAre(3, 2, 1));
  EXPECT_EQ(ReadFile("TEMP.0"), kCustomersLines);
  EXPECT_EQ(ReadFile("TEMP.1"), "Miller 3 chairs\n");
  EXPECT_EQ(ReadFile("TEMP.2"), "chairs 40\n");
  EXPECT_THAT(Labels(hwndDrop),
              ElementsAre("dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"));
  for (const char* label : {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"})
    EXPECT_FALSE(Emphasis(Record(hwndDrag, label)) & CRA_SOURCE) << label;
  EXPECT_EQ(CnrTitle(hwndDrop), "Open a table by double-clicking on it!");
  ExpectIdle(hwndDrag);
  ExpectIdle(hwndDrop);

  // The frame accepts a new drag once the conversation is over (the three are still
  // selected); TEMP.3 is next.
  DropOn("dbase_1:Customers");
  EXPECT_EQ(Labels(hwndDrop).size(), 6u);
  EXPECT_EQ(ReadFile("TEMP.3"), kCustomersLines);

  Finish();
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// The keyboard alone: Shift+F10 drags the selected tables as the pointer would
// (the same CN_INITDRAG, the same conversation), Tab takes them to the 'Drop'
// window, Enter drops them; Esc ends a drag with nothing left behind.
TEST_F(ConversationTest, TheKeyboardDragsTheSelectedTables) {
  ASSERT_TRUE(Start());
  Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders"});
  auto keys = [&](std::initializer_list<std::pair<USHORT, ULONG>> pressed) {
    WinSetFocus(HWND_DESKTOP, Cnr(hwndDrag));
    for (auto [vk, kc] : pressed) {
      PmInputKey(vk, vk == VK_NEWLINE ? '\r' : 0, TRUE, kc);
      PmInputKey(vk, vk == VK_NEWLINE ? '\r' : 0, FALSE, kc);
    }
    Pump();
  };
  keys({{VK_F10, KC_SHIFT}, {VK_TAB, 0}, {VK_NEWLINE, 0}});
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_1:Customers", "dbase_1:Orders"));
  EXPECT_EQ(ReadFile("TEMP.0"), "Miller London\nJones Paris\n");
  EXPECT_EQ(ReadFile("TEMP.1"), "Miller 3 chairs\n");
  ExpectIdle(hwndDrag);

  keys({{VK_F10, KC_SHIFT}, {VK_TAB, 0}, {VK_ESC, 0}});
  EXPECT_EQ(Labels(hwndDrop).size(), 2u);
  EXPECT_EQ(Live("draginfo"), 0u);
  EXPECT_FALSE(Emphasis(Record(hwndDrag, "dbase_1:Customers")) & CRA_SOURCE);
  Finish();
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// A record that is not selected travels alone, whatever else is selected; a drag
// with button 2 leaves the selection as it was.
TEST_F(ConversationTest, UnselectedRecordTravelsAlone) {
  ASSERT_TRUE(Start());
  Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:A:B"});
  DragTo(hwndDrag, "dbase_2:Stock", FramePoint(hwndDrop), 2);
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_2:Stock"));
  EXPECT_TRUE(Emphasis(Record(hwndDrag, "dbase_1:Customers")) & CRA_SELECTED);
  EXPECT_FALSE(Emphasis(Record(hwndDrag, "dbase_2:Stock")) & CRA_SELECTED);
  Finish();
}

// Drags that end without a drop give everything back at once, and the next drag
// starts normally.
TEST_F(ConversationTest, DragsWithoutADrop) {
  struct Case {
    const char* what;
    bool cancel;
    int target;  // 0: over the 'Drag' window itself, 1: 'Drop' window, 2: the desktop
  } cases[] = {{"released over its own window", false, 0},
               {"Esc over the other window", true, 1},
               {"released over the desktop", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    ASSERT_TRUE(Start());
    POINTL to = c.target == 0   ? FramePoint(hwndDrag)
                : c.target == 1 ? FramePoint(hwndDrop)
                                : POINTL{500, 700};
    DragTo(hwndDrag, "dbase_1:Customers", to, 1, c.cancel);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().msg, "CN_INITDRAG") << "nothing follows the start of the drag";
    EXPECT_FALSE(Emphasis(Record(hwndDrag, "dbase_1:Customers")) & CRA_SOURCE);
    ExpectIdle(hwndDrag, 1);  // the count stays until the next drag sets it anew
    ExpectIdle(hwndDrop);
    EXPECT_EQ(Live("draginfo"), 0u);
    EXPECT_EQ(Live("strhandle"), 0u);
    EXPECT_THAT(TempFiles(), IsEmpty());
    EXPECT_THAT(MsgBoxes(), IsEmpty());

    DropOn("dbase_1:Orders");
    EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_1:Orders"));
    Finish();
  }
}

// A table that is no longer in its file: the source reports it, the target deletes
// the file and ends the item as failed; no record, the title stays.
TEST_F(ConversationTest, RenderingThatFails) {
  ASSERT_TRUE(Start());
  WriteFile("dbase_1.db", "TABLEKEY=>Customers\nMiller London\nTABLEKEY=>end_of_database\n");
  DropOn("dbase_1:Orders");

  EXPECT_THAT(MsgBoxes(), ElementsAre(MsgBoxLine("Table Orders not found in dbase_1.db!")));
  ASSERT_GE(steps.size(), 6u);
  EXPECT_EQ(steps[4].str(), "Drop DM_RENDERCOMPLETE TEMP.0 fl=0x20 depth=1");
  EXPECT_EQ(steps[5].str(), "Drag DM_ENDCONVERSATION fl=0x2 depth=2");
  EXPECT_FALSE(Exists("TEMP.0"));
  EXPECT_THAT(Labels(hwndDrop), IsEmpty());
  EXPECT_EQ(CnrTitle(hwndDrop), "Go ahead. Drag one of those tables on me!");
  ExpectIdle(hwndDrag);
  ExpectIdle(hwndDrop);
  Finish();
}

// While the 'Drag' frame's conversation is open, starting another drag there only
// sounds the warning alarm; the open conversation goes on untouched.
TEST_F(ConversationTest, DragWhileAConversationIsOpen) {
  ASSERT_TRUE(Start());
  bool tried = false;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
    if (s.msg != "UM_DOTHERENDERING" || tried) return;
    tried = true;
    events.clear();
    POINTL pt = RecordPoint(hwndDrag, Record(hwndDrag, "dbase_2:Stock"));
    WinMapWindowPoints(HWND_DESKTOP, Cnr(hwndDrag), &pt, 1);
    WinSendMsg(Cnr(hwndDrag), WM_BEGINDRAG, MPFROM2SHORT(pt.x, pt.y), MPFROMSHORT(1));
    EXPECT_THAT(events, ElementsAre("alarm warning"));
    EXPECT_EQ(Inst(hwndDrag)->cDragItems, 1);
  };
  DropOn("dbase_1:Customers");
  EXPECT_TRUE(tried);
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_1:Customers"));
  EXPECT_FALSE(Emphasis(Record(hwndDrag, "dbase_2:Stock")) & CRA_SOURCE);
  ExpectIdle(hwndDrag);
  Finish();
}

// Temporary file names: the lowest free number, names taken by anything that
// exists (a directory, a dangling link) skipped, and no file ever written through.
TEST_F(ConversationTest, TemporaryFileNames) {
  WriteFile("TEMP.0", "user's");
  WriteFile("TEMP.2", "");
  ASSERT_EQ(mkdir((Dir() + "/TEMP.3").c_str(), 0755), 0);
  ASSERT_EQ(symlink("victim", (Dir() + "/TEMP.4").c_str()), 0);
  ASSERT_TRUE(Start());
  Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"});
  DropOn("dbase_1:Customers");

  EXPECT_EQ(ReadFile("TEMP.1"), kCustomersLines);
  EXPECT_EQ(ReadFile("TEMP.5"), "Miller 3 chairs\n");
  EXPECT_EQ(ReadFile("TEMP.6"), "chairs 40\n");
  EXPECT_EQ(ReadFile("TEMP.0"), "user's");
  EXPECT_FALSE(Exists("victim")) << "nothing is created through a link";
  Finish();
}

// The name of an item's file swapped for a link to another file after the target
// made it, while an earlier item of the same drop renders: the rendering writes
// nothing through the link and that item fails; the other file and the link stay,
// also after the exit.
TEST_F(ConversationTest, FileSwappedForALinkBeforeItRenders) {
  WriteFile("victim", "the user's file\n");
  ASSERT_TRUE(Start());
  Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders"});
  bool swapped = false;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
    if (s.msg != "UM_DOTHERENDERING" || s.file != "TEMP.1") return;
    ASSERT_EQ(unlink((Dir() + "/TEMP.1").c_str()), 0);
    ASSERT_EQ(symlink("victim", (Dir() + "/TEMP.1").c_str()), 0);
    swapped = true;
  };
  DropOn("dbase_1:Customers");
  ASSERT_TRUE(swapped);

  EXPECT_THAT(MsgBoxes(),
              ElementsAre(MsgBoxLine("Could not open output file " + Dir() + "/TEMP.1")));
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_1:Customers"));
  EXPECT_EQ(steps.back().str(), "Drag DM_ENDCONVERSATION fl=0x2 depth=2");
  ExpectIdle(hwndDrag);
  ExpectIdle(hwndDrop);
  Finish();
  EXPECT_EQ(ReadFile("victim"), "the user's file\n");
  EXPECT_THAT(TempFiles(), ElementsAre("TEMP.1"));
}

// A frame closed while a report of a drop of two waits for its answer: the
// rendering of one item failed and shows the report; the other has completed,
// before it or inside its box. The frame goes with its side of the conversation,
// the other side ends the drop, and nothing of it stays alive, nor on disk after
// the exit.
TEST_F(ConversationTest, FrameClosedWhileAReportWaits) {
  const struct {
    bool closeDrag;
    const char* missing;  // the table whose rendering fails
    std::vector<std::string> dropped;
  } cases[] = {
      {true, "Orders", {"dbase_1:Customers"}},
      {true, "Customers", {"dbase_1:Orders"}},
      {false, "Orders", {}},
      {false, "Customers", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.closeDrag ? "closing 'Drag'" : "closing 'Drop'") + ", " + c.missing +
                 " fails");
    SetUp();
    ASSERT_TRUE(Start());
    Select(hwndDrag, {"dbase_1:Customers", "dbase_1:Orders"});
    WriteFile("dbase_1.db", std::string("TABLEKEY=>") +
                                (c.missing == std::string("Orders") ? "Customers" : "Orders") +
                                "\nrow\nTABLEKEY=>end_of_database\n");
    PmSetMsgBoxAuto(FALSE);
    HWND hwndClosed = c.closeDrag ? hwndDrag : hwndDrop;
    HWND hwndLeft = c.closeDrag ? hwndDrop : hwndDrag;
    auto gesture = DragSteps(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop));
    gesture.push_back([&] { CloseCommand(hwndClosed); });
    gesture.push_back([] { PmInputKey(VK_ENTER, '\r', TRUE, 0); });
    gesture.push_back([] { PmInputKey(VK_ENTER, '\r', FALSE, 0); });
    Gesture(gesture);
    PmSetMsgBoxAuto(TRUE);

    EXPECT_THAT(MsgBoxes(), ElementsAre(MsgBoxLine(std::string("Table ") + c.missing +
                                                   " not found in dbase_1.db!")));
    EXPECT_FALSE(WinIsWindow(hab, hwndClosed));
    ASSERT_TRUE(WinIsWindow(hab, hwndLeft));
    ExpectIdle(hwndLeft);
    if (c.closeDrag) {
      EXPECT_THAT(Labels(hwndDrop), ElementsAreArray(c.dropped));
    }
    for (const char* kind : {"strhandle", "draginfo", "dragtransfer"})
      EXPECT_EQ(Live(kind), 0u) << kind << " before the exit";
    if (!c.closeDrag) {
      // The 'Drag' frame takes part in the next drag as usual.
      events.clear();
      DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrag));
      EXPECT_THAT(events, IsEmpty());
    }
    CloseCommand(hwndLeft);
    EXPECT_TRUE(RunUntilQuit());
    Finish();
    EXPECT_THAT(TempFiles(), IsEmpty());
    TearDown();
  }
}

// No name to be had: the item is not rendered, nothing on disk changes, and both
// sides still end the item.
TEST_F(ConversationTest, NoFreeTemporaryFileName) {
  struct Case {
    const char* what;
    bool fill;  // every name from TEMP.0 to TEMP.999 exists
    bool deep;  // the start directory is too long for any name
  } cases[] = {{"all names taken", true, false}, {"directory too long", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    std::string sub;
    if (c.fill)
      for (int i = 0; i < 1000; i++) WriteFile("TEMP." + std::to_string(i), "kept");
    if (c.deep) {
      // A start directory of 255 characters: it fits, with its '/', into the 260
      // bytes of the path, but no name "TEMP.n" fits behind it.
      const size_t cchTarget = 255;
      while (cchTarget - (Dir().size() + sub.size()) > 45) {
        sub += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir((Dir() + sub).c_str(), 0755), 0);
      }
      sub += "/" + std::string(cchTarget - (Dir().size() + sub.size()) - 1, 'e');
      ASSERT_EQ(mkdir((Dir() + sub).c_str(), 0755), 0);
      ASSERT_EQ(chdir((Dir() + sub).c_str()), 0);
      WriteFile(sub.substr(1) + "/dbase_1.db", kShopDb);
    }
    ASSERT_TRUE(Start());
    DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop));

    EXPECT_THAT(MsgBoxes(), ElementsAre(MsgBoxLine("Can't get a temporary file name!!!")));
    std::vector<std::string> trace;
    for (const Step& s : steps) trace.push_back(s.str());
    EXPECT_THAT(trace, ElementsAre("Drag CN_INITDRAG depth=1", "Drop CN_DROP depth=2",
                                   "Drag DM_ENDCONVERSATION fl=0x2 depth=3"));
    EXPECT_THAT(Labels(hwndDrop), IsEmpty());
    ExpectIdle(hwndDrag);
    ExpectIdle(hwndDrop);
    if (c.fill) {
      EXPECT_EQ(ReadFile("TEMP.0"), "kept");
    }
    Finish();
  }
}

// A drop of 1,200 tables, more than there are names: the first 1,000 render, one
// box says that no name is left, and every item after it ends as failed without a
// word; nothing of the conversation is left.
TEST_F(ConversationTest, DropOfMoreTablesThanNames) {
  std::string db;
  for (int i = 0; i < 1196; i++) db += "TABLEKEY=>T" + std::to_string(i) + "\nrow\n";
  WriteFile("dbase_3.db", db + "TABLEKEY=>end_of_database\n");
  ASSERT_TRUE(Start());
  // Every record selected, also those out of sight, as a rubber band would; the
  // drag starts from the first.
  const std::vector<std::string> tables = Labels(hwndDrag);
  ASSERT_EQ(tables.size(), 1200u);
  for (const std::string& label : tables)
    WinSendMsg(Cnr(hwndDrag), CM_SETRECORDEMPHASIS, MPFROMP(Record(hwndDrag, label)),
               MPFROM2SHORT(TRUE, CRA_SELECTED));
  DropOn("dbase_1:Customers");

  EXPECT_THAT(MsgBoxes(), ElementsAre(MsgBoxLine("Can't get a temporary file name!!!")));
  EXPECT_THAT(Labels(hwndDrop), ElementsAreArray(tables.begin(), tables.begin() + 1000));
  EXPECT_EQ(TempFiles().size(), 1000u);
  EXPECT_EQ(std::count_if(
                steps.begin(), steps.end(),
                [](const Step& s) { return s.frame == "Drag" && s.msg == "DM_ENDCONVERSATION"; }),
            1200);
  ExpectIdle(hwndDrag);
  ExpectIdle(hwndDrop);
  Finish();
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// Drags from elsewhere, offered straight to the 'Drop' container: judged by their
// first item's mechanism, and never accepted while the frame's own conversation is
// open.
class ForeignDragTest : public ConversationTest {
 protected:
  PDRAGINFO MakeDrag(const std::vector<std::string>& rmfs) {
    PDRAGINFO pdi = DrgAllocDraginfo(rmfs.size());
    for (size_t i = 0; i < rmfs.size(); i++) {
      DRAGITEM item{};
      item.hwndItem = hwndDrag;
      item.ulItemID = 1000 + i;
      item.hstrRMF = DrgAddStrHandle(rmfs[i].c_str());
      DrgSetDragitem(pdi, &item, sizeof item, i);
    }
    pdi->hwndSource = hwndDrag;
    return pdi;
  }
  USHORT OfferTo(HWND hwndFrame, PDRAGINFO pdi) {
    POINTL pt = FramePoint(hwndFrame);
    pdi->xDrop = (SHORT)pt.x;
    pdi->yDrop = (SHORT)pt.y;
    WinMapWindowPoints(HWND_DESKTOP, Cnr(hwndFrame), &pt, 1);
    MRESULT mr = WinSendMsg(Cnr(hwndFrame), DM_DRAGOVER, MPFROMP(pdi), MPFROM2SHORT(pt.x, pt.y));
    EXPECT_EQ(SHORT2FROMMR(mr), SHORT1FROMMR(mr) == DOR_DROP ? DO_COPY : 0);
    return SHORT1FROMMR(mr);
  }
  void Release(PDRAGINFO pdi) {
    DrgDeleteDraginfoStrHandles(pdi);
    DrgFreeDraginfo(pdi);
  }
};

TEST_F(ForeignDragTest, JudgedByTheFirstItem) {
  ASSERT_TRUE(Start());
  struct Case {
    std::vector<std::string> rmfs;
    USHORT usDrop;
  } cases[] = {
      {{"<DRM_QUILLET,DRF_UNKNOWN>"}, DOR_DROP},
      {{"<DRM_QUILLET,DRF_TEXT>", "<DRM_OS2FILE,DRF_TEXT>"}, DOR_DROP},
      {{"(DRM_OS2FILE,DRM_QUILLET)x(DRF_TEXT)"}, DOR_DROP},
      {{"<DRM_OS2FILE,DRF_TEXT>", "<DRM_QUILLET,DRF_UNKNOWN>"}, DOR_NEVERDROP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rmfs[0]);
    PDRAGINFO pdi = MakeDrag(c.rmfs);
    EXPECT_EQ(OfferTo(hwndDrop, pdi), c.usDrop);
    Release(pdi);
  }
  EXPECT_THAT(MsgBoxes(), IsEmpty());
  Finish();
}

TEST_F(ForeignDragTest, NoDropWhileTheFramesConversationIsOpen) {
  ASSERT_TRUE(Start());
  PDRAGINFO pdi = MakeDrag({"<DRM_QUILLET,DRF_UNKNOWN>"});
  USHORT usDuring = 0xFFFF;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
    if (s.msg == "UM_DOTHERENDERING") usDuring = OfferTo(hwndDrop, pdi);
  };
  DropOn("dbase_1:Customers");
  EXPECT_EQ(usDuring, DOR_NODROP);
  EXPECT_EQ(OfferTo(hwndDrop, pdi), DOR_DROP) << "accepted again once the conversation ended";
  Release(pdi);
  Finish();
}

// The source renders only items of its own open conversation: a request for any
// other item is refused and nothing is written.
TEST_F(ForeignDragTest, RenderRefusesRequestsOutsideItsConversation) {
  ASSERT_TRUE(Start());
  auto request = [&](ULONG ulItemID) {
    PDRAGINFO pdi = DrgAllocDraginfo(1);
    DRAGITEM item{};
    item.hwndItem = hwndDrag;
    item.ulItemID = ulItemID;
    item.hstrContainerName = DrgAddStrHandle("dbase_1");
    item.hstrSourceName = DrgAddStrHandle("Customers");
    DrgSetDragitem(pdi, &item, sizeof item, 0);
    WriteFile("OUT", "");
    PDRAGTRANSFER pdx = DrgAllocDragtransfer(1);
    pdx->hwndClient = hwndDrop;
    pdx->pditem = DrgQueryDragitemPtr(pdi, 0);
    pdx->hstrRenderToName = DrgAddStrHandle((Dir() + "/OUT").c_str());
    MRESULT mr = DrgSendTransferMsg(hwndDrag, DM_RENDER, MPFROMP(pdx), MPVOID);
    EXPECT_EQ(pdx->fsReply, 0);
    DrgDeleteStrHandle(pdx->hstrRenderToName);
    DrgFreeDragtransfer(pdx);
    Release(pdi);
    return mr;
  };
  PCNRREC pCustomers = Record(hwndDrag, "dbase_1:Customers");
  PCNRREC pOrders = Record(hwndDrag, "dbase_1:Orders");

  EXPECT_EQ(request((ULONG)pCustomers), (MRESULT)FALSE) << "no conversation open";
  MRESULT mrOther = (MRESULT)TRUE, mrCopy = (MRESULT)TRUE;
  onMessage = [&](const Step& s, HWND, ULONG, MPARAM, MPARAM) {
    if (s.msg == "UM_DOTHERENDERING" && s.file == "TEMP.0") {
      mrOther = request((ULONG)pOrders);
      mrCopy = request((ULONG)pCustomers);
    }
  };
  DropOn("dbase_1:Customers");
  EXPECT_EQ(mrOther, (MRESULT)FALSE) << "an item that is not one of the conversation's";
  EXPECT_EQ(mrCopy, (MRESULT)FALSE) << "a copy of the conversation's item, in another DRAGINFO";
  Pump();
  EXPECT_EQ(ReadFile("OUT"), "");
  int renderings = 0;
  for (const Step& s : steps) renderings += s.msg == "UM_DOTHERENDERING";
  EXPECT_EQ(renderings, 1);
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_1:Customers"));
  Finish();
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// A source of another program that refuses to render (DC_PREPARE set on its item):
// the target always asks it to prepare first, and, whatever the refusal says, the
// item ends once towards the source, with its file, transfer and handles gone.
struct RefusingSource {
  USHORT fsReply = 0;
  std::vector<std::string> heard;
};
RefusingSource* refusing = nullptr;

MRESULT RefusingSourceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PDRAGTRANSFER pdx = (PDRAGTRANSFER)mp1;
  switch (msg) {
    case DM_RENDERPREPARE:
      refusing->heard.push_back("DM_RENDERPREPARE");
      return (MRESULT)FALSE;
    case DM_RENDER:
      refusing->heard.push_back("DM_RENDER");
      pdx->fsReply = refusing->fsReply;
      DrgFreeDragtransfer(pdx);
      return (MRESULT)FALSE;
    case DM_RENDERCOMPLETE:
      refusing->heard.push_back("DM_RENDERCOMPLETE " + std::to_string(LONGFROMMP(mp2)));
      DrgPostTransferMsg(pdx->hwndClient, DM_RENDERCOMPLETE, pdx, DMFL_RENDERFAIL, 0, FALSE);
      return 0;
    case DM_ENDCONVERSATION:
      refusing->heard.push_back("DM_ENDCONVERSATION " + std::to_string(LONGFROMMP(mp2)));
      return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(ConversationTest, SourceThatRefusesToRender) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WinRegisterClass(hab, "RefusingSource", RefusingSourceProc, 0, 0));
  HWND hwndSource = WinCreateWindow(HWND_DESKTOP, "RefusingSource", nullptr, 0, 0, 0, 10, 10,
                                    NULLHANDLE, HWND_TOP, 7, nullptr, nullptr);
  ASSERT_NE(hwndSource, NULLHANDLE);
  struct Case {
    USHORT fsReply;
    std::vector<std::string> heard;
  } cases[] = {
      {0, {"DM_RENDERPREPARE", "DM_RENDER", "DM_ENDCONVERSATION 2"}},
      {DMFL_NATIVERENDER, {"DM_RENDERPREPARE", "DM_RENDER", "DM_ENDCONVERSATION 2"}},
      {DMFL_RENDERRETRY,
       {"DM_RENDERPREPARE", "DM_RENDER", "DM_RENDERCOMPLETE 32", "DM_ENDCONVERSATION 2"}},
      {DMFL_RENDERRETRY | DMFL_NATIVERENDER,
       {"DM_RENDERPREPARE", "DM_RENDER", "DM_RENDERCOMPLETE 32", "DM_ENDCONVERSATION 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fsReply);
    RefusingSource source{c.fsReply, {}};
    refusing = &source;
    PDRAGINFO pdi = DrgAllocDraginfo(1);
    DRAGITEM item{};
    item.hwndItem = hwndSource;
    item.ulItemID = 7;
    item.hstrRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
    item.hstrContainerName = DrgAddStrHandle("dbase_1");
    item.hstrSourceName = DrgAddStrHandle("Customers");
    item.fsControl = DC_PREPARE;
    DrgSetDragitem(pdi, &item, sizeof item, 0);
    pdi->hwndSource = hwndSource;
    pdi->usOperation = DO_COPY;
    WinSendMsg(Cnr(hwndDrop), DM_DROP, MPFROMP(pdi), MPVOID);
    Pump();

    EXPECT_EQ(source.heard, c.heard);
    EXPECT_THAT(Labels(hwndDrop), IsEmpty());
    EXPECT_THAT(TempFiles(), IsEmpty()) << "the item's file is gone";
    ExpectIdle(hwndDrop);
    EXPECT_EQ(Live("dragtransfer"), 0u);
    EXPECT_EQ(Live("strhandle"), 0u) << "the target deleted the item's handles at its end";
    EXPECT_TRUE(DrgFreeDraginfo(pdi)) << "the target let go of the record";
    refusing = nullptr;
  }
  WinDestroyWindow(hwndSource);
  Finish();
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// A source of another program that renders at once and reports success with
// further bits set; its names together are longer than a record's label holds.
std::string renderedBy;
MRESULT RenderingSourceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PDRAGTRANSFER pdx = (PDRAGTRANSFER)mp1;
  switch (msg) {
    case DM_RENDER: {
      CHAR sz[CCHMAXPATH] = "";
      DrgQueryStrName(pdx->hstrRenderToName, sizeof sz, sz);
      FILE* fp = fopen(sz, "w");
      fputs("from elsewhere\n", fp);
      fclose(fp);
      renderedBy = sz;
      DrgPostTransferMsg(pdx->hwndClient, DM_RENDERCOMPLETE, pdx, DMFL_RENDEROK | 0x100, 0, FALSE);
      DrgFreeDragtransfer(pdx);
      return (MRESULT)TRUE;
    }
    case DM_ENDCONVERSATION:
      return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(ConversationTest, LongNamesFromElsewhereAreCutToTheLabel) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WinRegisterClass(hab, "RenderingSource", RenderingSourceProc, 0, 0));
  HWND hwndSource = WinCreateWindow(HWND_DESKTOP, "RenderingSource", nullptr, 0, 0, 0, 10, 10,
                                    NULLHANDLE, HWND_TOP, 8, nullptr, nullptr);
  std::string container(60, 'c'), table(60, 't');
  PDRAGINFO pdi = DrgAllocDraginfo(1);
  DRAGITEM item{};
  item.hwndItem = hwndSource;
  item.ulItemID = 8;
  item.hstrRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
  item.hstrContainerName = DrgAddStrHandle(container.c_str());
  item.hstrSourceName = DrgAddStrHandle(table.c_str());
  DrgSetDragitem(pdi, &item, sizeof item, 0);
  pdi->hwndSource = hwndSource;
  WinSendMsg(Cnr(hwndDrop), DM_DROP, MPFROMP(pdi), MPVOID);
  Pump();

  EXPECT_EQ(renderedBy, Dir() + "/TEMP.0");
  std::string label = (container + ":" + table).substr(0, 99);
  EXPECT_THAT(Labels(hwndDrop), ElementsAre(label));
  EXPECT_EQ(ReadFile("TEMP.0"), "from elsewhere\n");
  EXPECT_EQ(CnrTitle(hwndDrop), "Open a table by double-clicking on it!");
  ExpectIdle(hwndDrop);
  EXPECT_TRUE(DrgFreeDraginfo(pdi));
  WinDestroyWindow(hwndSource);
  Finish();
}

}  // namespace
}  // namespace apptest
