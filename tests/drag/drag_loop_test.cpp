// The modal drag: which windows hear of the drag as the pointer moves, where a
// release drops, how Esc and WM_QUIT cancel, what the DRAGINFO says on each
// drag-over, and that the loop keeps the queue going and refuses to nest.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pm/backend/headless/headless.h"
#include "pm/base/trace.h"
#include "pm/core/loop.h"
#include "pm/drag/feedback.h"
#include "pm/pm.h"
#include "pm/pmres.h"
#include "tests/drag/drag_fixture.h"
#include "tests/drag/test_windows.h"
#include "tests/support/sequences.h"

namespace {

using dragtest::moveTo;
using dragtest::TestWindows;
using pmtest::kPosted;
using pmtest::kSent;
using pmtest::seq::dragOverThenDrop;
using pmtest::seq::dragOverThenLeave;

// Source, target, child is also the order in which SetUp creates the windows and in which the
// parameterized test lists them in its array. A window added in the middle has to be added at the
// same place in all three, or the expected messages name the wrong window.
enum : int { kSource, kTarget, kChild };  // recorder numbers of the windows

// Two windows side by side with a gap between them, and a child inside the second:
//   source (0,0)-(400,300)   gap   target (500,0)-(900,300) holding child (600,100)-(700,200)
class DragLoop : public DragTest {
 protected:
  // The session has to exist before the windows, which are created on its hab.
  void SetUp() override {
    DragTest::SetUp();
    windows_ = std::make_unique<TestWindows>(hab);
    source_ = windows_->create("source", 0, 0, 400, 300);
    target_ = windows_->create("target", 500, 0, 400, 300);
    // The position is relative to the parent: 100,100 inside a target that begins at 500,0 puts
    // the child at 600,100 on the desktop, and its size of 100 by 100 ends it at 700,200.
    child_ = windows_->create("child", 100, 100, 100, 100, target_);
    info_ = DrgAllocDraginfo(1);
    // The button was pressed over the source.
    moveTo(50, 50);
    // The motion is dispatched here so that the pointer really is at 50,50 when a test begins, and
    // its messages are wiped so that a recorded sequence holds only what the test caused. The
    // display tests depend on this too: their view first appears at 50,50.
    PmDispatchPending(hab);
    rec().clear();
  }

  // Everything is given back before the base class runs, since that checks that no drag record is
  // alive and then ends the session the windows belong to.
  void TearDown() override {
    PmDispatchPending(hab);  // input the drag left behind
    if (info_) DrgFreeDraginfo(info_);
    windows_.reset();
    DragTest::TearDown();
  }

  pmtest::Recorder& rec() { return windows_->recorder(); }

  // A window that answers every drag-over with `indicator`.
  void answers(HWND hwnd, USHORT indicator) {
    // The handler runs long after this function has returned, so it holds its own copy of the
    // indicator. Messages other than the drag-over keep their default handling.
    windows_->on(hwnd, [indicator](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
      if (msg == DM_DRAGOVER) return MRFROM2SHORT(indicator, DO_COPY);
      return WinDefWindowProc(h, msg, mp1, mp2);
    });
  }

  // The call returns only when the drag is over, so a test queues its whole input first, or lets a
  // handler add to it. That input has to contain an end: a release, Esc or WM_QUIT. The result is
  // the window dropped on, or 0.
  HWND drag() { return DrgDrag(source_, info_, nullptr, 0, VK_ENDDRAG, nullptr); }

