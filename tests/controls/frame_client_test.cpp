// A container as the client of a standard frame, the way programs use it: the
// frame lays it out, and its notifications reach the frame.
#include <vector>

#include "fixture.h"

namespace ctltest {
namespace {

std::vector<USHORT> frameNotes;
// The procedure that recordingFrame replaced. It must be called for every message, or the frame
// would stop working as one.
PFNWP framePrevious = nullptr;

MRESULT recordingFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == FID_CLIENT) frameNotes.push_back(SHORT2FROMMP(mp1));
  return framePrevious(hwnd, msg, mp1, mp2);
}

TEST_F(ControlTest, ContainerAsFrameClientNotifiesTheFrameAndGoesWithIt) {
  // The list is global and outlives a test run, so it starts empty here.
  frameNotes.clear();
  FRAMECDATA fcd{};
  fcd.cb = sizeof fcd;
  fcd.flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, nullptr, WS_CLIPCHILDREN, 0, 0, 0, 0,
                               NULLHANDLE, HWND_TOP, 1, &fcd, nullptr);
  ASSERT_NE(frame, 0u);
  // The frame is subclassed before the container exists, so no notification can slip past.
  framePrevious = WinSubclassWindow(frame, recordingFrame);
  HWND cnr = WinCreateWindow(frame, WC_CONTAINER, nullptr,
                             WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL, 0,
                             0, 0, 0, frame, HWND_TOP, FID_CLIENT, nullptr, nullptr);
  ASSERT_NE(cnr, 0u);
  // Frame and container were both created with no size. Sizing the frame makes it lay out its
  // client.
  ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 0, 0, 512, 384,
                              SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE));

  struct {
    MINIRECORDCORE mrc;
    char label[8];
  }* rec = static_cast<decltype(rec)>(
      PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(rec->label)), MPFROMSHORT(1))));
  ASSERT_NE(rec, nullptr);
  // The text pointer leads into the record's own extra bytes, so the text lives exactly as long as
  // the record.
  rec->mrc.pszIcon = rec->label;
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
  ASSERT_NE(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri)), nullptr);

  QUERYRECORDRECT q{sizeof q, reinterpret_cast<PRECORDCORE>(rec), FALSE, CMA_ICON};
  RECTL r{};
  ASSERT_NE(WinSendMsg(cnr, CM_QUERYRECORDRECT, MPFROMP(&r), MPFROMP(&q)), nullptr);
  RECTL client{};
  WinQueryWindowRect(cnr, &client);
  // The client was created 0 wide, so more than 400 of the frame's 512 shows that it was laid out.
  EXPECT_GT(client.xRight, 400);  // laid into the frame
  EXPECT_LT(r.yTop, client.yTop);
  POINTL c{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  doubleClick(cnr, c);
  // The whole list is compared, so a second CN_ENTER or any other notification from the client
  // would fail too.
  EXPECT_EQ(frameNotes, std::vector<USHORT>{CN_ENTER});

  // Destroying the frame takes the container with it, and the container its record, so none stays
  // counted.
  WinDestroyWindow(frame);
  EXPECT_EQ(PmLiveCount("record"), 0u);
}

}  // namespace
}  // namespace ctltest
