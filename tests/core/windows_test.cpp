// Windows: creation, destruction order and purging, subclassing, window words.
#include <vector>

#include "tests/core/probe.h"
#include "tests/support/recorder.h"

namespace coretest {
namespace {

using pmtest::Expected;
using pmtest::kMp1;
using pmtest::kSent;
using pmtest::Recorder;

constexpr ULONG UM_A = WM_USER + 1;

class Windows : public CoreTest {};

// WM_DESTROY reaches the window and then its children, parents first, while every
// one of them is still usable; the handles die only after the last WM_DESTROY, and
// nothing posted to them is delivered afterwards.
TEST_F(Windows, DestroySendsWmDestroyParentFirstAndPurgesTheirMessages) {
  HWND f = top(1);
  HWND c1 = child(f, 10), c2 = child(f, 11);
  HWND g = child(c1, 20);
  HWND other = top(2);
  std::vector<std::pair<HWND, bool>> seen;  // window, could still reach its first child
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg == WM_DESTROY) {
      // Just f has a first child to check, so the others record true; seen[0] is f's entry because
      // f is told first.
      seen.push_back({hwnd, hwnd == f ? WinIsWindow(hab, c1) == TRUE : true});
      // Posted while the tree is coming down, to a window outside it, so it must survive the purge
      // and arrive behind the 1 posted earlier.
      if (hwnd == f) WinPostMsg(other, UM_A, MPFROMLONG(2), 0);
    }
    return false;
  });
  // The messages for g and c2 lie on either side of the one for other, so the purge has to take
  // them out and leave what is between them.
  WinPostMsg(g, UM_A, 0, 0);
  WinPostMsg(other, UM_A, MPFROMLONG(1), 0);
  WinPostMsg(c2, UM_A, 0, 0);
  Recorder rec;
  int rf = rec.watch(f, "frame"), r1 = rec.watch(c1, "c1"), r2 = rec.watch(c2, "c2");
  int rg = rec.watch(g, "g"), ro = rec.watch(other, "other");
  // All four WM_DESTROY arrive at depth 1: they are sent one after another, not from inside the
  // parent's procedure.
  ASSERT_TRUE(WinDestroyWindow(f));
  // Children are destroyed in their z-order, topmost first: c2 was created last.
  EXPECT_TRUE(rec.matches({
      {rf, WM_DESTROY, kSent, 0, 0, 1},
      {r2, WM_DESTROY, kSent, 0, 0, 1},
      {r1, WM_DESTROY, kSent, 0, 0, 1},
      {rg, WM_DESTROY, kSent, 0, 0, 1},
  }));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen[0].second) << "children are intact during the parent's WM_DESTROY";
  for (HWND h : {f, c1, c2, g}) EXPECT_FALSE(WinIsWindow(hab, h));
  rec.clear();
  PmDispatchPending(hab);
  EXPECT_TRUE(rec.matches({
      {ro, UM_A, pmtest::kPosted | kMp1, 1},
      {ro, UM_A, pmtest::kPosted | kMp1, 2},
  }));
  EXPECT_EQ(PmLiveCount("window"), 1UL);
}

// Destroying the window itself, a child, or the parent from inside WM_DESTROY
// neither repeats a WM_DESTROY nor leaves a window behind.
TEST_F(Windows, DestroyFromInsideWmDestroyIsHarmless) {
  HWND f = top(1);
  HWND c = child(f, 10);
  HWND g = child(c, 20);
  int destroys = 0;
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg == WM_DESTROY) {
      ++destroys;
      // Already being destroyed, the window still answers TRUE but gets no second WM_DESTROY; if
      // it did, this handler would recurse without end.
      EXPECT_TRUE(WinDestroyWindow(hwnd));
      if (hwnd == f) {
        // c would be destroyed after f anyway; asked for early from here, it and g still count
        // once, giving f + c + g = 3.
        EXPECT_TRUE(WinDestroyWindow(c));
      }
    }
    return false;
  });
  EXPECT_TRUE(WinDestroyWindow(f));
  EXPECT_EQ(destroys, 3);
  EXPECT_FALSE(WinIsWindow(hab, c));
  EXPECT_FALSE(WinDestroyWindow(f));

  f = top(1);
  c = child(f, 10);
  g = child(c, 20);
  destroys = 0;
  // This time the destruction starts in the middle, at c, and g's handler asks for f, an ancestor
  // of the two windows already being destroyed. f gets its own WM_DESTROY, and the walk down from
  // it must pass over c and g.
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (msg == WM_DESTROY) {
      ++destroys;
      if (hwnd == g) {
        EXPECT_TRUE(WinDestroyWindow(f));
      }
    }
    return false;
  });
  EXPECT_TRUE(WinDestroyWindow(c));
  EXPECT_EQ(destroys, 3) << "c, g, then f; c and g only once";
  EXPECT_EQ(PmLiveCount("window"), 0UL);
}

