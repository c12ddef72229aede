// The table viewer: opening, bringing to the front, closing, what it lists, and a
// viewer that outlives the 'Drop' window.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_fixture.h"
#include "pm/controls/listbox.h"
#include "tests/support/shop_db.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace apptest {
namespace {

class ViewerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("dbase_1.db", pmtest::kShopDb);
  }
  // Starts the program and drops both tables on the 'Drop' window.
  void StartWithTwoDropped() {
    ASSERT_TRUE(Start());
    DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop));
    DragTo(hwndDrag, "dbase_1:Orders", FramePoint(hwndDrop));
    ASSERT_EQ(Labels(hwndDrop).size(), 2u);
  }
  std::vector<std::string> Items(HWND hwndViewer) const {
    std::vector<std::string> out;
    HWND hwndLB = WinWindowFromID(hwndViewer, FID_CLIENT);
    LONG c = LONGFROMMR(WinSendMsg(hwndLB, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (LONG i = 0; i < c; i++) {
      CHAR sz[1024] = "";
      WinSendMsg(hwndLB, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
      out.push_back(sz);
    }
    return out;
  }
  std::string Title(HWND hwnd) const {
    CHAR sz[256] = "";
    WinQueryWindowText(hwnd, sizeof sz, sz);
    return sz;
  }
  void CloseViewer(HWND hwndViewer) {
    WinPostMsg(hwndViewer, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0),
               MPFROM2SHORT(CMDSRC_MENU, FALSE));
    Pump();
  }
};

TEST_F(ViewerTest, OpenFrontCloseReopen) {
  StartWithTwoDropped();
  PCNRREC p = Record(hwndDrop, "dbase_1:Customers");
  ULONG cWindows = Live("window");

  DoubleClick(hwndDrop, "dbase_1:Customers");
  HWND hwndViewer = p->hwndDisplay;
  ASSERT_NE(hwndViewer, NULLHANDLE);
  EXPECT_EQ(Title(hwndViewer), "dbase_1:Customers");
  EXPECT_THAT(Items(hwndViewer), ElementsAre("Miller London", "Jones Paris"));
  EXPECT_TRUE(Emphasis(p) & CRA_INUSE);
  EXPECT_TRUE(WinIsWindowVisible(hwndViewer));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndViewer);
  SWP swp{};
  WinQueryWindowPos(hwndViewer, &swp);
  EXPECT_EQ(swp.x, 100);
  EXPECT_EQ(swp.y, 100);
  EXPECT_EQ(swp.cx, 400);
  EXPECT_EQ(swp.cy, 200);
  EXPECT_EQ(WinQueryWindow(hwndViewer, QW_PARENT), HWND_DESKTOP);
  EXPECT_EQ(WinQueryWindow(hwndViewer, QW_OWNER), NULLHANDLE);

  // Again: the open viewer comes to the front; the file is not read again.
  WriteFile("TEMP.0", "changed\n");
  WinSetActiveWindow(HWND_DESKTOP, hwndDrag);
  DoubleClick(hwndDrop, "dbase_1:Customers");
  EXPECT_EQ(p->hwndDisplay, hwndViewer);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndViewer);
  EXPECT_EQ(Live("window"), cWindows + 2) << "one frame and its list box, no more";
  EXPECT_THAT(Items(hwndViewer), ElementsAre("Miller London", "Jones Paris"));

  // A second record's viewer opens on top, at the same place.
  DoubleClick(hwndDrop, "dbase_1:Orders");
  HWND hwndSecond = Record(hwndDrop, "dbase_1:Orders")->hwndDisplay;
  ASSERT_NE(hwndSecond, NULLHANDLE);
  EXPECT_NE(hwndSecond, hwndViewer);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndSecond);

  // Closing gives the record back its look; the next double-click reads afresh.
  CloseViewer(hwndViewer);
  EXPECT_FALSE(WinIsWindow(hab, hwndViewer));
  EXPECT_EQ(p->hwndDisplay, NULLHANDLE);
  EXPECT_FALSE(Emphasis(p) & CRA_INUSE);
  EXPECT_TRUE(WinIsWindow(hab, hwndSecond)) << "closing a viewer closes no other window";
  EXPECT_TRUE(WinIsWindow(hab, hwndDrop));
  DoubleClick(hwndDrop, "dbase_1:Customers");
  ASSERT_NE(p->hwndDisplay, NULLHANDLE);
  EXPECT_THAT(Items(p->hwndDisplay), ElementsAre("changed"));
  Finish();
}

