// Drag records: allocation, item slots, the holds of source and target with the
// PMERR_SOURCE_SAME_AS_TARGET rule, and the deletion of the items' string handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"

namespace {

using Draginfo = DragTest;

TEST_F(Draginfo, AllocGivesZeroedSlotsHeldByTheAllocator) {
  PDRAGINFO info = DrgAllocDraginfo(3);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->cditem, 3u);
  EXPECT_EQ(DrgQueryDragitemCount(info), 3u);
  EXPECT_EQ(info->cbDragitem, sizeof(DRAGITEM));
  EXPECT_EQ(info->cbDraginfo, sizeof(DRAGINFO) + 3 * sizeof(DRAGITEM));
  EXPECT_EQ(info->hwndSource, 0u);
  const DRAGITEM zero{};
  for (ULONG i = 0; i < 3; ++i) {
    PDRAGITEM item = DrgQueryDragitemPtr(info, i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::memcmp(item, &zero, sizeof zero), 0) << "slot " << i;
  }
  EXPECT_EQ(PmLiveCount("draginfo"), 1u);
  EXPECT_TRUE(DrgFreeDraginfo(info)) << "the allocator's free is the last hold";

  EXPECT_EQ(DrgAllocDraginfo(0), nullptr);
  EXPECT_EQ(lastError(), PMERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(Draginfo, SetAndQueryCheckRecordSizeAndIndex) {
  PDRAGINFO info = DrgAllocDraginfo(2);
  DRAGINFO foreign{};  // not one of the manager's records
  DRAGITEM item{};
  item.ulItemID = 42;
  item.fsSupportedOps = DO_COPYABLE;

  EXPECT_TRUE(DrgSetDragitem(info, &item, sizeof item, 1));
  EXPECT_EQ(DrgQueryDragitemPtr(info, 1)->ulItemID, 42u);
  EXPECT_EQ(DrgQueryDragitemPtr(info, 0)->ulItemID, 0u);

  struct Case {
    const char* what;
    PDRAGINFO info;
    PDRAGITEM item;
    ULONG cb;
    ULONG index;
    ULONG error;
  };
  for (Case c :
       {Case{"size off by one", info, &item, sizeof item - 1, 0, PMERR_INVALID_PARAMETERS},
        Case{"index past the end", info, &item, sizeof item, 2, PMERR_PARAMETER_OUT_OF_RANGE},
        Case{"null item", info, nullptr, sizeof item, 0, PMERR_INVALID_PARAMETERS},
        Case{"foreign record", &foreign, &item, sizeof item, 0, PMERR_INVALID_PARAMETERS}}) {
    EXPECT_FALSE(DrgSetDragitem(c.info, c.item, c.cb, c.index)) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
  }
  EXPECT_EQ(DrgQueryDragitemPtr(info, 0)->ulItemID, 0u) << "refused sets change nothing";

  EXPECT_EQ(DrgQueryDragitemPtr(info, 2), nullptr);
  EXPECT_EQ(lastError(), PMERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(DrgQueryDragitemPtr(&foreign, 0), nullptr);
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
  EXPECT_EQ(DrgQueryDragitemCount(&foreign), 0u);

  info->cditem = 500;  // the program can scribble on the header; the manager's count holds
  EXPECT_EQ(DrgQueryDragitemPtr(info, 2), nullptr);
  EXPECT_EQ(DrgQueryDragitemCount(info), 2u);
  DrgFreeDraginfo(info);
}

// Sequences of accesses and frees by the two sides of a drag within one program, as
// the two frames of a program go through them.
enum class Op { Access, Free };
struct Step {
  Op op;
  BOOL result;
  ULONG error;  // checked when the result is FALSE
  bool liveAfter;
};
struct HoldCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class Holds : public DragTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(Holds, FollowTheSidesThatHoldTheRecord) {
  PDRAGINFO info = DrgAllocDraginfo(1);
  ASSERT_NE(info, nullptr);
  int n = 0;
  for (const Step& s : GetParam().steps) {
    ++n;
    BOOL r = s.op == Op::Access ? DrgAccessDraginfo(info) : DrgFreeDraginfo(info);
    EXPECT_EQ(r, s.result) << "step " << n;
    if (!s.result) {
      EXPECT_EQ(lastError(), s.error) << "step " << n;
    }
    EXPECT_EQ(PmLiveCount("draginfo"), s.liveAfter ? 1u : 0u) << "step " << n;
  }
}

constexpr ULONG kSame = PMERR_SOURCE_SAME_AS_TARGET;
constexpr ULONG kBad = PMERR_INVALID_PARAMETERS;

INSTANTIATE_TEST_SUITE_P(
    Sequences, Holds,
    ::testing::Values(
        // Nothing was dropped: the source frees what only it held.
        HoldCase{"CancelledDrag", {{Op::Free, TRUE, 0, false}}},
        // A target takes access (drag-over, or the drop); the first free, whichever
        // side makes it, hears that the other side still holds the record; the second
        // frees it.
        HoldCase{"OneAccessThenBothSidesFree",
                 {{Op::Access, TRUE, 0, true},
                  {Op::Free, FALSE, kSame, true},
                  {Op::Free, TRUE, 0, false}}},
        // Holds are counted: two accesses need two frees besides the allocator's.
        HoldCase{"TwoAccessesAreTwoHolds",
                 {{Op::Access, TRUE, 0, true},
                  {Op::Access, TRUE, 0, true},
                  {Op::Free, FALSE, kSame, true},
                  {Op::Free, FALSE, kSame, true},
                  {Op::Free, TRUE, 0, false}}},
        // A record that is gone is refused, not touched.
        HoldCase{"UseAfterTheLastFree",
                 {{Op::Free, TRUE, 0, false},
                  {Op::Free, FALSE, kBad, false},
                  {Op::Access, FALSE, kBad, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Draginfo, DeleteStrHandlesDeletesEachHandleOnce) {
  PDRAGINFO info = DrgAllocDraginfo(3);
  for (ULONG i = 0; i < 2; ++i) {
    DRAGITEM item{};
    item.hstrType = DrgAddStrHandle("Unknown");
    item.hstrRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
    item.hstrContainerName = DrgAddStrHandle("dbase_1");
    item.hstrSourceName = DrgAddStrHandle("table:with colon");
    item.hstrTargetName = item.hstrSourceName;
    DrgSetDragitem(info, &item, sizeof item, i);
  }
  // Slot 2 stays empty: its zero handles are not handles.
  HSTR unrelated = DrgAddStrHandle("TEMP.0");
  ASSERT_EQ(PmLiveCount("strhandle"), 9u);

  EXPECT_TRUE(DrgDeleteDraginfoStrHandles(info));
  EXPECT_EQ(PmLiveCount("strhandle"), 1u);
  EXPECT_EQ(DrgQueryStrNameLen(unrelated), 6u);

  EXPECT_FALSE(DrgDeleteDraginfoStrHandles(info)) << "the handles are gone by now";
  EXPECT_EQ(lastError(), PMERR_INVALID_PARAMETERS);
  DrgDeleteStrHandle(unrelated);
  DrgFreeDraginfo(info);
}

}  // namespace
