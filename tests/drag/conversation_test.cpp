// A whole rendering conversation between two windows of one program, played the way
// a drag source and a drop target play it: the drag with drag-over checks, the drop,
// DM_RENDER answered at once and rendered later from the queue, DM_RENDERCOMPLETE
// posted back, DM_ENDCONVERSATION sent, and both sides' clean-ups. It shows which
// frees report that the other side still holds a record, and that in the end no
// record, transfer or string handle is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pm/drag/transfer.h"
#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"
#include "tests/drag/test_windows.h"
#include "tests/support/sequences.h"

namespace {

using dragtest::moveTo;
using dragtest::TestWindows;
using dragtest::UM_RENDER_LATER;
using pmtest::kMp1;
using pmtest::kMp2;
using pmtest::kPosted;
using pmtest::kSent;

enum : int { kSource, kTarget };  // recorder numbers of the windows

struct FreeResult {
  std::string who;
  BOOL ok;
  ULONG error;
  bool operator==(const FreeResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FreeResult& f) {
  return os << f.who << (f.ok ? " TRUE" : " FALSE ") << std::hex << (f.ok ? 0 : f.error);
}

class Conversation : public DragTest {
 protected:
  void SetUp() override {
    DragTest::SetUp();
    windows_ = std::make_unique<TestWindows>(hab);
    source_ = windows_->create("source", 0, 0, 400, 300);
    target_ = windows_->create("target", 500, 0, 400, 300);
    windows_->on(source_,
                 [this](HWND h, ULONG m, MPARAM a, MPARAM b) { return onSource(h, m, a, b); });
    windows_->on(target_,
                 [this](HWND h, ULONG m, MPARAM a, MPARAM b) { return onTarget(h, m, a, b); });
    moveTo(50, 50);
    PmDispatchPending(hab);
    windows_->recorder().clear();
  }

  void TearDown() override {
    windows_.reset();
    DragTest::TearDown();
  }

  void noteFree(const std::string& who, PDRAGINFO info) {
    BOOL ok = DrgFreeDraginfo(info);
    frees_.push_back({who, ok, ok ? 0 : lastError()});
  }

  // The source: items with their string handles, the drag, and what follows a drop.
  HWND startDrag(ULONG items) {
    sourceInfo_ = DrgAllocDraginfo(items);
    sourceItems_ = static_cast<LONG>(items);
    for (ULONG i = 0; i < items; ++i) {
      DRAGITEM item{};
      item.hwndItem = source_;
      item.ulItemID = 1000 + i;
      item.hstrType = DrgAddStrHandle("Unknown");
      item.hstrRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
      item.hstrContainerName = DrgAddStrHandle("dbase_1");
      item.hstrSourceName = DrgAddStrHandle(("table" + std::to_string(i)).c_str());
      item.hstrTargetName = item.hstrSourceName;
      item.fsSupportedOps = DO_COPYABLE;
      DrgSetDragitem(sourceInfo_, &item, sizeof item, i);
    }
    HWND dropped = DrgDrag(source_, sourceInfo_, nullptr, 0, VK_ENDDRAG, nullptr);
    if (!dropped) {
      DrgDeleteDraginfoStrHandles(sourceInfo_);
      noteFree("source after the drag", sourceInfo_);
    }
    return dropped;
  }

  MRESULT onSource(HWND self, ULONG msg, MPARAM mp1, MPARAM) {
    auto xfer = static_cast<PDRAGTRANSFER>(mp1);
    switch (msg) {
      case DM_DRAGOVER:
        return MRFROM2SHORT(DOR_NEVERDROP, 0);
      case DM_RENDER:
        WinPostMsg(self, UM_RENDER_LATER, mp1, nullptr);
        return MRFROMLONG(TRUE);
      case UM_RENDER_LATER:
        holdsWhenRendering_.push_back(pm::drag::transfer::holds(xfer));
        DrgPostTransferMsg(xfer->hwndClient, DM_RENDERCOMPLETE, xfer, DMFL_RENDEROK, 0, FALSE);
        DrgFreeDragtransfer(xfer);
        holdsAfterSourceFree_.push_back(pm::drag::transfer::holds(xfer));
        return nullptr;
      case DM_ENDCONVERSATION:
        if (--sourceItems_ == 0) noteFree("source clean-up", sourceInfo_);
        return nullptr;
    }
    return nullptr;
  }