// A table longer than a 16-bit index reaches: the viewer lists every line of it, in
// order, and scrolls down to the last one.
TEST_F(ViewerTest, ListsEveryLineOfALongTable) {
  constexpr long kLines = 40000;
  std::string db = "TABLEKEY=>Long\n";
  for (long i = 0; i < kLines; i++) db += "row " + std::to_string(i) + " of the long table\n";
  WriteFile("dbase_2.db", db + "TABLEKEY=>end_of_database\n");
  ASSERT_TRUE(Start());
  DragTo(hwndDrag, "dbase_2:Long", FramePoint(hwndDrop));
  DoubleClick(hwndDrop, "dbase_2:Long");
  PCNRREC p = Record(hwndDrop, "dbase_2:Long");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->hwndDisplay, NULLHANDLE);
  HWND hwndLB = WinWindowFromID(p->hwndDisplay, FID_CLIENT);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndLB, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), kLines);
  const pm::controls::ListItems& items = pm::controls::listBoxOf(hwndLB)->items();
  ASSERT_EQ(items.size(), static_cast<size_t>(kLines));
  long wrong = 0;
  for (long i = 0; i < kLines; i++)
    if (items.text(static_cast<size_t>(i)) != "row " + std::to_string(i) + " of the long table")
      wrong++;
  EXPECT_EQ(wrong, 0);

  WinSetFocus(HWND_DESKTOP, hwndLB);
  PmInputKey(VK_END, 0, TRUE, 0);
  PmInputKey(VK_END, 0, FALSE, 0);
  Pump();
  const LONG top = LONGFROMMR(WinSendMsg(hwndLB, LM_QUERYTOPINDEX, MPVOID, MPVOID));
  EXPECT_GT(top, 0x7FFF);
  EXPECT_LT(top, kLines);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndLB, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)),
            kLines - 1);
  Finish();
}

// What the list shows for a file: one item a line of at most 259 characters, the
// pieces that fgets reads, whatever size of block the file is read in.
TEST_F(ViewerTest, ListsTheLinesOfTheFile) {
  std::string l300(300, 'x'), l259(259, 'y'), l600(600, 'z');
  struct Case {
    const char* what;
    std::string content;  // "<deleted>": no file; "<fifo>", "<dir>": that instead
    std::vector<std::string> items;
  } cases[] = {
      {"empty file", "", {}},
      {"an empty line and a last line without a newline", "a\n\nb", {"a", "", "b"}},
      {"a long line in pieces", l300 + "\nz\n", {l300.substr(0, 259), l300.substr(259), "z"}},
      {"a line of just one piece, then its newline alone",
       l259 + "\n" + l259.substr(1) + "\n",
       {l259, "", l259.substr(1)}},
      {"a long last line without a newline",
       l600,
       {l600.substr(0, 259), l600.substr(259, 259), l600.substr(518)}},
      {"carriage returns are kept", "a\r\nb\r\r\n\r", {"a\r", "b\r\r", "\r"}},
      {"a NUL ends its item", std::string("a\0b\nc\0\n\0d\ne", 12), {"a", "c", "", "e"}},
      {"file gone", "<deleted>", {"Could not open file!"}},
      // Something other than a file in its place: nothing to read, and no waiting
      // for a writer.
      {"a FIFO in its place", "<fifo>", {"Could not open file!"}},
      {"a directory in its place", "<dir>", {"Could not open file!"}},
  };
  StartWithTwoDropped();
  PCNRREC p = Record(hwndDrop, "dbase_1:Customers");
  for (size_t cbBlock : {size_t{1}, size_t{7}, size_t{256 * 1024}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(cbBlock));
      dbSetReadBlock(cbBlock);
      std::string path = Dir() + "/TEMP.0";
      unlink(path.c_str());
      rmdir(path.c_str());
      if (c.content == "<fifo>")
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      else if (c.content == "<dir>")
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      else if (c.content != "<deleted>")
        WriteFile("TEMP.0", c.content);
      DoubleClick(hwndDrop, "dbase_1:Customers");
      ASSERT_NE(p->hwndDisplay, NULLHANDLE);
      EXPECT_THAT(Items(p->hwndDisplay), ElementsAreArray(c.items));
      EXPECT_TRUE(Emphasis(p) & CRA_INUSE);
      CloseViewer(p->hwndDisplay);
    }
  dbSetReadBlock(256 * 1024);
  rmdir((Dir() + "/TEMP.0").c_str());
  Finish();
}