  std::unique_ptr<TestWindows> windows_;
  HWND source_ = 0, target_ = 0, child_ = 0;
  // A record with one item slot. A drag does not consume it: a test may run several drags on it,
  // and TearDown frees it.
  PDRAGINFO info_ = nullptr;
};

// Release lets go of button 1 and Release2 of button 2. Esc is a key press and leaves the
// coordinates of its Input unused.
enum class In { Move, Release, Release2, Esc };
struct Input {
  In what;
  LONG x = 0, y = 0;
};

// One script of input with its outcome, checked from both sides: what the caller of DrgDrag gets
// back, and what the windows were sent on the way.
struct LoopCase {
  const char* name;
  USHORT targetAnswer;  // the child answers DOR_DROP, the source DOR_NEVERDROP
  std::vector<Input> input;
  int dropsOn;  // recorder number of the window DrgDrag returns, -1 for none
  std::vector<pmtest::Expected> messages;
};

// Lets a failing case be reported by its name instead of a dump of the struct's bytes.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class DragLoopSequence : public DragLoop, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(DragLoopSequence, SendsDragOverLeaveAndDrop) {
  const LoopCase& c = GetParam();
  answers(source_, DOR_NEVERDROP);
  answers(target_, c.targetAnswer);
  answers(child_, DOR_DROP);
  // The points choose the window by the layout above: 60,60 lies in the source, 550,50 in the
  // target but left of the child, 650,150 in the child, and 450,50 in the gap between 400 and 500.
  // Nothing is dispatched in this loop; the drag below takes the inputs in order, and what follows
  // its end stays queued for TearDown.
  for (const Input& i : c.input) {
    switch (i.what) {
      case In::Move:
        moveTo(i.x, i.y);
        break;
      case In::Release:
        PmInputButton(1, FALSE, i.x, i.y, 0);
        break;
      case In::Release2:
        PmInputButton(2, FALSE, i.x, i.y, 0);
        break;
      case In::Esc:
        PmInputKey(VK_ESC, 0, TRUE, 0);
        break;
    }
  }
  HWND windows[] = {source_, target_, child_};
  // With dropsOn at -1 the array is not indexed at all, since only the chosen branch is evaluated.
  // For "TheDeepestWindowIsTheTarget" dropsOn is 2, so the child is expected although its parent
  // refuses.
  EXPECT_EQ(drag(), c.dropsOn < 0 ? HWND{0} : windows[c.dropsOn]);
  EXPECT_TRUE(rec().matches(c.messages));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DragLoopSequence,
    ::testing::Values(
        LoopCase{"DropWhereTheLastAnswerWasDrop", DOR_DROP,
                 {{In::Move, 60, 60}, {In::Move, 550, 50}, {In::Release, 550, 50}},
                 kTarget,
                 dragOverThenDrop({kSource, kTarget})},
        LoopCase{"RefusedDropOnlyLeaves", DOR_NEVERDROP,
                 {{In::Move, 550, 50}, {In::Release, 550, 50}},
                 -1,
                 dragOverThenLeave({kTarget})},
        LoopCase{"NoDropAnswerIsNoDropEither", DOR_NODROP,
                 {{In::Move, 550, 50}, {In::Release, 550, 50}},
                 -1,
                 dragOverThenLeave({kTarget})},
        LoopCase{"EscCancelsOverAWillingTarget", DOR_DROP,
                 {{In::Move, 550, 50}, {In::Esc}, {In::Release, 550, 50}},
                 -1,
                 dragOverThenLeave({kTarget})},
        LoopCase{"TheDeepestWindowIsTheTarget", DOR_NEVERDROP,
                 {{In::Move, 550, 50}, {In::Move, 650, 150}, {In::Release, 650, 150}},
                 kChild,
                 dragOverThenDrop({kTarget, kChild})},
        LoopCase{"ReleaseElsewhereIsADragOverThere", DOR_DROP,
                 {{In::Move, 60, 60}, {In::Release, 550, 50}},
                 kTarget,
                 dragOverThenDrop({kSource, kTarget})},
        LoopCase{"ReleaseWithoutAMotion", DOR_DROP,
                 {{In::Release, 550, 50}},
                 kTarget,
                 dragOverThenDrop({kTarget})},
        LoopCase{"ReleaseOverNoWindowDropsNothing", DOR_DROP,
                 {{In::Move, 550, 50}, {In::Move, 450, 50}, {In::Release, 450, 50}},
                 -1,
                 dragOverThenLeave({kTarget})},
        LoopCase{"TheFirstReleaseOfAnyButtonEndsIt", DOR_DROP,
                 {{In::Move, 550, 50}, {In::Release2, 550, 50}, {In::Move, 50, 50}},
                 kTarget,
                 dragOverThenDrop({kTarget})}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The usual start: a press and a move past the drag threshold give the source
// WM_BEGINDRAG, from whose handling it runs the drag on the input still queued;
// afterwards the pointer works as before.
TEST_F(DragLoop, StartedFromTheDragGestureOfRealInput) {
  // Neither 0 nor a window of the test is expected to be 1, so the check below also fails if the
  // gesture never started a drag.
  HWND dropped = 1;
  windows_->on(source_, [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    // The drag runs inside the dispatch of this message. By then the press and the move from 50,50
    // to 60,60 have been used up by the gesture, which leaves the move to 550,50 and the release
    // for the modal loop.
    if (msg == WM_BEGINDRAG) dropped = drag();
    return WinDefWindowProc(h, msg, mp1, mp2);
  });
  int clicks = 0;
  windows_->on(target_, [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == DM_DRAGOVER) return MRFROM2SHORT(DOR_DROP, DO_COPY);
    // Both releases of this test happen over the target. A final count of 1 shows that the one
    // ending the drag was not also delivered as a button message.
    if (msg == WM_BUTTON1UP) ++clicks;
    return WinDefWindowProc(h, msg, mp1, mp2);
  });
  PmInputButton(1, TRUE, 50, 50, 0);
  moveTo(60, 60);
  moveTo(550, 50);
  PmInputButton(1, FALSE, 550, 50, 0);
  PmDispatchPending(hab);
  EXPECT_EQ(dropped, target_);
  // The source is missing from the sequence because the only motion left when the drag began was
  // the one onto the target.
  EXPECT_TRUE(rec().matches(dragOverThenDrop({kTarget})));

  moveTo(560, 60);
  PmInputButton(1, TRUE, 560, 60, 0);
  PmInputButton(1, FALSE, 560, 60, 0);
  PmDispatchPending(hab);
  EXPECT_EQ(clicks, 1) << "the next click reaches the window under the pointer";
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(DragLoop, TheDragChannelFollowsTargetsAnswersAndTheEnd) {
  answers(source_, DOR_NEVERDROP);
  answers(target_, DOR_DROP);
  pm::base::session()->traceChannels = pm::trace::kDrag;
  moveTo(550, 50);
  PmInputButton(1, FALSE, 550, 50, 0);
  // Capturing starts right before the drag and ends right after it, so the text holds what was
  // written during that call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(drag(), target_);
  std::string err = testing::internal::GetCapturedStderr();
  // Each line is looked for by itself, so neither their order nor further lines between them
  // matter to the test.
  for (const std::string& line : std::vector<std::string>{
           "[drag] pm: start from DragTestWindow#0 \"source\", 1 items, 0 images\n",
           "[drag] pm: over DragTestWindow#0 \"target\"\n",
           "[drag] pm: at 550,50 DragTestWindow#0 \"target\" answers DOR_DROP operation " +
               std::to_string(DO_COPY) + "\n",
           "[drag] pm: dropped on DragTestWindow#0 \"target\"\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << "in:\n" << err;
}

TEST_F(DragLoop, DragOverCarriesPointerSourceAndOperation) {
  // The values are copied at each message because the drag fills in the caller's own record, as
  // the last check on info_ shows; a kept pointer would show only the latest state.
  struct Seen {
    HWND source;
    SHORT x, y;
    USHORT op;
    MPARAM mp2;
  };
  std::vector<Seen> seen;
  windows_->on(target_, [&](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg != DM_DRAGOVER) return nullptr;
    auto info = static_cast<PDRAGINFO>(mp1);
    seen.push_back({info->hwndSource, info->xDrop, info->yDrop, info->usOperation, mp2});
    // A refusal does not stop the drag-overs in this test: three motions over the same window give
    // three messages, each with the operation its modifier key asks for.
    return MRFROM2SHORT(DOR_NEVERDROP, 0);
  });
  moveTo(550, 40);
  moveTo(560, 45, KC_CTRL);
  moveTo(570, 45, KC_SHIFT);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  EXPECT_EQ(drag(), 0u);
  // Stops the test here on a wrong count, as the checks below index the vector.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].source, source_);
  EXPECT_EQ(seen[0].x, 550);
  EXPECT_EQ(seen[0].y, 40);
  EXPECT_EQ(seen[0].op, DO_DEFAULT);
  // The second parameter repeats the pointer position, x in the low half and y in the high half:
  // 40 * 65536 + 550 = 2621990.
  EXPECT_EQ(seen[0].mp2, MPFROM2SHORT(550, 40));
  EXPECT_EQ(seen[1].op, DO_COPY) << "Ctrl asks for a copy";
  EXPECT_EQ(seen[2].op, DO_MOVE) << "Shift asks for a move";
  EXPECT_EQ(info_->hwndSource, source_);
}

TEST_F(DragLoop, PostedMessagesAreDispatchedWhileItRuns) {
  windows_->on(target_, [&](HWND h, ULONG msg, MPARAM, MPARAM) -> MRESULT {
    if (msg == DM_DRAGOVER) {
      // The ping is posted while the drag-over is still being answered, so it can only arrive if
      // the modal loop dispatches the queue between two motions.
      WinPostMsg(h, dragtest::UM_PING, nullptr, nullptr);
      return MRFROM2SHORT(DOR_DROP, DO_COPY);
    }
    return nullptr;
  });
  moveTo(550, 50);
  moveTo(551, 50);
  PmInputButton(1, FALSE, 551, 50, 0);
  EXPECT_EQ(drag(), target_);
  // Each ping comes before the next drag-over, so posted messages are not held back until the drag
  // ends. The release at 551,50 repeats the last position and adds no third drag-over.
  EXPECT_TRUE(rec().matches({{kTarget, DM_DRAGOVER, kSent},
                             {kTarget, dragtest::UM_PING, kPosted},
                             {kTarget, DM_DRAGOVER, kSent},
                             {kTarget, dragtest::UM_PING, kPosted},
                             {kTarget, DM_DROP, kSent}}));
}

TEST_F(DragLoop, QuitCancelsAndStaysQueued) {
  windows_->on(target_, [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
    if (msg == DM_DRAGOVER) {
      // The quit is posted after the release was queued and the target is willing to take the
      // drop, yet the quit wins and the target gets a leave.
      WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
      return MRFROM2SHORT(DOR_DROP, DO_COPY);
    }
    return nullptr;
  });
  moveTo(550, 50);
  PmInputButton(1, FALSE, 550, 50, 0);
  EXPECT_EQ(drag(), 0u);
  EXPECT_TRUE(rec().matches({{kTarget, DM_DRAGOVER, kSent}, {kTarget, DM_DRAGLEAVE, kSent}}));
  QMSG qmsg;
  // WinGetMsg returns FALSE just for WM_QUIT. Reading it also takes it off the queue before
  // TearDown dispatches the rest.
  EXPECT_FALSE(WinGetMsg(hab, &qmsg, 0, 0, 0)) << "WM_QUIT is still at the head of the queue";
  EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
}

TEST_F(DragLoop, ASecondDragIsRefusedWhileOneRuns) {
  HWND nested = 1;
  ULONG error = 0;
  bool activeInside = false;
  windows_->on(target_, [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
    // The starting value 1 doubles as a first-time mark: the refused call sets nested to 0, so
    // later drag-overs do not try again.
    if (msg == DM_DRAGOVER && nested == 1) {
      activeInside = pm::drag::feedback().active;
      nested = DrgDrag(target_, info_, nullptr, 0, VK_ENDDRAG, nullptr);
      // Read at once, inside the handler, before the outer drag makes further calls that could
      // replace the error.
      error = lastError();
    }
    return nullptr;
  });
  moveTo(550, 50);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  EXPECT_EQ(drag(), 0u);
  EXPECT_EQ(nested, 0u);
  EXPECT_EQ(error, PMERR_DRAG_IN_PROGRESS);
  EXPECT_TRUE(activeInside);
  EXPECT_FALSE(pm::drag::feedback().active);

  // Once it has ended, the next one runs.
  moveTo(550, 50);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  // Drops the messages of the first drag, so the sequence below belongs to the second alone.
  rec().clear();
  EXPECT_EQ(drag(), 0u);
  EXPECT_TRUE(rec().matches({{kTarget, DM_DRAGOVER, kSent}, {kTarget, DM_DRAGLEAVE, kSent}}));
}

// A target that runs a modal loop while it answers (a message box) gets the input
// that arrives meanwhile; the drag gets what comes after.
TEST_F(DragLoop, AModalLoopInsideATargetGetsItsInput) {
  // Keyboard input goes to the focus window, so the typed character has to arrive at the source
  // and not at the target that pumps the queue.
  WinSetFocus(HWND_DESKTOP, source_);
  bool typed = false;
  windows_->on(source_, [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR) typed = true;
    return WinDefWindowProc(h, msg, mp1, mp2);
  });
  windows_->on(target_, [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
    if (msg == DM_DRAGOVER && !typed) {
      PmInputKey(0, 'a', TRUE, 0);
      // The limit of ten rounds makes a lost character fail the test instead of hanging it.
      for (int i = 0; i < 10 && !typed; ++i) pm::core::pumpOnce(false);
      // Esc is queued only after the inner loop has ended. Queued earlier, it could be taken by
      // that loop and the drag would have nothing to end it.
      PmInputKey(VK_ESC, 0, TRUE, 0);
    }
    return MRFROM2SHORT(DOR_DROP, DO_COPY);
  });
  moveTo(550, 50);
  EXPECT_EQ(drag(), 0u);
  EXPECT_TRUE(typed);
}

TEST_F(DragLoop, TheDragTakesThePointerAndShowsItsImages) {
  WinSetCapture(HWND_DESKTOP, source_);  // as a press on the source may have set it
  DRAGIMAGE images[2] = {};
  images[0].hImage = 77;
  images[1].cxOffset = images[1].cyOffset = 5;
  std::vector<DRAGIMAGE> during;
  pm::backend::Point at;
  HWND captureDuring = 1;
  windows_->on(target_, [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
    // The feedback has to be read from within the drag: after the return its image list is empty
    // again.
    if (msg == DM_DRAGOVER) {
      captureDuring = WinQueryCapture(HWND_DESKTOP);
      during = pm::drag::feedback().images;
      at = pm::drag::feedback().pointer;
    }
    return MRFROM2SHORT(DOR_DROP, DO_COPY);
  });
  moveTo(555, 66);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  EXPECT_EQ(DrgDrag(source_, info_, images, 2, VK_ENDDRAG, nullptr), 0u);
  images[0].hImage = 0;  // the drag kept copies
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].hImage, 77u);
  EXPECT_EQ(during[1].cxOffset, 5);
  EXPECT_EQ(at.x, 555);
  EXPECT_EQ(at.y, 66);
  EXPECT_TRUE(pm::drag::feedback().images.empty());
  EXPECT_EQ(captureDuring, 0u) << "the release goes to the drag, not to a captured window";
}