  // The target: drag-over looks and lets go, the drop asks for every item.
  MRESULT onTarget(HWND self, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto info = static_cast<PDRAGINFO>(mp1);
    switch (msg) {
      case DM_DRAGOVER: {
        if (!DrgAccessDraginfo(info)) return MRFROM2SHORT(DOR_NEVERDROP, 0);
        PDRAGITEM first = DrgQueryDragitemPtr(info, 0);
        bool ok = info->hwndSource != self && first && DrgVerifyRMF(first, "DRM_QUILLET", nullptr);
        noteFree("target drag-over", info);
        return ok ? MRFROM2SHORT(DOR_DROP, DO_COPY) : MRFROM2SHORT(DOR_NEVERDROP, 0);
      }
      case DM_DROP: {
        targetInfo_ = info;
        targetItems_ = info->cditem;
        DrgAccessDraginfo(info);
        PDRAGTRANSFER xfers = DrgAllocDragtransfer(info->cditem);
        for (ULONG i = 0; i < info->cditem; ++i) {
          PDRAGITEM item = DrgQueryDragitemPtr(info, i);
          PDRAGTRANSFER x = &xfers[i];
          *x = DRAGTRANSFER{};
          x->cb = sizeof *x;
          x->hwndClient = self;
          x->pditem = item;
          x->hstrSelectedRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
          x->hstrRenderToName = DrgAddStrHandle(("/tmp/TEMP." + std::to_string(i)).c_str());
          x->usOperation = info->usOperation;
          xfers_.push_back(x);
          renderAnswers_.push_back(LONGFROMMR(DrgSendTransferMsg(item->hwndItem, DM_RENDER, x, 0)));
        }
        return nullptr;
      }
      case DM_RENDERCOMPLETE: {
        auto x = static_cast<PDRAGTRANSFER>(mp1);
        EXPECT_EQ(SHORT1FROMMP(mp2), DMFL_RENDEROK);
        DrgSendTransferMsg(x->pditem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(x->pditem->ulItemID),
                           MPFROMLONG(DMFL_TARGETSUCCESSFUL));
        DrgDeleteStrHandle(x->hstrSelectedRMF);
        DrgDeleteStrHandle(x->hstrRenderToName);
        DrgFreeDragtransfer(x);
        if (--targetItems_ == 0) {
          EXPECT_TRUE(DrgDeleteDraginfoStrHandles(targetInfo_));
          noteFree("target clean-up", targetInfo_);
        }
        return nullptr;
      }
    }
    return nullptr;
  }

  std::unique_ptr<TestWindows> windows_;
  HWND source_ = 0, target_ = 0;
  PDRAGINFO sourceInfo_ = nullptr, targetInfo_ = nullptr;
  LONG sourceItems_ = 0, targetItems_ = 0;
  std::vector<FreeResult> frees_;
  std::vector<PDRAGTRANSFER> xfers_;
  std::vector<ULONG> renderAnswers_, holdsWhenRendering_, holdsAfterSourceFree_;
};

constexpr ULONG kSame = PMERR_SOURCE_SAME_AS_TARGET;

TEST_F(Conversation, DropOfTwoItemsEndsWithNothingLeft) {
  moveTo(60, 60);
  moveTo(550, 50);
  PmInputButton(1, FALSE, 550, 50, 0);
  ASSERT_EQ(startDrag(2), target_);
  EXPECT_EQ(renderAnswers_, (std::vector<ULONG>{TRUE, TRUE}));
  EXPECT_EQ(PmLiveCount("dragtransfer"), 1u);
  PmDispatchPending(hab);

  auto x0 = reinterpret_cast<ULONG>(xfers_.at(0)), x1 = reinterpret_cast<ULONG>(xfers_.at(1));
  auto info = reinterpret_cast<ULONG>(sourceInfo_);
  using namespace pmtest::seq;
  EXPECT_TRUE(windows_->recorder().matches(
      dragOverThenDrop({kSource, kTarget}, info) +
      std::vector<pmtest::Expected>{
          {kSource, DM_RENDER, kSent | kMp1, x0, 0, 2},  // inside the drop
          {kSource, DM_RENDER, kSent | kMp1, x1, 0, 2},
          {kSource, UM_RENDER_LATER, kPosted | kMp1, x0},
          {kSource, UM_RENDER_LATER, kPosted | kMp1, x1},
      } +
      renderCompleted(kSource, kTarget, x0, 1000) + renderCompleted(kSource, kTarget, x1, 1001)));
  // Each element: the target's hold and the source's, gained with DM_RENDER; the
  // post back to the target's own window adds none; the source's free leaves one.
  EXPECT_EQ(holdsWhenRendering_, (std::vector<ULONG>{2, 2}));
  EXPECT_EQ(holdsAfterSourceFree_, (std::vector<ULONG>{1, 1}));
  std::vector<FreeResult> frees = {{"target drag-over", FALSE, kSame},
                                   {"source clean-up", FALSE, kSame},
                                   {"target clean-up", TRUE, 0}};
  EXPECT_EQ(frees_, frees);
}

TEST_F(Conversation, CancelledDragLeavesTheSourceTheOnlyHolder) {
  moveTo(550, 50);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  EXPECT_EQ(startDrag(1), 0u);
  std::vector<FreeResult> frees = {{"target drag-over", FALSE, kSame},
                                   {"source after the drag", TRUE, 0}};
  EXPECT_EQ(frees_, frees);
}

// Over its own window the source takes access and answers "never" without letting
// go; the drag takes that access back, so the cancelled drag's free is the last.
TEST_F(Conversation, SourceThatLooksAtItsOwnDragWithoutFreeing) {
  windows_->on(source_, [this](HWND self, ULONG m, MPARAM a, MPARAM) -> MRESULT {
    auto info = static_cast<PDRAGINFO>(a);
    if (m == DM_DRAGOVER && DrgAccessDraginfo(info) && info->hwndSource == self)
      return MRFROM2SHORT(DOR_NEVERDROP, 0);
    return nullptr;
  });
  moveTo(60, 60);
  PmInputKey(VK_ESC, 0, TRUE, 0);
  EXPECT_EQ(startDrag(1), 0u);
  std::vector<FreeResult> frees = {{"source after the drag", TRUE, 0}};
  EXPECT_EQ(frees_, frees);
}

}  // namespace