TEST_F(Windows, CreateGivesCreationDataAndMayBeRefused) {
  int data = 5;
  PVOID seenData = nullptr;
  ULONG seenId = 0;
  bool refuse = false;
  // WM_CREATE carries the caller's data pointer in mp1 and the creation structure in mp2. A result
  // of 0 accepts the window and a non-zero one refuses it, so refuse steers the two calls below.
  setProbe([&](HWND, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT& r) {
    if (msg != WM_CREATE) return false;
    seenData = mp1;
    seenId = static_cast<PCREATESTRUCT>(mp2)->id;
    r = MRFROMSHORT(refuse);
    return true;
  });
  HWND a = WinCreateWindow(HWND_DESKTOP, kProbe, "a", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 7,
                           &data, nullptr);
  ASSERT_NE(a, NULLHANDLE);
  EXPECT_EQ(seenData, &data);
  EXPECT_EQ(seenId, 7UL);
  refuse = true;
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, kProbe, "b", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 8,
                            nullptr, nullptr),
            NULLHANDLE);
  EXPECT_NE(WinGetLastError(hab), 0UL);
  EXPECT_EQ(PmLiveCount("window"), 1UL);
}

TEST_F(Windows, CreateFailsCleanly) {
  struct Case {
    const char* what;
    HWND parent;
    PCSZ cls;
    USHORT error;
  } cases[] = {
      {"unknown class", HWND_DESKTOP, "NoSuchClass", PMERR_INVALID_PARAMETERS},
      {"stale parent", static_cast<HWND>(0x12345678), kProbe, PMERR_INVALID_HWND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WinCreateWindow(c.parent, c.cls, "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 1, nullptr,
                              nullptr),
              NULLHANDLE)
        << c.what;
    // Reading the error also resets it, so a case cannot pass on the error of the one before.
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), c.error) << c.what;
  }
  EXPECT_EQ(PmLiveCount("window"), 0UL);
}

// A program destroys what it built after a failure and then reports the failure's
// error: the destruction must not replace it, whatever WM_DESTROY runs into.
TEST_F(Windows, DestroyKeepsThePendingError) {
  HWND f = top(1);
  child(f, FID_CLIENT);
  setProbe([&](HWND, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    // Runs for f and again for its child, each time failing with an invalid handle error that must
    // not replace the earlier one.
    if (msg == WM_DESTROY) WinSendMsg(static_cast<HWND>(0x12345678), WM_USER, 0, 0);
    return false;
  });
  // Makes the first WinSubclassWindow call fail with error 0x1234, a value unlike the one
  // WM_DESTROY provokes, so the check at the end can tell them apart.
  PmFaultSet("WinSubclassWindow", 1, 0x1234);
  ASSERT_EQ(WinSubclassWindow(f, WinDefWindowProc), nullptr);
  ASSERT_TRUE(WinDestroyWindow(f));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), 0x1234);
}

MRESULT subclassA(HWND, ULONG, MPARAM, MPARAM);
MRESULT subclassB(HWND, ULONG, MPARAM, MPARAM);
// The procedure each subclass passes messages on to. It must hold what WinSubclassWindow returned
// before the window gets its next message, as the subclasses call it without a check.
PFNWP beforeA = nullptr, beforeB = nullptr;
std::vector<char> order;

MRESULT subclassA(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_A) order.push_back('A');
  return beforeA(hwnd, msg, mp1, mp2);
}

