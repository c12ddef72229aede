// The container's messages as programs use them: records, order, emphasis walks,
// container information, failures and resource accounting.
#include <cstring>
#include <string>
#include <vector>

#include "cnr_fixture.h"

namespace ctltest {
namespace {

// One message asks for three records, each with kExtra bytes of program data behind its
// MINIRECORDCORE. The answer points to the first, and the rest are reached through
// preccNextRecord.
TEST_F(ContainerTest, AllocatedRecordsAreZeroFilledAndChained) {
  constexpr ULONG kExtra = 368;
  auto* first = static_cast<PMINIRECORDCORE>(
      PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(3))));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PmLiveCount("record"), 3u);
  // The count is checked after the loop, so a chain that ends too early fails even though each
  // record visited was correct.
  int n = 0;
  for (PMINIRECORDCORE rec = first; rec; rec = rec->preccNextRecord, ++n) {
    EXPECT_EQ(rec->cb, sizeof(MINIRECORDCORE));
    EXPECT_EQ(rec->flRecordAttr, 0u);
    EXPECT_EQ(rec->pszIcon, nullptr);
    // The program's bytes start right after the core, so rec + 1 is their address.
    const auto* extra = reinterpret_cast<const unsigned char*>(rec + 1);
    std::vector<unsigned char> zeros(kExtra, 0);
    EXPECT_EQ(std::memcmp(extra, zeros.data(), kExtra), 0) << "record " << n;
  }
  EXPECT_EQ(n, 3);
}

TEST_F(ContainerTest, InsertionPlacesRecordsInContainerOrder) {
  Rec* a = add("a");
  Rec* b = add("b");
  Rec* c = alloc("c");
  // With CMA_FIRST as the order, c goes in front of what is there: "a b" becomes "c a b".
  RECORDINSERT ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_FIRST));
  EXPECT_NE(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(c), MPFROMP(&ri)), nullptr);
  Rec* d = alloc("d");
  // A record pointer as the order means right behind that record, so "c a b" becomes "c a d b".
  // The message answers the number of records now held, 4.
  ri = insertAt(reinterpret_cast<PRECORDCORE>(a));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(d), MPFROMP(&ri))), 4u);
  (void)b;

  EXPECT_EQ(labelsInOrder(CMA_NEXT), "c a d b");
  // The backward walk must mirror the forward one, which catches an insertion that links its
  // neighbours in one direction only.
  EXPECT_EQ(labelsInOrder(CMA_PREV), "b d a c");
}

TEST_F(ContainerTest, EmphasisWalkFindsEveryMarkedRecordOnce) {
  for (const char* l : {"a", "b", "c", "d", "e"}) add(l);
  for (int i : {1, 3, 4}) setEmphasis(recs[i], CRA_SELECTED, true);
  EXPECT_EQ(walk(CRA_SELECTED), "b d e");
  EXPECT_EQ(walk(CRA_SOURCE), "");
  // The cursored record is unique: setting it elsewhere moves it.
  setEmphasis(recs[0], CRA_CURSORED, true);
  // No message clears the emphasis of recs[0]. Setting it on recs[2] has to do that, or the walk
  // would answer "a c".
  setEmphasis(recs[2], CRA_CURSORED, true);
  EXPECT_EQ(walk(CRA_CURSORED), "c");
}

TEST_F(ContainerTest, WalkGoesOnFromARecordWhoseEmphasisWasJustCleared) {
  for (const char* l : {"a", "b", "c", "d"}) add(l);
  for (int i : {0, 2, 3}) setEmphasis(recs[i], CRA_SOURCE, true);
  std::string cleared;
  // The walk starts at CMA_FIRST and then passes the record last answered, which means the search
  // goes on behind it. That record's place must count even though it no longer carries the
  // emphasis.
  MPARAM from = MPFROMLONG(CMA_FIRST);
  for (;;) {
    MRESULT r = WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(CRA_SOURCE));
    // An error is answered as -1 and the end of the walk as null. The error has to be ruled out
    // before the cast, because -1 would pass the null test and be used as a record.
    ASSERT_NE(r, kMinusOne);
    if (!r) break;
    auto* rec = static_cast<Rec*>(PVOIDFROMMR(r));
    ASSERT_TRUE(setEmphasis(rec, CRA_SOURCE, false));
    cleared += rec->label;
    from = MPFROMP(rec);
  }
  EXPECT_EQ(cleared, "acd");
  EXPECT_EQ(walk(CRA_SOURCE), "");
}