TEST_F(DragLoop, RefusesWhatIsNotADragRecordOrWindow) {
  // Zeroed and on the stack, so not one the manager allocated. No input is queued in this test,
  // because both calls have to return before any modal loop starts.
  DRAGINFO foreign{};
  EXPECT_EQ(DrgDrag(source_, &foreign, nullptr, 0, VK_ENDDRAG, nullptr), 0u);
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
  EXPECT_EQ(DrgDrag(0xdead, info_, nullptr, 0, VK_ENDDRAG, nullptr), 0u);
  EXPECT_EQ(lastError(), PMERR_INVALID_HWND);
  EXPECT_TRUE(rec().records().empty());
}

// What the display is told of the drag: the grab on the source's top-level window,
// the view with the icon images that have pixels, its moves with the target's
// answer, and its end.
const ULONG kIcon[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
// The tests load this pointer by its number 41. Its 2 by 2 pixels are the "of 2x2" in the expected
// lines.
PM_POINTER_RESOURCE(41, 2, 2, kIcon);

// Input passes through to a headless backend, so drags run as in the other tests, while the
// display calls end here as lines of text. The log is static because the session takes over the
// object and the tests keep no pointer to it.
class Watching final : public pm::backend::Backend {
 public:
  void inject(const pm::backend::Event& e) override { inner_->inject(e); }
  bool nextEvent(pm::backend::Event& e, int t) override { return inner_->nextEvent(e, t); }
  bool pending() override { return inner_->pending(); }
  pm::backend::Point pointer() const override { return inner_->pointer(); }
  void grabPointer(HWND top) override { log.push_back("grab " + std::to_string(top)); }
  void ungrabPointer() override { log.push_back("ungrab"); }
  void showDragView(std::span<const pm::backend::DragImage> images, long items,
                    pm::backend::Point at) override {
    // An image reads as drawn size, horizontal offset and size of its pixels: "16x16+5 of 2x2" is
    // a 2 by 2 icon stretched to 16 by 16 and moved 5 to the right. The last pixel is compared
    // with the resource to show that the right picture came through.
    std::string line = "show " + std::to_string(items) + " at " + std::to_string(at.x) + "," +
                       std::to_string(at.y);
    for (const auto& im : images)
      line += " " + std::to_string(im.cx) + "x" + std::to_string(im.cy) + "+" +
              std::to_string(im.dx) + " of " + std::to_string(im.pixels.cx) + "x" +
              std::to_string(im.pixels.cy) + (im.pixels.argb[3] == kIcon[3] ? "" : " wrong");
    log.push_back(line);
  }
  void moveDragView(pm::backend::Point at, bool dropAllowed) override {
    log.push_back("move " + std::to_string(at.x) + "," + std::to_string(at.y) +
                  (dropAllowed ? " drop" : " nodrop"));
  }
  void hideDragView() override { log.push_back("hide"); }
  static inline std::vector<std::string> log;

 private:
  std::unique_ptr<pm::backend::Backend> inner_ = pm::backend::headless::create();
};

class DragView : public DragLoop {
 protected:
  void SetUp() override {
    Watching::log.clear();
    // Has to come before the base SetUp, which starts the session that picks this backend up.
    pm::backend::setNext(std::make_unique<Watching>());
    DragLoop::SetUp();
  }
};

TEST_F(DragView, TheDisplayIsToldWhatTheDragShows) {
  answers(target_, DOR_DROP);
  answers(source_, DOR_NEVERDROP);
  HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 41);
  ASSERT_NE(icon, NULLHANDLE);
  DRAGIMAGE images[4] = {};
  images[0].fl = DRG_ICON;
  images[0].hImage = icon;
  images[1].fl = DRG_ICON | DRG_STRETCH;
  images[1].hImage = icon;
  images[1].sizlStretch = {16, 16};
  images[1].cxOffset = images[1].cyOffset = 5;
  images[2].fl = DRG_BITMAP;  // not an icon: not shown
  images[2].hImage = icon;
  images[3].fl = DRG_ICON;  // no live pointer: not shown
  images[3].hImage = 12345;
  WinSetCapture(HWND_DESKTOP, child_);  // as a press on the child may have set it
  moveTo(550, 50);
  moveTo(60, 60);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  // The record has one item although four images are passed, so the view says 1. The source is the
  // child this time, but the grab names its parent, the target.
  EXPECT_EQ(DrgDrag(child_, info_, images, 4, VK_ENDDRAG, nullptr), 0u);
  std::string top = "grab " + std::to_string(target_);
  // The order counts: the old capture is let go before the drag takes its own grab, and the view
  // is hidden before that grab is released.
  EXPECT_EQ(Watching::log, (std::vector<std::string>{
                               top,  // the capture, on the child's top-level window
                               "ungrab",
                               top,
                               "show 1 at 50,50 2x2+0 of 2x2 16x16+5 of 2x2",
                               "move 550,50 drop",
                               "move 60,60 nodrop",
                               "hide",
                               "ungrab",
                           }));
  WinDestroyPointer(icon);
}

