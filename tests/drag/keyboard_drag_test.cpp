// A drag from the keyboard on the headless back end: two windows with a container
// each, whose owners answer the container's notifications as a program does (the
// drag starts from CN_INITDRAG, the target takes it where CN_DRAGOVER says so).
#include <algorithm>
#include <string>
#include <vector>

#include "pm/drag/feedback.h"
#include "tests/drag/drag_fixture.h"
#include "tests/drag/test_windows.h"

namespace {

struct Seen {
  std::vector<std::string> notes;  // "INITDRAG label", "DRAGOVER source", "DROP target"...
  HWND dropped = 1;                // what DrgDrag returned; 1: it was not called
  bool keyboard = false;           // the feedback said so while it ran
};
Seen* seen = nullptr;
constexpr USHORT kBackTab = 0xFFFF;
HWND target = 0;

const char* nameOf(HWND owner) { return owner == target ? "target" : "source"; }

MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_CONTROL || !seen) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (SHORT2FROMMP(mp1)) {
    case CN_INITDRAG: {
      auto* init = static_cast<PCNRDRAGINIT>(PVOIDFROMMP(mp2));
      seen->notes.push_back(std::string("INITDRAG ") + init->pRecord->pszIcon);
      PDRAGINFO info = DrgAllocDraginfo(1);
      seen->dropped = DrgDrag(hwnd, info, nullptr, 0, VK_ENDDRAG, nullptr);
      DrgFreeDraginfo(info);
      return nullptr;
    }
    case CN_DRAGOVER:
      seen->notes.push_back(std::string("DRAGOVER ") + nameOf(hwnd));
      seen->keyboard = pm::drag::feedback().keyboard;
      return hwnd == target ? MRFROM2SHORT(DOR_DROP, DO_COPY) : MRFROM2SHORT(DOR_NODROP, 0);
    case CN_DROP:
      seen->notes.push_back(std::string("DROP ") + nameOf(hwnd));
      return nullptr;
    default:
      return nullptr;
  }
}

