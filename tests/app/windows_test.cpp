// Start-up, the two main windows, closing them, and the clean-up at exit.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "app_fixture.h"
#include "pm/core/loop.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace apptest {
namespace {

class WindowsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("dbase_1.db",
              "TABLEKEY=>Customers\nMiller\nTABLEKEY=>Orders\nchairs\n"
              "TABLEKEY=>end_of_database\n");
    WriteFile("dbase_2.db", "TABLEKEY=>Stock\nlamps\nTABLEKEY=>end_of_database\n");
  }
  void TearDown() override {
    unsetenv("PM_SCREEN");
    AppTest::TearDown();
  }
  static SWP Pos(HWND hwnd) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    return swp;
  }
  static std::string Text(HWND hwnd) {
    CHAR sz[256] = "";
    WinQueryWindowText(hwnd, sizeof sz, sz);
    return sz;
  }
};

TEST_F(WindowsTest, StartUpPlacesBothWindowsAcrossTheLowerHalf) {
  struct Case {
    const char* screen;
    LONG cx, cy;  // size of each window; the 'Drop' one starts at x = cx
  } cases[] = {{"1024x768", 512, 384}, {"1023x767", 511, 383}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    setenv("PM_SCREEN", c.screen, 1);
    ASSERT_TRUE(Start());
    SWP drag = Pos(hwndDrag), drop = Pos(hwndDrop);
    EXPECT_EQ(drag.x, 0);
    EXPECT_EQ(drag.y, 0);
    EXPECT_EQ(drag.cx, c.cx);
    EXPECT_EQ(drag.cy, c.cy);
    EXPECT_EQ(drop.x, c.cx);
    EXPECT_EQ(drop.y, 0);
    EXPECT_EQ(drop.cx, c.cx);
    EXPECT_EQ(drop.cy, c.cy);
    EXPECT_TRUE(WinIsWindowVisible(hwndDrag));
    EXPECT_TRUE(WinIsWindowVisible(hwndDrop));
    EXPECT_EQ(Text(hwndDrag), "'Drag' Container");
    EXPECT_EQ(Text(hwndDrop), "'Drop' Container");
    EXPECT_EQ(CnrTitle(hwndDrag), "Take a 'table' and drop it on the other window");
    EXPECT_EQ(CnrTitle(hwndDrop), "Go ahead. Drag one of those tables on me!");
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndDrag);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Cnr(hwndDrag));
    EXPECT_THAT(Labels(hwndDrag),
                ElementsAre("dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock"));
    PCNRREC p = Record(hwndDrag, "dbase_2:Stock");
    EXPECT_EQ(p->flAttr, (ULONG)RECATTR_DRAGGABLE);
    EXPECT_EQ(p->mrc.hptrIcon, hptrDragMe);
    EXPECT_NE(hptrDragMe, NULLHANDLE);
    EXPECT_NE(hptrOpenMe, NULLHANDLE);
    EXPECT_THAT(Labels(hwndDrop), IsEmpty());
    EXPECT_EQ(std::string(szCurrentPath), Dir() + "/");
    EXPECT_THAT(MsgBoxes(), IsEmpty());
    Finish();
  }
}

TEST_F(WindowsTest, NoDatabaseFileGivesAnEmptyWindowAndNoMessage) {
  unlink((Dir() + "/dbase_1.db").c_str());
  unlink((Dir() + "/dbase_2.db").c_str());
  ASSERT_TRUE(Start());
  EXPECT_THAT(Labels(hwndDrag), IsEmpty());
  EXPECT_TRUE(WinIsWindowVisible(hwndDrag));
  EXPECT_THAT(events, IsEmpty());
  Finish();
}

// A qualified name longer than a record holds (99 characters) is left out with one
// report; a name of exactly 99 characters is kept.
TEST_F(WindowsTest, TableNamesTooLongForARecordAreLeftOut) {
  std::string fits(99 - strlen("dbase_3:"), 'f');
  std::string tooLong(100 - strlen("dbase_3:"), 'x');
  WriteFile("dbase_3.db", "TABLEKEY=>" + tooLong + "\nline\nTABLEKEY=>" + fits +
                              "\nline\nTABLEKEY=>end_of_database\n");
  ASSERT_TRUE(Start());
  EXPECT_THAT(Labels(hwndDrag), ElementsAre("dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock",
                                            "dbase_3:" + fits));
  EXPECT_THAT(MsgBoxes(),
              ElementsAre(MsgBoxLine("Table name too long in dbase_3.db, table left out: "
                                     "dbase_3:" +
                                     tooLong.substr(0, 32) + "...")));
  DragTo(hwndDrag, "dbase_3:" + fits, FramePoint(hwndDrop));
  EXPECT_THAT(Labels(hwndDrop), ElementsAre("dbase_3:" + fits));
  EXPECT_EQ(ReadFile("TEMP.0"), "line\n");
  Finish();
}