// A drag of many items shows a few of its images, stacked near the pointer, and the
// number of items: offsets that run far (or wrap in their 16 bits, 5 pixels an item)
// and sizes past a few icons are kept near the pointer.
TEST_F(DragView, ManyItemsShowAFewImagesAndTheirNumber) {
  answers(target_, DOR_DROP);
  answers(source_, DOR_NEVERDROP);
  HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 41);
  constexpr int kItems = 10000;
  PDRAGINFO many = DrgAllocDraginfo(kItems);
  ASSERT_NE(many, nullptr);
  std::vector<DRAGIMAGE> images(kItems);
  for (int i = 0; i < kItems; ++i) {
    images[i].fl = DRG_ICON;
    images[i].hImage = icon;
    // The cast wraps from item 6554 on: 5 * 6554 = 32770 does not fit in 16 bits and becomes
    // -32766.
    images[i].cxOffset = images[i].cyOffset = static_cast<SHORT>(5 * i);
  }
  images[1].fl = DRG_ICON | DRG_STRETCH;
  images[1].sizlStretch = {30000, 30000};
  images[2].cxOffset = 30000;
  images[2].cyOffset = -30000;
  moveTo(60, 60);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  EXPECT_EQ(DrgDrag(source_, many, images.data(), kItems, VK_ENDDRAG, nullptr), 0u);
  std::vector<std::string> shows;
  for (const std::string& line : Watching::log)
    if (line.starts_with("show")) shows.push_back(line);
  // Three of the 10000 images are shown. The first is unchanged, the second is cut from 30000 to
  // 128 in size and keeps its offset of 5, and the third has its offset of 30000 cut to 64.
  EXPECT_EQ(shows, std::vector<std::string>{
                       "show 10000 at 50,50 2x2+0 of 2x2 128x128+5 of 2x2 2x2+64 of 2x2"});
  DrgFreeDraginfo(many);
  WinDestroyPointer(icon);
}

}  // namespace