// Three pointers that are no record of this container must be refused: memory that no container
// allocated, a record allocated here but never inserted, and a record that lives in another
// container.
TEST_F(ContainerTest, BadRecordPointersFailWithAnError) {
  Rec* live = add("live");
  Rec* notInserted = alloc("loose");
  MINIRECORDCORE onStack{};
  HWND other = createControl(WC_CONTAINER, CCS_MINIRECORDCORE | CCS_AUTOPOSITION, 7);
  PVOID foreign = PVOIDFROMMR(WinSendMsg(other, CM_ALLOCRECORD, MPFROMLONG(8), MPFROMSHORT(1)));
  RECORDINSERT ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_END));
  ASSERT_NE(WinSendMsg(other, CM_INSERTRECORD, MPFROMP(foreign), MPFROMP(&ri)), nullptr);

  for (PVOID bad : {static_cast<PVOID>(&onStack), static_cast<PVOID>(notInserted), foreign}) {
    // Reading the last error also resets it, so a nonzero value further down can only come from
    // the message sent in between.
    WinGetLastError(hab);
    EXPECT_EQ(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(bad), MPFROMSHORT(CRA_SELECTED)),
              kMinusOne);
    EXPECT_NE(ERRORIDERROR(WinGetLastError(hab)), 0);
    // Setting emphasis reports failure as null, while the two queries use -1 because null already
    // means that there is no further record.
    EXPECT_EQ(WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(bad), MPFROM2SHORT(TRUE, CRA_SELECTED)),
              nullptr);
    EXPECT_NE(ERRORIDERROR(WinGetLastError(hab)), 0);
    EXPECT_EQ(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(bad), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)),
              kMinusOne);
  }
  // A record cannot be inserted twice; a refused record stays allocated.
  ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_END));
  // The pointer is good and the record is in place, so the refusal comes from its being inserted
  // already. The walk below shows that it was not linked a second time.
  EXPECT_EQ(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(live), MPFROMP(&ri)), nullptr);
  EXPECT_EQ(labelsInOrder(CMA_NEXT), "live");
  EXPECT_EQ(std::string(notInserted->label), "loose");
  WinDestroyWindow(other);
}

// One message to be made to fail. The op string both arms the fault and selects which message the
// test sends.
struct FaultCase {
  const char* op;
  MRESULT failed;  // what the message answers when the fault hits
};

TEST_F(ContainerTest, InjectedFaultsFailAsTheContractSaysAndSetTheError) {
  Rec* rec = add("a");
  CNRINFO info{};
  info.cb = sizeof info;
  const FaultCase cases[] = {
      {"CM_ALLOCRECORD", nullptr},       {"CM_INSERTRECORD", nullptr},
      {"CM_INVALIDATERECORD", nullptr},  {"CM_SETCNRINFO", nullptr},
      {"CM_SETRECORDEMPHASIS", nullptr}, {"CM_QUERYRECORDEMPHASIS", kMinusOne},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.op);
    // The fault of the previous case is dropped first, so one case cannot disturb the next.
    PmFaultClear();
    PmFaultSet(c.op, 1, 0x1234);
    WinGetLastError(hab);
    // The insertion needs a record that is not in the container yet. Passing rec would be refused
    // as a second insertion, whatever the fault did.
    Rec* loose = std::string(c.op) == "CM_INSERTRECORD" ? alloc("loose") : nullptr;
    RECORDINSERT ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_END));
    MRESULT r = nullptr;
    const std::string op = c.op;
    if (op == "CM_ALLOCRECORD") r = WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(8), MPFROMSHORT(1));
    if (op == "CM_INSERTRECORD") r = WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(loose), MPFROMP(&ri));
    if (op == "CM_INVALIDATERECORD") r = WinSendMsg(cnr, CM_INVALIDATERECORD, nullptr, nullptr);
    if (op == "CM_SETCNRINFO")
      r = WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_CNRTITLE));
    if (op == "CM_SETRECORDEMPHASIS")
      r = WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED));
    if (op == "CM_QUERYRECORDEMPHASIS")
      r = WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED));
    // Since r starts as null, which is also the failure most cases expect, this check alone would
    // pass if no branch had sent anything. The error code and the call count below prove that the
    // message went out and met the fault.
    EXPECT_EQ(r, c.failed);
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), 0x1234);
    EXPECT_EQ(PmFaultCalls(c.op), 1u);
  }
  // A failed message must leave no trace: rec is not selected, and the loose record did not get
  // into the order.
  EXPECT_EQ(rec->mrc.flRecordAttr & CRA_SELECTED, 0u);
  EXPECT_EQ(labelsInOrder(CMA_NEXT), "a");
}