class KeyboardDrag : public DragTest {
 protected:
  void SetUp() override {
    DragTest::SetUp();
    WinRegisterClass(hab, "KbdDragOwner", ownerProc, 0, 0);
    source_ = window(50, 200);
    target = window(550, 200);
    cnr_ = WinWindowFromID(source_, FID_CLIENT);
    for (const char* label : {"a", "b", "c"}) {
      auto* rec =
          static_cast<PRECORDCORE>(WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMSHORT(1)));
      rec->pszIcon = const_cast<PSZ>(label);
      RECORDINSERT ri{
          sizeof(RECORDINSERT), reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
      WinSendMsg(cnr_, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
    }
    WinSetActiveWindow(HWND_DESKTOP, source_);
    WinSetFocus(HWND_DESKTOP, cnr_);
    seen = &seen_;
  }
  void TearDown() override {
    seen = nullptr;
    WinDestroyWindow(source_);
    WinDestroyWindow(target);
    target = 0;
    DragTest::TearDown();
  }

  HWND window(LONG x, LONG y) {
    HWND owner = WinCreateWindow(HWND_DESKTOP, "KbdDragOwner", "", WS_VISIBLE, x, y, 400, 300, 0,
                                 HWND_TOP, 1, nullptr, nullptr);
    HWND cnr =
        WinCreateWindow(owner, WC_CONTAINER, "", WS_VISIBLE | CCS_EXTENDSEL | CCS_AUTOPOSITION, 0,
                        0, 400, 300, owner, HWND_TOP, FID_CLIENT, nullptr, nullptr);
    CNRINFO info{};
    info.cb = sizeof info;
    info.flWindowAttr = CV_ICON;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
    return owner;
  }

  static void press(USHORT vk, ULONG kc = 0, USHORT ch = 0) {
    PmInputKey(vk, ch, TRUE, kc);
    PmInputKey(vk, ch, FALSE, kc);
  }

  HWND source_ = 0, cnr_ = 0;
  Seen seen_;
};

// The keys after Shift+F10, and what the drag did: Tab goes to the next window
// that takes part and round again, arrows move inside one, Enter drops where the
// drag is, Esc cancels.
TEST_F(KeyboardDrag, KeysMoveDropAndCancelTheDrag) {
  struct Case {
    const char* name;
    std::vector<USHORT> keys;  // kBackTab stands for Shift+Tab
    bool dropped;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases{
      {"TabThenEnterDropsOnTheNextWindow",
       {VK_TAB, VK_NEWLINE},
       true,
       {"INITDRAG b", "DRAGOVER source", "DRAGOVER target", "DROP target"}},
      {"EscCancels", {VK_TAB, VK_ESC}, false, {"INITDRAG b", "DRAGOVER source", "DRAGOVER target"}},
      {"TabGoesRound",
       {VK_TAB, VK_TAB, VK_NEWLINE},
       false,
       {"INITDRAG b", "DRAGOVER source", "DRAGOVER target", "DRAGOVER source"}},
      {"ShiftTabGoesBack",
       {kBackTab, VK_NEWLINE},
       true,
       {"INITDRAG b", "DRAGOVER source", "DRAGOVER target", "DROP target"}},
      // From the target's centre (x 750) its container's right edge (x 950) is 13
      // steps of 16 pixels away.
      {"ArrowsMoveInside",
       {VK_TAB, VK_RIGHT, VK_RIGHT, VK_UP, VK_NEWLINE},
       true,
       {"INITDRAG b", "DRAGOVER source", "DRAGOVER target", "DROP target"}},
      {"ArrowsMoveOut",
       {VK_TAB, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT,
        VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_NEWLINE},
       false,
       {"INITDRAG b", "DRAGOVER source", "DRAGOVER target"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_ = Seen{};
    // "b" selected and cursored: it is the record the drag names.
    press(VK_HOME);
    press(VK_RIGHT);
    press(VK_F10, KC_SHIFT);
    for (USHORT vk : c.keys) {
      if (vk == kBackTab)
        press(VK_TAB, KC_SHIFT);
      else
        press(vk, 0, vk == VK_NEWLINE ? '\r' : 0);
    }
    PmDispatchPending(hab);
    // A change of Shift is a drag-over again where the drag is: the windows it was
    // over are compared, each once in a row.
    seen_.notes.erase(std::unique(seen_.notes.begin(), seen_.notes.end()), seen_.notes.end());
    EXPECT_EQ(seen_.notes, c.notes);
    EXPECT_EQ(seen_.dropped, c.dropped ? WinWindowFromID(target, FID_CLIENT) : 0u);
    EXPECT_TRUE(seen_.keyboard);
  }
}

// A drag started by the pointer stays one: keys other than Esc do not drop it.
TEST_F(KeyboardDrag, APointerDragIgnoresTheKeyboardKeys) {
  POINTL at{0, 0};
  RECORDCORE* first = static_cast<RECORDCORE*>(
      WinSendMsg(cnr_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
  QUERYRECORDRECT q{sizeof(QUERYRECORDRECT), first, FALSE, CMA_ICON};
  RECTL r;
  WinSendMsg(cnr_, CM_QUERYRECORDRECT, MPFROMP(&r), MPFROMP(&q));
  at = {(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  WinMapWindowPoints(cnr_, HWND_DESKTOP, &at, 1);
  PmInputButton(2, TRUE, at.x, at.y, 0);
  dragtest::moveTo(at.x + 20, at.y);
  press(VK_TAB);
  press(VK_NEWLINE, 0, '\r');
  dragtest::moveTo(750, 350);
  PmInputButton(2, FALSE, 750, 350, 0);
  PmDispatchPending(hab);
  EXPECT_EQ(seen_.dropped, WinWindowFromID(target, FID_CLIENT));
  EXPECT_FALSE(seen_.keyboard);
}

}  // namespace