MRESULT subclassB(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_A) order.push_back('B');
  return beforeB(hwnd, msg, mp1, mp2);
}

// Subclassing returns the procedure it replaced; the newest subclass sees each
// message first and passes it down the chain.
TEST_F(Windows, SubclassingChainsProcedures) {
  HWND a = top(1);
  setProbe([&](HWND, ULONG msg, MPARAM, MPARAM, MRESULT& r) {
    if (msg != UM_A) return false;
    order.push_back('P');
    r = MRFROMLONG(9);
    return true;
  });
  order.clear();
  beforeA = WinSubclassWindow(a, subclassA);
  ASSERT_NE(beforeA, nullptr);
  beforeB = WinSubclassWindow(a, subclassB);
  EXPECT_EQ(beforeB, subclassA);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(a, UM_A, 0, 0)), 9UL);
  EXPECT_EQ(std::string(order.begin(), order.end()), "BAP");
  EXPECT_EQ(WinSubclassWindow(static_cast<HWND>(0x12345678), subclassA), nullptr);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), static_cast<USHORT>(PMERR_INVALID_HWND));
}

TEST_F(Windows, WindowWordsHoldPointersAndRejectBadIndexes) {
  HWND a = top(1);
  int x = 0;
  EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), nullptr) << "words start zero-filled";
  EXPECT_TRUE(WinSetWindowPtr(a, QWL_USER, &x));
  EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &x);
  EXPECT_TRUE(WinSetWindowULong(a, sizeof(PVOID), 77));  // the class asked for two words
  EXPECT_EQ(WinQueryWindowULong(a, sizeof(PVOID)), 77UL);
  // The class was registered with 2 * sizeof(PVOID) bytes of window words, so with 8-byte pointers
  // offsets 0 to 15 exist and a pointer at 16 would begin just past the end.
  EXPECT_FALSE(WinSetWindowPtr(a, 2 * sizeof(PVOID), &x));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), static_cast<USHORT>(PMERR_PARAMETER_OUT_OF_RANGE));
  EXPECT_EQ(WinQueryWindowULong(a, QWS_ID), 1UL);
  EXPECT_EQ(WinQueryWindowULong(a, QWL_STYLE) & WS_VISIBLE, WS_VISIBLE);
}

TEST_F(Windows, RelationsIdsAndText) {
  HWND f = top(1);
  HWND c = child(f, FID_CLIENT), d = child(f, 5);
  EXPECT_EQ(WinWindowFromID(f, FID_CLIENT), c);
  EXPECT_EQ(WinWindowFromID(f, 6), NULLHANDLE);
  EXPECT_EQ(WinQueryWindow(c, QW_PARENT), f);
  EXPECT_EQ(WinQueryWindow(c, QW_OWNER), f);
  EXPECT_EQ(WinQueryWindow(f, QW_PARENT), HWND_DESKTOP);
  EXPECT_EQ(WinQueryWindow(f, QW_TOP), d) << "the newest child is on top";
  // QW_NEXT goes down the z-order: d, created last, lies above c.
  EXPECT_EQ(WinQueryWindow(d, QW_NEXT), c);
  EXPECT_EQ(WinQueryAnchorBlock(c), hab);
  EXPECT_TRUE(WinSetWindowText(f, "'Drag' Container"));
  char buf[8];
  // Eight bytes hold seven characters and the terminating zero, so the text is cut after "'Drag'
  // "; the length query still gives all 6 + 1 + 9 = 16.
  EXPECT_EQ(WinQueryWindowText(f, sizeof buf, buf), 7);
  EXPECT_STREQ(buf, "'Drag' ");
  EXPECT_EQ(WinQueryWindowTextLength(f), 16);
  int got = 0;
  setProbe([&](HWND hwnd, ULONG msg, MPARAM, MPARAM, MRESULT&) {
    if (hwnd == c && msg == UM_A) ++got;
    return false;
  });
  WinSendDlgItemMsg(f, FID_CLIENT, UM_A, 0, 0);
  EXPECT_EQ(got, 1);
}

}  // namespace
}  // namespace coretest