TEST_F(ContainerTest, RemoveAllWithFreeGivesEveryRecordBack) {
  for (const char* l : {"a", "b", "c"}) add(l);
  EXPECT_EQ(PmLiveCount("record"), 3u);
  // A count of 0 with no list means every record, and CMA_FREE releases their memory as well. The
  // answer is the number of records left.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE))), 0u);
  EXPECT_EQ(PmLiveCount("record"), 0u);
  // An empty container is no error: asking for the first record answers null and not -1.
  EXPECT_EQ(WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)),
            nullptr);

  // Records still allocated when the container goes, inserted or not, go with it.
  add("d");
  alloc("e");
  WinDestroyWindow(cnr);
  // The destroyed handle must not be used again, so the member is cleared.
  cnr = 0;
  EXPECT_EQ(PmLiveCount("record"), 0u);
}

TEST_F(ContainerTest, RemovingSomeRecordsKeepsTheRest) {
  for (const char* l : {"a", "b", "c"}) add(l);
  // The message takes an array of record pointers and its length, here b alone. Three records less
  // one gives the answer 2.
  PMINIRECORDCORE list[] = {&recs[1]->mrc};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(list), MPFROM2SHORT(1, 0))), 2u);
  EXPECT_EQ(labelsInOrder(CMA_NEXT), "a c");
  EXPECT_EQ(PmLiveCount("record"), 3u);  // removed without CMA_FREE: still the program's
  EXPECT_NE(WinSendMsg(cnr, CM_FREERECORD, MPFROMP(list), MPFROMSHORT(1)), nullptr);
  EXPECT_EQ(PmLiveCount("record"), 2u);
  // Only records that are not inserted can be freed.
  PMINIRECORDCORE inserted[] = {&recs[0]->mrc};
  // The record "a" is still in the container, so freeing it is refused with null. It would have to
  // be removed first.
  EXPECT_EQ(WinSendMsg(cnr, CM_FREERECORD, MPFROMP(inserted), MPFROMSHORT(1)), nullptr);
}

TEST_F(ContainerTest, TitleIsThePointerGivenNotACopy) {
  char title[] = "first title";
  CNRINFO info{};
  info.cb = sizeof info;
  info.pszCnrTitle = title;
  info.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
  ASSERT_NE(
      WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR)),
      nullptr);
  // Both texts have 11 characters, so the new one fits the array. Changing the buffer after the
  // message shows whether the container kept the pointer or the text.
  std::strcpy(title, "other title");

  CNRINFO got{};
  // The size of the buffer goes in mp2, and the answer is the number of bytes filled in.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&got), MPFROMSHORT(sizeof got))),
            sizeof got);
  EXPECT_EQ(got.pszCnrTitle, title);
  EXPECT_STREQ(got.pszCnrTitle, "other title");
  EXPECT_EQ(got.flWindowAttr, CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR);

  // Only the fields named by the mask are taken.
  CNRINFO attrOnly{};
  attrOnly.cb = sizeof attrOnly;
  // The title pointer in attrOnly is null. Because the mask does not name the title, that null
  // must not replace the one set before.
  attrOnly.flWindowAttr = CV_ICON;
  ASSERT_NE(WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&attrOnly), MPFROMLONG(CMA_FLWINDOWATTR)),
            nullptr);
  WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&got), MPFROMSHORT(sizeof got));
  EXPECT_EQ(got.pszCnrTitle, title);
  EXPECT_EQ(got.flWindowAttr, CV_ICON);
}

