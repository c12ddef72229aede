// Transfers: which windows gain a hold through transfer messages, how elements and
// arrays end, and that values which are not live elements pass through untouched.
#include "pm/drag/transfer.h"

#include <gtest/gtest.h>

#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"
#include "tests/drag/test_windows.h"

namespace {

using dragtest::TestWindows;
using pm::drag::transfer::holds;

// Two top-level windows for the two ends of a transfer. The order of creation matters: the
// recorder knows the source as 0 and the target as 1.
class Transfer : public DragTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the windows are created with its hab.
    DragTest::SetUp();
    windows_ = std::make_unique<TestWindows>(hab);
    source_ = windows_->create("source", 0, 0, 100, 100);
    target_ = windows_->create("target", 200, 0, 100, 100);
  }
  void TearDown() override {
    // Messages still queued are delivered while their windows exist. The windows then go before
    // the base fixture, the reverse of SetUp.
    PmDispatchPending(hab);
    windows_.reset();
    DragTest::TearDown();
  }

  std::unique_ptr<TestWindows> windows_;
  HWND source_ = 0, target_ = 0;
};

TEST_F(Transfer, AWindowGainsAHoldOnceAndTheOwnSideNone) {
  PDRAGTRANSFER x = DrgAllocDragtransfer(1);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->cb, sizeof(DRAGTRANSFER));
  // Makes the target the element's own side, which already has the hold from the allocation and so
  // gains none from a message.
  x->hwndClient = target_;
  EXPECT_EQ(holds(x), 1u);

  DrgSendTransferMsg(source_, DM_RENDERPREPARE, x, 0);
  EXPECT_EQ(holds(x), 2u);
  DrgSendTransferMsg(source_, DM_RENDER, x, 0);
  EXPECT_EQ(holds(x), 2u) << "the source already holds it";
  EXPECT_TRUE(DrgPostTransferMsg(target_, DM_RENDERCOMPLETE, x, DMFL_RENDEROK, 0, FALSE));
  EXPECT_EQ(holds(x), 2u) << "the target is the element's own side";
  EXPECT_TRUE(DrgPostTransferMsg(source_, DM_RENDERCOMPLETE, x, DMFL_RENDERFAIL, 0, FALSE));
  EXPECT_EQ(holds(x), 2u);

  // One free per hold: the first takes the count from 2 to 1 and the array lives on, the second
  // ends it, and a third finds no live element.
  EXPECT_TRUE(DrgFreeDragtransfer(x));
  EXPECT_EQ(PmLiveCount("dragtransfer"), 1u);
  EXPECT_TRUE(DrgFreeDragtransfer(x));
  EXPECT_EQ(PmLiveCount("dragtransfer"), 0u);
  EXPECT_FALSE(DrgFreeDragtransfer(x));
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);

  // The posts carried the transfer in mp1 and the flags in mp2.
  PmDispatchPending(hab);
  // The transfer has ended by now, so the pointer serves only as a number to compare and must not
  // be followed.
  auto mp1 = reinterpret_cast<ULONG>(x);
  EXPECT_TRUE(windows_->recorder().matches(
      {{0, DM_RENDERPREPARE, pmtest::kSent | pmtest::kMp1, mp1},
       {0, DM_RENDER, pmtest::kSent | pmtest::kMp1, mp1},
       {1, DM_RENDERCOMPLETE, pmtest::kPosted | pmtest::kMp1 | pmtest::kMp2, mp1, DMFL_RENDEROK},
       {0, DM_RENDERCOMPLETE, pmtest::kPosted | pmtest::kMp1 | pmtest::kMp2, mp1,
        DMFL_RENDERFAIL}}));
}

TEST_F(Transfer, TheArrayEndsWithItsLastElement) {
  PDRAGTRANSFER x = DrgAllocDragtransfer(3);
  // The live count is of arrays, not elements: with the first and last of three elements ended it
  // is still 1, and it falls to 0 with the middle one. The order of the frees does not matter.
  EXPECT_TRUE(DrgFreeDragtransfer(&x[0]));
  EXPECT_FALSE(DrgFreeDragtransfer(&x[0])) << "an ended element";
  EXPECT_TRUE(DrgFreeDragtransfer(&x[2]));
  EXPECT_EQ(PmLiveCount("dragtransfer"), 1u);
  // Points 8 bytes into x[1], which is still live, so the refusal is for the address alone.
  auto inside = reinterpret_cast<PDRAGTRANSFER>(reinterpret_cast<char*>(&x[1]) + 8);
  EXPECT_FALSE(DrgFreeDragtransfer(inside)) << "not the start of an element";
  // A proper structure, but not one that DrgAllocDragtransfer gave out.
  DRAGTRANSFER local{};
  EXPECT_FALSE(DrgFreeDragtransfer(&local));
  EXPECT_TRUE(DrgFreeDragtransfer(&x[1]));
  EXPECT_EQ(PmLiveCount("dragtransfer"), 0u);

  EXPECT_EQ(DrgAllocDragtransfer(0), nullptr);
  EXPECT_EQ(lastError(), PMERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(Transfer, OtherParametersPassThrough) {
  PDRAGTRANSFER x = DrgAllocDragtransfer(1);
  x->hwndClient = target_;
  MPARAM seen = nullptr;
  // The answer 7 proves that the send returns what the window's handler returned, and seen that
  // mp1 arrived unchanged.
  windows_->on(source_, [&](HWND, ULONG, MPARAM mp1, MPARAM) -> MRESULT {
    seen = mp1;
    return MRFROMLONG(7);
  });
  // DM_ENDCONVERSATION carries an item id, which may be any number.
  MPARAM itemId = MPFROMLONG(0x12345678);
  EXPECT_EQ(DrgSendTransferMsg(source_, DM_ENDCONVERSATION, itemId, 0), MRFROMLONG(7));
  EXPECT_EQ(seen, itemId);
  EXPECT_EQ(holds(x), 1u);

  // Posting is stricter than the send above: the same number, given as a transfer, is refused.
  EXPECT_FALSE(DrgPostTransferMsg(source_, DM_RENDERCOMPLETE,
                                  reinterpret_cast<PDRAGTRANSFER>(itemId), 0, 0, FALSE));
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
  EXPECT_EQ(DrgSendTransferMsg(0xdead, DM_RENDER, x, 0), nullptr);
  EXPECT_EQ(lastError(), PMERR_INVALID_HWND);
  EXPECT_EQ(holds(x), 1u) << "no window, no hold";
  DrgFreeDragtransfer(x);
}

}  // namespace
