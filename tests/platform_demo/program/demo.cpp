/* A small two-window program built only on the platform's public interface.
 *
 * "Left" and "Right" are frames with a container each. Records of Left can be
 * dragged onto Right, which adds a record with the same label and changes its title;
 * dropping a label Right already has sounds the warning alarm and shows a message
 * box. Double-clicking a record of Right shows a message box, F3 beeps, and closing
 * one window leaves the other; closing the last ends the program. It starts with a
 * beep and a message box before its windows exist, so that a transcript shows events
 * from the program's first instruction on.
 *
 * Written in the style of a program for the platform: plain structures, free
 * functions, window procedures. */
#include <stdio.h>
#include <string.h>

#include "pm/pm.h"

#define ID_LEFT 1
#define ID_RIGHT 2
#define CMD_BEEP 100
#define CB_LABEL 64

typedef struct _DEMOREC {
  MINIRECORDCORE core;
  CHAR szLabel[CB_LABEL];
} DEMOREC, *PDEMOREC;

static const ACCEL aAccel[] = {{AF_VIRTUALKEY, VK_F3, CMD_BEEP}};
PM_ACCELTABLE_RESOURCE(ID_LEFT, 437, aAccel);
PM_ACCELTABLE_RESOURCE(ID_RIGHT, 437, aAccel);

static HWND hwndLeft, hwndRight;
static PFNWP pfnwpFrame;
static CHAR szRightTitle[CB_LABEL + 16] = "Drop records here";

static HWND ClientOf(HWND hwndFrame) { return WinWindowFromID(hwndFrame, FID_CLIENT); }

static BOOL AddRecord(HWND hwndCnr, PCSZ pszLabel) {
  PDEMOREC prec = (PDEMOREC)PVOIDFROMMR(
      WinSendMsg(hwndCnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(DEMOREC) - sizeof(MINIRECORDCORE)),
                 MPFROMLONG(1)));
  if (!prec) return FALSE;
  strncpy(prec->szLabel, pszLabel, CB_LABEL - 1);
  prec->core.pszIcon = prec->szLabel;
  RECORDINSERT ri;
  memset(&ri, 0, sizeof ri);
  ri.cb = sizeof ri;
  ri.pRecordOrder = (PRECORDCORE)CMA_END;
  ri.zOrder = CMA_TOP;
  ri.cRecordsInsert = 1;
  ri.fInvalidateRecord = TRUE;
  return WinSendMsg(hwndCnr, CM_INSERTRECORD, MPFROMP(prec), MPFROMP(&ri)) != 0;
}

static PDEMOREC FindRecord(HWND hwndCnr, PCSZ pszLabel) {
  PDEMOREC prec = (PDEMOREC)PVOIDFROMMR(
      WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
  while (prec && prec != (PDEMOREC)-1L) {
    if (strcmp(prec->szLabel, pszLabel) == 0) return prec;
    prec = (PDEMOREC)PVOIDFROMMR(
        WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(prec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)));
  }
  return NULL;
}

static void SetTitle(HWND hwndCnr, PSZ pszTitle) {
  CNRINFO ci;
  memset(&ci, 0, sizeof ci);
  ci.cb = sizeof ci;
  ci.pszCnrTitle = pszTitle;
  ci.flWindowAttr = CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
  WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
}

/* The source side: one item per drag, the record's label as its source name. */
static void StartDrag(HWND hwndFrame, PCNRDRAGINIT pcdi) {
  PDEMOREC prec = (PDEMOREC)pcdi->pRecord;
  if (!prec) return;
  PDRAGINFO pdinfo = DrgAllocDraginfo(1);
  if (!pdinfo) return;
  DRAGITEM ditem;
  memset(&ditem, 0, sizeof ditem);
  ditem.hwndItem = hwndFrame;
  ditem.ulItemID = (ULONG)prec;
  ditem.hstrType = DrgAddStrHandle("DRT_TEXT");
  ditem.hstrRMF = DrgAddStrHandle("<DRM_DEMO,DRF_TEXT>");
  ditem.hstrSourceName = DrgAddStrHandle(prec->szLabel);
  ditem.fsSupportedOps = DO_COPYABLE;
  DrgSetDragitem(pdinfo, &ditem, sizeof ditem, 0);

  DRAGIMAGE dimg;
  memset(&dimg, 0, sizeof dimg);
  dimg.cb = sizeof dimg;
  dimg.fl = DRG_ICON;
  WinSendMsg(pcdi->hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(prec), MPFROM2SHORT(TRUE, CRA_SOURCE));
  DrgDrag(hwndFrame, pdinfo, &dimg, 1, VK_ENDDRAG, NULL);
  WinSendMsg(pcdi->hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(prec), MPFROM2SHORT(FALSE, CRA_SOURCE));
  DrgDeleteDraginfoStrHandles(pdinfo);
  DrgFreeDraginfo(pdinfo);
}

static MRESULT DragOver(PCNRDRAGINFO pcdi) {
  PDRAGINFO pdinfo = pcdi->pDragInfo;
  if (!DrgAccessDraginfo(pdinfo)) return MRFROM2SHORT(DOR_NEVERDROP, 0);
  PDRAGITEM pditem = DrgQueryDragitemPtr(pdinfo, 0);
  BOOL fOk = pditem && DrgVerifyRMF(pditem, "DRM_DEMO", NULL);
  DrgFreeDraginfo(pdinfo); /* the source still holds it: fails harmlessly */
  return fOk ? MRFROM2SHORT(DOR_DROP, DO_COPY) : MRFROM2SHORT(DOR_NEVERDROP, 0);
}

