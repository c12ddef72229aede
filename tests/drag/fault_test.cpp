// Fault injection: every drag manager call can be made to fail with a chosen error
// code, fails the way its real failure does, and does none of its work.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pm/pm.h"
#include "tests/drag/drag_fixture.h"
#include "tests/drag/test_windows.h"

namespace {

// Holds one valid object of each kind the calls work on: a window, a record whose only slot is
// filled, a string handle and a transfer. With good arguments everywhere, a row can fail only
// because of the injected fault.
class Faults : public DragTest {
 protected:
  void SetUp() override {
    DragTest::SetUp();
    windows_ = std::make_unique<dragtest::TestWindows>(hab);
    hwnd_ = windows_->create("window", 0, 0, 100, 100);
    info_ = DrgAllocDraginfo(1);
    item_.hstrRMF = DrgAddStrHandle("<DRM_QUILLET,DRF_UNKNOWN>");
    DrgSetDragitem(info_, &item_, sizeof item_, 0);
    xfer_ = DrgAllocDragtransfer(1);
  }
  void TearDown() override {
    // Comes first, because a fault still set would make the frees below fail and leave objects
    // alive for the base class to find.
    PmFaultClear();
    PmDispatchPending(hab);
    DrgFreeDragtransfer(xfer_);
    // The handles are found through the items of the record, so they go before the record does.
    DrgDeleteDraginfoStrHandles(info_);
    DrgFreeDraginfo(info_);
    windows_.reset();
    DragTest::TearDown();
  }

 public:  // the rows' calls reach these through a Faults&
  std::unique_ptr<dragtest::TestWindows> windows_;
  HWND hwnd_ = 0;
  PDRAGINFO info_ = nullptr;
  DRAGITEM item_{};
  PDRAGTRANSFER xfer_ = nullptr;
  char buf_[16] = {};
};

// The name has to be that of the function the row calls: it selects the call that is made to fail
// and the counter that is read afterwards.
struct Row {
  const char* op;
  // Makes the call; true when it gave its failure value.
  std::function<bool(Faults&)> failed;
};

TEST_F(Faults, EveryCallFailsWithTheChosenCodeAndChangesNothing) {
  const Row rows[] = {
      {"DrgAllocDraginfo", [](Faults&) { return DrgAllocDraginfo(2) == nullptr; }},
      {"DrgAccessDraginfo", [](Faults& f) { return !DrgAccessDraginfo(f.info_); }},
      {"DrgFreeDraginfo", [](Faults& f) { return !DrgFreeDraginfo(f.info_); }},
      {"DrgSetDragitem",
       [](Faults& f) { return !DrgSetDragitem(f.info_, &f.item_, sizeof f.item_, 0); }},
      {"DrgQueryDragitemPtr", [](Faults& f) { return !DrgQueryDragitemPtr(f.info_, 0); }},
      {"DrgQueryDragitemCount", [](Faults& f) { return DrgQueryDragitemCount(f.info_) == 0; }},
      {"DrgDeleteDraginfoStrHandles",
       [](Faults& f) { return !DrgDeleteDraginfoStrHandles(f.info_); }},
      {"DrgAddStrHandle", [](Faults&) { return DrgAddStrHandle("x") == 0; }},
      {"DrgDeleteStrHandle", [](Faults& f) { return !DrgDeleteStrHandle(f.item_.hstrRMF); }},
      {"DrgQueryStrNameLen", [](Faults& f) { return DrgQueryStrNameLen(f.item_.hstrRMF) == 0; }},
      {"DrgQueryStrName",
       [](Faults& f) {
         // The buffer starts out zeroed and the real name begins with "<", so a first byte of zero
         // shows that nothing was copied.
         return DrgQueryStrName(f.item_.hstrRMF, sizeof f.buf_, f.buf_) == 0 && !f.buf_[0];
       }},
      {"DrgVerifyRMF", [](Faults& f) { return !DrgVerifyRMF(&f.item_, "DRM_QUILLET", nullptr); }},
      {"DrgAllocDragtransfer", [](Faults&) { return DrgAllocDragtransfer(1) == nullptr; }},
      {"DrgFreeDragtransfer", [](Faults& f) { return !DrgFreeDragtransfer(f.xfer_); }},
      {"DrgSendTransferMsg",
       [](Faults& f) {
         // Emptied first so that any record found afterwards must come from this call; none means
         // DM_RENDER never reached the window.
         f.windows_->recorder().clear();
         return !DrgSendTransferMsg(f.hwnd_, DM_RENDER, f.xfer_, 0) &&
                f.windows_->recorder().records().empty();
       }},
      {"DrgPostTransferMsg",
       [](Faults& f) {
         return !DrgPostTransferMsg(f.hwnd_, DM_RENDERCOMPLETE, f.xfer_, 0, 0, FALSE);
       }},
      {"DrgDrag",
       [](Faults& f) { return !DrgDrag(f.hwnd_, f.info_, nullptr, 0, VK_ENDDRAG, nullptr); }},
  };
  PmFaultClear();  // count the calls of the rows only
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    // Taken anew for each row, so an object lost or left over is reported under the call that
    // caused it.
    ULONG before = PmLiveCount(nullptr);
    PmFaultSet(row.op, 1, 0x1502);
    EXPECT_TRUE(row.failed(*this));
    EXPECT_EQ(lastError(), 0x1502u);
    EXPECT_EQ(PmLiveCount(nullptr), before);
    // Read before the clear below, which starts the counting over for the next row.
    EXPECT_EQ(PmFaultCalls(row.op), 1u);
    PmFaultClear();
  }
  // Nothing was released by the failed frees and deletions.
  EXPECT_EQ(DrgQueryStrNameLen(item_.hstrRMF), 25u);
  EXPECT_EQ(DrgQueryDragitemCount(info_), 1u);
}

}  // namespace