// Double-clicks that open nothing: a 'Drag' record, and empty space.
TEST_F(ViewerTest, NothingOpensOutsideTheDropRecords) {
  StartWithTwoDropped();
  ULONG cWindows = Live("window");
  DoubleClick(hwndDrag, "dbase_1:Customers");
  PmInputAdvanceClock(1000);
  PmInputMove(FramePoint(hwndDrop).x, FramePoint(hwndDrop).y, 0);
  for (int i = 0; i < 2; i++) {
    PmInputButton(1, TRUE, FramePoint(hwndDrop).x, FramePoint(hwndDrop).y, 0);
    PmInputButton(1, FALSE, FramePoint(hwndDrop).x, FramePoint(hwndDrop).y, 0);
  }
  Pump();
  EXPECT_EQ(Live("window"), cWindows);
  EXPECT_THAT(MsgBoxes(), IsEmpty());
  Finish();
}

// Viewers outlive the 'Drop' window, and the program's end, without touching the
// freed records again (the sanitizer build checks the memory).
TEST_F(ViewerTest, ViewersOutliveTheirContainer) {
  StartWithTwoDropped();
  DoubleClick(hwndDrop, "dbase_1:Customers");
  DoubleClick(hwndDrop, "dbase_1:Orders");
  HWND hwndFirst = Record(hwndDrop, "dbase_1:Customers")->hwndDisplay;
  HWND hwndSecond = Record(hwndDrop, "dbase_1:Orders")->hwndDisplay;
  ASSERT_TRUE(hwndFirst && hwndSecond);

  CloseCommand(hwndDrop);
  EXPECT_EQ(hwndDrop, NULLHANDLE);
  EXPECT_TRUE(WinIsWindowVisible(hwndFirst));
  EXPECT_THAT(Items(hwndFirst), ElementsAre("Miller London", "Jones Paris"));
  CloseViewer(hwndFirst);
  EXPECT_FALSE(WinIsWindow(hab, hwndFirst));
  EXPECT_TRUE(WinIsWindow(hab, hwndDrag));

  // The second viewer is still open when the program ends.
  CloseCommand(hwndDrag);
  EXPECT_TRUE(RunUntilQuit());
  Finish();
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Enter on the cursored 'Drop' record opens its viewer too; a drag that starts on a
// 'Drop' record or on empty space starts nothing.
TEST_F(ViewerTest, EnterOpensAndDropRecordsDoNotDrag) {
  StartWithTwoDropped();
  PCNRREC p = Record(hwndDrop, "dbase_1:Customers");
  Click(RecordPoint(hwndDrop, p));
  PmInputKey(VK_ENTER, '\r', TRUE, 0);
  PmInputKey(VK_ENTER, '\r', FALSE, 0);
  Pump();
  ASSERT_NE(p->hwndDisplay, NULLHANDLE);
  EXPECT_THAT(Items(p->hwndDisplay), ElementsAre("Miller London", "Jones Paris"));
  CloseViewer(p->hwndDisplay);

  steps.clear();
  DragTo(hwndDrop, "dbase_1:Orders", FramePoint(hwndDrag), 2);
  std::vector<std::string> trace;
  for (const Step& s : steps) trace.push_back(s.str());
  EXPECT_THAT(trace, ElementsAre("Drop CN_INITDRAG depth=1"));
  EXPECT_THAT(Labels(hwndDrag), ElementsAre("dbase_1:Customers", "dbase_1:Orders"));
  ExpectIdle(hwndDrop);
  EXPECT_THAT(MsgBoxes(), IsEmpty());
  Finish();
}

}  // namespace
}  // namespace apptest