// Records inserted without drawing are placed later, when something needs their
// places, many at once: they must end in the cells that records placed as each one
// came would have, on both sides of the row where the scroll bar appears.
TEST_F(ContainerTest, RecordsInsertedWithoutDrawingTakeTheCellsOfRecordsPlacedOneByOne) {
  // Forty records in 14 rows means three to a row: 39 fill 13 rows and the last one opens the
  // fourteenth.
  constexpr int kCount = 40;  // 14 rows: more than the window shows
  std::vector<std::string> labels;
  for (int i = 0; i < kCount; ++i) labels.push_back("record " + std::to_string(i));
  // Asking for the rectangle forces the new record to be placed before the next one arrives.
  for (const std::string& l : labels) rectOf(add(l.c_str()), CMA_ICON);  // placed as it comes
  std::vector<RECTL> placed;
  // The rectangles are read again once all records are in, because the final places are what the
  // second container is compared with.
  for (Rec* rec : recs) placed.push_back(rectOf(rec, CMA_ICON));

  // The same records in a container of the same kind, with nothing asked in between.
  const HWND first = cnr;
  // The helpers work on cnr and recs, so both are switched to the second container, and the first
  // handle is kept to be put back at the end.
  cnr = createControl(WC_CONTAINER, kStyle, 7);
  CNRINFO info{};
  info.cb = sizeof info;
  info.pszCnrTitle = title;
  info.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_TITLEREADONLY;
  WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
  recs.clear();
  for (const std::string& l : labels) add(l.c_str());
  // Asked from the last one on: the first question places them all in one go.
  for (int i = kCount - 1; i >= 0; --i) {
    SCOPED_TRACE(labels[i]);
    const RECTL r = rectOf(recs[i], CMA_ICON);
    EXPECT_EQ(r.xLeft, placed[i].xLeft);
    EXPECT_EQ(r.yBottom, placed[i].yBottom);
    EXPECT_EQ(r.xRight, placed[i].xRight);
    EXPECT_EQ(r.yTop, placed[i].yTop);
    // Record 0 has no predecessor. For the others, comparing with the cell before catches records
    // that were all given the same place.
    if (i > 0) {
      EXPECT_TRUE(r.xLeft != placed[i - 1].xLeft || r.yBottom != placed[i - 1].yBottom)
          << "a cell of its own";
    }
  }
  WinDestroyWindow(cnr);
  cnr = first;
}

// The walk goes on from the last record found. If the container had to look for that record from
// the front each time, 50,000 steps of about 50,000 records each would pass some 2.5 billion
// records.
TEST_F(ContainerTest, HundredThousandRecordsWalkInLinearTime) {
  constexpr int kCount = 100000;
  RECORDINSERT ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_END));
  std::vector<PMINIRECORDCORE> all;
  all.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    auto* rec = static_cast<PMINIRECORDCORE>(
        PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(8), MPFROMSHORT(1))));
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri)), nullptr);
    all.push_back(rec);
  }
  for (int i = 0; i < kCount; i += 2)
    WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(all[i]), MPFROM2SHORT(TRUE, CRA_SOURCE));
  // Clear as the walk goes, the way a drag source removes its emphasis.
  int found = 0;
  MPARAM from = MPFROMLONG(CMA_FIRST);
  while (MRESULT r = WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(CRA_SOURCE))) {
    ASSERT_NE(r, kMinusOne);
    // Every second record is marked, starting with the first, so the match numbered found is
    // all[found * 2]: the third one, with found at 2, is all[4].
    ASSERT_EQ(PVOIDFROMMR(r), all[found * 2]);
    WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(PVOIDFROMMR(r)), MPFROM2SHORT(FALSE, CRA_SOURCE));
    from = MPFROMP(PVOIDFROMMR(r));
    ++found;
  }
  EXPECT_EQ(found, kCount / 2);
  WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
  EXPECT_EQ(PmLiveCount("record"), 0u);
}

}  // namespace
}  // namespace ctltest
