// A container filled by the test, with helpers that read its state back through
// its messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace ctltest {

// The error answer of the container's query messages. It is not null, so a loop that tests only
// for null would take it for a record and dereference it.
inline const MRESULT kMinusOne = reinterpret_cast<MRESULT>(static_cast<intptr_t>(-1));

// mrc must stay the first member: the container deals in pointers to the record core, and the
// casts to and from Rec rely on both having the same address.
struct Rec {
  MINIRECORDCORE mrc;
  char label[32];
};

class ContainerTest : public ControlTest {
 protected:
  // CCS_MINIRECORDCORE has to agree with Rec, which begins with a MINIRECORDCORE and not a
  // RECORDCORE.
  static constexpr ULONG kStyle = CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL;

  // A derived fixture that overrides this must call it before adding records, because add() sends
  // to cnr.
  void SetUp() override {
    ControlTest::SetUp();
    cnr = createControl(WC_CONTAINER, kStyle);
    CNRINFO info{};
    info.cb = sizeof info;
    info.pszCnrTitle = title;
    info.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_TITLEREADONLY;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
    WinSetFocus(HWND_DESKTOP, cnr);
  }

  static RECORDINSERT insertAt(PRECORDCORE order) {
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = order;
    ri.zOrder = CMA_TOP;
    ri.cRecordsInsert = 1;
    return ri;
  }

  Rec* alloc(const char* label) {
    // The message takes only the bytes wanted beyond MINIRECORDCORE, which here make room for
    // label.
    auto* rec = static_cast<Rec*>(PVOIDFROMMR(WinSendMsg(
        cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(Rec) - sizeof(MINIRECORDCORE)), MPFROMSHORT(1))));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(rec, nullptr);
    if (!rec) return nullptr;
    std::strncpy(rec->label, label, sizeof rec->label - 1);
    // The text lies inside the record itself, so it stays valid exactly as long as the record
    // does.
    rec->mrc.pszIcon = rec->label;
    return rec;
  }

  Rec* add(const char* label) {
    Rec* rec = alloc(label);
    RECORDINSERT ri = insertAt(reinterpret_cast<PRECORDCORE>(CMA_END));
    EXPECT_NE(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri)), nullptr);
    // Records go in at the end, so indexes in recs match container order until a test inserts or
    // removes records by other means.
    recs.push_back(rec);
    return rec;
  }

  bool setEmphasis(Rec* rec, ULONG bits, bool on) {
    return WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(on, bits)) != nullptr;
  }

  // Labels of the records with the emphasis, in container order, blank-separated.
  std::string walk(ULONG bits) {
    std::string out;
    MPARAM from = MPFROMLONG(CMA_FIRST);
    while (MRESULT r = WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, from, MPFROMSHORT(bits))) {
      // Checked before the cast, and marked in the result so that a failed query cannot pass for
      // the end of the list.
      if (r == kMinusOne) return out + " <error>";
      auto* rec = static_cast<Rec*>(PVOIDFROMMR(r));
      out += (out.empty() ? "" : " ") + std::string(rec->label);
      // The search resumes after the record just found; passing CMA_FIRST again would find the
      // same one forever.
      from = MPFROMP(rec);
    }
    return out;
  }

  std::string selected() { return walk(CRA_SELECTED); }

  // All labels walking CMA_NEXT from the first or CMA_PREV from the last.
  std::string labelsInOrder(USHORT step) {
    std::string out;
    // The start must suit the direction: CMA_PREV from the first record would end after one label.
    const USHORT start = step == CMA_NEXT ? CMA_FIRST : CMA_LAST;
    MRESULT r = WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(start, CMA_ITEMORDER));
    while (r && r != kMinusOne) {
      auto* rec = static_cast<Rec*>(PVOIDFROMMR(r));
      out += (out.empty() ? "" : " ") + std::string(rec->label);
      r = WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(step, CMA_ITEMORDER));
    }
    return out;
  }

  RECTL rectOf(Rec* rec, ULONG part) {
    QUERYRECORDRECT q{};
    q.cb = sizeof q;
    q.pRecord = reinterpret_cast<PRECORDCORE>(rec);
    q.fsExtent = part;
    RECTL r{};
    EXPECT_NE(WinSendMsg(cnr, CM_QUERYRECORDRECT, MPFROMP(&r), MPFROMP(&q)), nullptr);
    return r;
  }

  // Centre of the record's icon, container window coordinates.
  POINTL centre(Rec* rec) {
    RECTL r = rectOf(rec, CMA_ICON);
    return {(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  }

  char title[32] = "records";
  HWND cnr = 0;
  // These pointers do not own the records. After a removal with CMA_FREE they dangle, so the test
  // must clear them.
  std::vector<Rec*> recs;
};

}  // namespace ctltest