// Closing one window (its system menu's Close, or F3) destroys it alone and makes
// the other active; closing the other ends the program.
TEST_F(WindowsTest, ClosingOneWindowThenTheOther) {
  struct Case {
    const char* what;
    bool dragFirst;
    bool f3;
  } cases[] = {{"Close: 'Drag' first", true, false},
               {"Close: 'Drop' first", false, false},
               {"F3: 'Drag' first", true, true},
               {"F3: 'Drop' first", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    ASSERT_TRUE(Start());
    if (!c.dragFirst) {  // one record in each window, so that both have some to free
      DragTo(hwndDrag, "dbase_1:Orders", FramePoint(hwndDrop));
      ASSERT_EQ(Live("record"), 4u);
    }
    HWND first = c.dragFirst ? hwndDrag : hwndDrop;
    HWND other = c.dragFirst ? hwndDrop : hwndDrag;
    c.f3 ? PressF3(first) : CloseCommand(first);

    EXPECT_FALSE(WinIsWindow(hab, first));
    EXPECT_EQ(c.dragFirst ? hwndDrag : hwndDrop, NULLHANDLE);
    EXPECT_EQ(c.dragFirst ? hwndDrop : hwndDrag, other);
    EXPECT_TRUE(WinIsWindowVisible(other));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), other);
    EXPECT_EQ(Live("record"), c.dragFirst ? 0u : 3u) << "the closed window's records freed";
    QMSG qmsg;
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    c.f3 ? PressF3(other) : CloseCommand(other);
    EXPECT_TRUE(RunUntilQuit()) << "closing the last window ends the loop";
    EXPECT_TRUE(WinIsWindow(hab, other)) << "the last one is left to the shutdown";
    Finish();
    EXPECT_FALSE(WinIsWindow(hab, other));
    EXPECT_EQ(Live("window"), 0u);
  }
}

// Only the files the program made go at exit; the user's files called TEMP stay,
// those with the program's names, links and directories included.
TEST_F(WindowsTest, ExitDeletesTheProgramsTemporaryFiles) {
  for (const char* name : {"TEMP.0", "TEMP.7", "TEMP.999"}) WriteFile(name, "old");
  for (const char* name : {"TEMP.TXT", "TEMP.01", "TEMP.1000", "TEMP.", "TEMP.-1", "temp.3"})
    WriteFile(name, "user's");
  ASSERT_EQ(mkdir((Dir() + "/TEMP.5").c_str(), 0755), 0);
  ASSERT_EQ(symlink("TEMP.7", (Dir() + "/TEMP.2").c_str()), 0);
  ASSERT_EQ(mkdir((Dir() + "/sub").c_str(), 0755), 0);
  WriteFile("sub/TEMP.3", "elsewhere");
  ASSERT_TRUE(Start());
  DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop));
  EXPECT_EQ(ReadFile("TEMP.1"), "Miller\n");
  Finish();
  EXPECT_THAT(TempFiles(), ElementsAre("TEMP.", "TEMP.-1", "TEMP.0", "TEMP.01", "TEMP.1000",
                                       "TEMP.2", "TEMP.5", "TEMP.7", "TEMP.999", "TEMP.TXT"));
  EXPECT_EQ(ReadFile("TEMP.7"), "old");
  EXPECT_TRUE(Exists("temp.3"));
  EXPECT_TRUE(Exists("sub/TEMP.3"));
}

// The whole program: a user drops a table and closes both windows; the program
// ends with 0 and leaves nothing behind. The steps run from the idle moments of
// the program's own message loop.
TEST_F(WindowsTest, WholeProgramRunAndExit) {
  WriteFile("TEMP.4", "the user's own file");
  std::deque<std::function<void()>> todo;
  std::vector<std::string> dropped;
  todo.push_back([&] {
    for (auto& step : DragSteps(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop)))
      todo.push_back(step);
    todo.push_back([&] { dropped = Labels(hwndDrop); });
    todo.push_back([&] { CloseCommand(hwndDrag); });
    todo.push_back([&] { CloseCommand(hwndDrop); });
  });
  pm::core::setIdleHandler([&] {
    if (todo.empty()) return;
    auto step = todo.front();
    todo.pop_front();
    step();
  });
  EXPECT_EQ(vorlanteMain(), 0);
  pm::core::setIdleHandler(nullptr);
  EXPECT_THAT(dropped, ElementsAre("dbase_1:Customers"));
  EXPECT_THAT(MsgBoxes(), IsEmpty());
  EXPECT_THAT(TempFiles(), ElementsAre("TEMP.4"));
  for (const char* kind : {"window", "record", "strhandle", "draginfo", "dragtransfer"})
    EXPECT_EQ(Live(kind), 0u) << kind;
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// Without the current directory's name the program names its files relative to
// it, which is the same directory: drops and the clean-up at exit still work.
TEST_F(WindowsTest, CurrentDirectoryUnknown) {
  PmFaultSet("DosQueryCurrentDir", 1, ERROR_BUFFER_OVERFLOW);
  ASSERT_TRUE(Start());
  EXPECT_EQ(std::string(szCurrentPath), "");
  DragTo(hwndDrag, "dbase_1:Customers", FramePoint(hwndDrop));
  PCNRREC p = Record(hwndDrop, "dbase_1:Customers");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->szRenderedFileName), "TEMP.0");
  EXPECT_EQ(ReadFile("TEMP.0"), "Miller\n");
  Finish();
  EXPECT_THAT(TempFiles(), IsEmpty());
}

}  // namespace
}  // namespace apptest