/* The target side: the label travels in the item's source name. */
static void Drop(HWND hwndCnr, PCNRDRAGINFO pcdi) {
  PDRAGINFO pdinfo = pcdi->pDragInfo;
  if (!DrgAccessDraginfo(pdinfo)) return;
  PDRAGITEM pditem = DrgQueryDragitemPtr(pdinfo, 0);
  CHAR szLabel[CB_LABEL] = "";
  if (pditem) DrgQueryStrName(pditem->hstrSourceName, sizeof szLabel, szLabel);
  DrgFreeDraginfo(pdinfo);
  if (FindRecord(hwndCnr, szLabel)) {
    CHAR szText[CB_LABEL + 32];
    snprintf(szText, sizeof szText, "%s is already here", szLabel);
    WinAlarm(HWND_DESKTOP, WA_WARNING);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, szText, "Demo", 1, MB_OK | MB_MOVEABLE);
    return;
  }
  if (AddRecord(hwndCnr, szLabel)) {
    snprintf(szRightTitle, sizeof szRightTitle, "Last drop: %s", szLabel);
    SetTitle(hwndCnr, szRightTitle);
  }
}

static MRESULT wpFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) != FID_CLIENT) break;
      switch (SHORT2FROMMP(mp1)) {
        case CN_INITDRAG:
          if (hwnd == hwndLeft) StartDrag(hwnd, (PCNRDRAGINIT)PVOIDFROMMP(mp2));
          return 0;
        case CN_DRAGOVER:
          if (hwnd == hwndRight) return DragOver((PCNRDRAGINFO)PVOIDFROMMP(mp2));
          return MRFROM2SHORT(DOR_NEVERDROP, 0);
        case CN_DROP:
          if (hwnd == hwndRight) Drop(ClientOf(hwnd), (PCNRDRAGINFO)PVOIDFROMMP(mp2));
          return 0;
        case CN_ENTER: {
          PNOTIFYRECORDENTER pnre = (PNOTIFYRECORDENTER)PVOIDFROMMP(mp2);
          if (hwnd == hwndRight && pnre->pRecord) {
            CHAR szText[CB_LABEL + 16];
            snprintf(szText, sizeof szText, "Opened %s", ((PDEMOREC)pnre->pRecord)->szLabel);
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, szText, "Demo", 1, MB_OK | MB_MOVEABLE);
          }
          return 0;
        }
      }
      break;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == CMD_BEEP) {
        DosBeep(440, 50);
        return 0;
      }
      break;
    case WM_DESTROY:
      WinSendMsg(ClientOf(hwnd), CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
      break;
    case WM_CLOSE:
      /* The last window goes the standard way, which ends the program. */
      if (hwndLeft && hwndRight) {
        HWND hwndOther = hwnd == hwndLeft ? hwndRight : hwndLeft;
        if (hwnd == hwndLeft)
          hwndLeft = NULLHANDLE;
        else
          hwndRight = NULLHANDLE;
        WinDestroyWindow(hwnd);
        WinSetActiveWindow(HWND_DESKTOP, hwndOther);
        return 0;
      }
      break;
  }
  return pfnwpFrame(hwnd, msg, mp1, mp2);
}

static HWND CreateFrame(ULONG id, PCSZ pszTitle, PSZ pszCnrTitle, LONG x) {
  FRAMECDATA fcdata;
  memset(&fcdata, 0, sizeof fcdata);
  fcdata.cb = sizeof fcdata;
  fcdata.flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_ACCELTABLE;
  fcdata.idResources = (USHORT)id;
  HWND hwndFrame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, NULL, 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, id, &fcdata, NULL);
  if (!hwndFrame) return NULLHANDLE;
  pfnwpFrame = WinSubclassWindow(hwndFrame, wpFrame);
  HWND hwndCnr = WinCreateWindow(hwndFrame, WC_CONTAINER, NULL,
                                 WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL,
                                 0, 0, 0, 0, hwndFrame, HWND_TOP, FID_CLIENT, NULL, NULL);
  if (!hwndCnr || !pfnwpFrame) {
    WinDestroyWindow(hwndFrame);
    return NULLHANDLE;
  }
  WinSetWindowText(hwndFrame, pszTitle);
  SetTitle(hwndCnr, pszCnrTitle);
  WinSetWindowPos(hwndFrame, HWND_TOP, x, 0, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER);
  return hwndFrame;
}

int main(void) {
  static CHAR szLeftTitle[] = "Drag records from here";
  DosBeep(1000, 100);
  HAB hab = WinInitialize(0);
  if (!hab) {
    fputs("WinInitialize failed\n", stderr);
    return 1;
  }
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (hmq) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Two windows\nready", "Demo", 1, MB_OK | MB_MOVEABLE);
    hwndLeft = CreateFrame(ID_LEFT, "Left", szLeftTitle, 0);
    hwndRight = CreateFrame(ID_RIGHT, "Right", szRightTitle, 400);
    if (hwndLeft && hwndRight) {
      AddRecord(ClientOf(hwndLeft), "alpha");
      AddRecord(ClientOf(hwndLeft), "beta");
      AddRecord(ClientOf(hwndLeft), "gamma");
      WinSetFocus(HWND_DESKTOP, ClientOf(hwndLeft));
      QMSG qmsg;
      while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    }
    WinDestroyWindow(hwndLeft);
    WinDestroyWindow(hwndRight);
    WinDestroyMsgQueue(hmq);
  }
  WinTerminate(hab);
  return 0;
}
