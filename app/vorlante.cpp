/* vorlante: start-up and shutdown, the two container windows, the routing of the
 * container frames' messages, the table viewer and Msg, the one error reporter.
 *
 * The 'Drag' frame (id 1) lists every table of the database files of the current
 * directory; the 'Drop' frame (id 2) receives dropped tables (drag.cpp). Both are
 * plain frames subclassed by wpFrame, each with a zero-filled INSTANCE in window
 * word 0. A viewer is a frame subclassed by wpLBFrame with a list box client and an
 * LBFRAMEDATA in window word 0.
 *
 * Start reading at vorlanteMain.
 */
#include <stdarg.h>

#include "vorlante.h"

/* ---- Globals ------------------------------------------------------------------------ */

CHAR szCurrentPath[CCHMAXPATH];
HWND hwndDrag;
HWND hwndDrop;
HPOINTER hptrDragMe;
HPOINTER hptrOpenMe;
PFNWP pfnwpFrame;
PFNWP pfnwpLBFrame;
CHAR szDragCnrTitle[] = "Take a 'table' and drop it on the other window";
CHAR szDropCnrTitle[] = "Go ahead. Drag one of those tables on me!";
CHAR szDroppedOnCnrTitle[] = "Open a table by double-clicking on it!";

#define ID_DRAGWINDOW 1
#define ID_DROPWINDOW 2
#define ID_CMD_CLOSE 100 /* F3, from the accelerator tables */

#define FRAME_FLAGS                                                                             \
  (FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST | \
   FCF_ICON | FCF_ACCELTABLE)
#define FRAME_STYLE (WS_CLIPCHILDREN | FS_NOBYTEALIGN)
#define CNR_STYLE (WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL)
#define CNR_WINDOWATTR (CV_ICON | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_TITLEREADONLY)

#define VIEWER_FRAME_FLAGS \
  (FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON)
#define VIEWER_LB_STYLE (WS_VISIBLE | LS_NOADJUSTPOS | LS_HORZSCROLL)

#define MSG_CAPTION "Container Drag/Drop Sample Program"

/* Low 16 bits of the calling thread's last window manager error. */
static USHORT LastError(HAB hab) { return ERRORIDERROR(WinGetLastError(hab)); }

/* ---- Start-up and shutdown --------------------------------------------------------- */

long vorlanteMain(void) {
  HAB hab;
  HMQ hmq = NULLHANDLE;
  QMSG qmsg;
  BOOL fStarted = TRUE;

  GetCurrentPath();

  hab = WinInitialize(0);
  if (!hab) {
    /* No display to open the windows on: the one failure that cannot be shown in a
     * message box, so the exit code tells it as well. */
    DosBeep(1000, 100);
    fputs("WinInitialize failed!\n", stderr);
    fflush(stderr);
    fStarted = FALSE;
  } else {
    hmq = WinCreateMsgQueue(hab, 0);
    if (!hmq) {
      Msg("WinCreateMsgQueue RC(%X)", LastError(hab));
    } else if (CreateWindows(hab)) {
      while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
      DestroyWindows();
    }
    if (hmq) WinDestroyMsgQueue(hmq);
    FreeLeftInstances();
    WinTerminate(hab);
  }

  DeleteTempFiles();
  /* A display that went away ended the session from outside: the platform said so
   * on standard error, and the exit code tells it too. */
  return !fStarted || PmDisplayLost() ? 1 : 0;
}

/* szCurrentPath = the current directory with a trailing '/'. The control program
 * gives the directory without its leading '/', empty for the root. Should the
 * directory not fit, szCurrentPath stays empty: every name built on it is then
 * relative, which still means the current directory, as the program never changes
 * it. */
void GetCurrentPath(void) {
  ULONG ulDisk = 0;
  ULONG ulLogical = 0;
  ULONG cbDir = sizeof(szCurrentPath) - 2; /* room for the leading and trailing '/' */
  size_t cch;

  memset(szCurrentPath, 0, sizeof(szCurrentPath));
  if (DosQueryCurrentDisk(&ulDisk, &ulLogical) != NO_ERROR) ulDisk = 3;

  szCurrentPath[0] = '/';
  if (DosQueryCurrentDir(ulDisk, (PBYTE)szCurrentPath + 1, &cbDir) != NO_ERROR) {
    szCurrentPath[0] = '\0';
    return;
  }
  szCurrentPath[sizeof(szCurrentPath) - 2] = '\0';

  cch = strlen(szCurrentPath);
  if (szCurrentPath[cch - 1] != '/') strcpy(szCurrentPath + cch, "/");
}

BOOL CreateWindows(HAB hab) {
  BOOL fSuccess = TRUE;
  FRAMECDATA fcdata;
  LONG cxDesktop, cyDesktop;

  memset(&fcdata, 0, sizeof(fcdata));
  fcdata.cb = sizeof(FRAMECDATA);
  fcdata.flCreateFlags = FRAME_FLAGS;
  fcdata.hmodResources = NULLHANDLE;

  hwndDrag = CreateWindow(hab, &fcdata, ID_DRAGWINDOW, (PSZ) "'Drag' Container", szDragCnrTitle);
  if (!hwndDrag) {
    fSuccess = FALSE;
  } else {
    hwndDrop = CreateWindow(hab, &fcdata, ID_DROPWINDOW, (PSZ) "'Drop' Container", szDropCnrTitle);
    if (!hwndDrop) fSuccess = FALSE;
  }

  hptrDragMe = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_DRAGWINDOW);
  hptrOpenMe = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_DROPWINDOW);

  if (fSuccess) fSuccess = InsertRecords(WinWindowFromID(hwndDrag, FID_CLIENT));

  if (fSuccess) {
    cxDesktop = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    cyDesktop = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);

    if (!WinSetWindowPos(hwndDrag, HWND_TOP, 0, 0, cxDesktop / 2, cyDesktop / 2,
                         SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE)) {
      Msg("WinSetWindowPos( hwndDrag ) RC(%X)", LastError(hab));
      fSuccess = FALSE;
    } else if (!WinSetWindowPos(hwndDrop, HWND_TOP, cxDesktop / 2, 0, cxDesktop / 2, cyDesktop / 2,
                                SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW)) {
      Msg("WinSetWindowPos( hwndDrop ) RC(%X)", LastError(hab));
      fSuccess = FALSE;
    } else {
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwndDrag, FID_CLIENT));
    }
  }

  if (!fSuccess) {
    if (hwndDrag) {
      WinDestroyWindow(hwndDrag);
      hwndDrag = NULLHANDLE;
    }
    if (hwndDrop) {
      WinDestroyWindow(hwndDrop);
      hwndDrop = NULLHANDLE;
    }
  }
  return fSuccess;
}

/* Creates one container frame, invisible. After a failure the half-built frame is
 * destroyed first and the error code read afterwards: destroying a window keeps
 * the error that is pending. pfnwpFrame is only ever set from a subclassing that
 * worked, since the frame already made (and subclassed) goes on calling it. */
HWND CreateWindow(HAB hab, PFRAMECDATA pfcdata, ULONG idWindow, PSZ pszWindow, PSZ pszCnrTitle) {
  HWND hwndFrame, hwndCnr;
  CNRINFO cnri;
  PINSTANCE pi;
  PFNWP pfnwp;

  pfcdata->idResources = (USHORT)idWindow;

  hwndFrame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, NULL, FRAME_STYLE, 0, 0, 0, 0, NULLHANDLE,
                              HWND_TOP, idWindow, pfcdata, NULL);
  if (!hwndFrame) {
    Msg("WinCreateWindow(%s) RC(%X)", pszWindow, LastError(hab));
    return NULLHANDLE;
  }

  pfnwp = WinSubclassWindow(hwndFrame, wpFrame);
  if (!pfnwp) {
    WinDestroyWindow(hwndFrame);
    Msg("WinSubclassWindow(%s) RC(%X)", pszWindow, LastError(hab));
    return NULLHANDLE;
  }
  pfnwpFrame = pfnwp;

  hwndCnr = WinCreateWindow(hwndFrame, WC_CONTAINER, NULL, CNR_STYLE, 0, 0, 0, 0, hwndFrame,
                            HWND_TOP, FID_CLIENT, NULL, NULL);
  if (!hwndCnr) {
    WinDestroyWindow(hwndFrame);
    Msg("WinCreateWindow(hwndCnr,%s) RC(%X)", pszWindow, LastError(hab));
    return NULLHANDLE;
  }
  WinSetWindowText(hwndFrame, pszWindow);

  memset(&cnri, 0, sizeof(cnri));
  cnri.cb = sizeof(CNRINFO);
  cnri.pszCnrTitle = pszCnrTitle;
  cnri.flWindowAttr = CNR_WINDOWATTR;
  if (!WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&cnri),
                  MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR))) {
    WinDestroyWindow(hwndFrame);
    Msg("CM_SETCNRINFO(%s) RC(%X)", pszWindow, LastError(hab));
    return NULLHANDLE;
  }

  pi = (PINSTANCE)malloc(sizeof(INSTANCE));
  if (!pi) {
    WinDestroyWindow(hwndFrame);
    Msg("Out of memory in CreateWindow!");
    return NULLHANDLE;
  }
  memset(pi, 0, sizeof(INSTANCE));
  /* A frame whose INSTANCE could not be set runs without one, as when it cannot be
   * read: each drag or drop there reports that and ends at once. */
  if (!WinSetWindowPtr(hwndFrame, QWL_USER, pi))
    free(pi);
  else
    KeepInstance(pi);

  return hwndFrame;
}

/* The INSTANCEs the frames hold, also listed here: one whose frame could not read
 * it at its WM_DESTROY is given back by FreeLeftInstances at the end. So are the
 * viewers' data, listed from plbfdFirst. */
static PINSTANCE apiKept[2];
static PLBFRAMEDATA plbfdFirst;

static void KeepViewerData(PLBFRAMEDATA plbfd) {
  plbfd->pPrev = NULL;
  plbfd->pNext = plbfdFirst;
  if (plbfdFirst) plbfdFirst->pPrev = plbfd;
  plbfdFirst = plbfd;
}

static void FreeViewerData(PLBFRAMEDATA plbfd) {
  if (plbfd->pPrev)
    plbfd->pPrev->pNext = plbfd->pNext;
  else
    plbfdFirst = plbfd->pNext;
  if (plbfd->pNext) plbfd->pNext->pPrev = plbfd->pPrev;
  free(plbfd);
}

void KeepInstance(PINSTANCE pi) {
  int n;

  for (n = 0; n < 2; n++)
    if (!apiKept[n]) {
      apiKept[n] = pi;
      return;
    }
}

void FreeInstance(PINSTANCE pi) {
  int n;

  for (n = 0; n < 2; n++)
    if (apiKept[n] == pi) apiKept[n] = NULL;
  free(pi);
}

void FreeLeftInstances(void) {
  int n;

  for (n = 0; n < 2; n++)
    if (apiKept[n]) FreeInstance(apiKept[n]);
  while (plbfdFirst) FreeViewerData(plbfdFirst);
}

void DestroyWindows(void) {
  WinDestroyWindow(hwndDrag);
  WinDestroyWindow(hwndDrop);
  WinDestroyPointer(hptrDragMe);
  WinDestroyPointer(hptrOpenMe);
}

/* Deletes the temporary files of the start directory that are the program's: the
 * ones this run made, and leftovers of earlier runs that are over (tempfiles.cpp).
 * Anything else called TEMP.n, the user's files and links and the live files of
 * another copy running in the same directory, stays. */
void DeleteTempFiles(void) {
  CHAR szPattern[CCHMAXPATH + 8];
  CHAR szFile[CCHMAXPATH + CCHMAXPATHCOMP];
  FILEFINDBUF3 ffb;
  HDIR hdir = HDIR_SYSTEM;
  ULONG cFiles = 1;
  APIRET rc;

  /* This run's own files go without a directory search, which may fail. */
  DeleteOwnTempFiles();
  snprintf(szPattern, sizeof(szPattern), "%sTEMP.*", szCurrentPath);
  rc = DosFindFirst(szPattern, &hdir, FILE_NORMAL, &ffb, sizeof(ffb), &cFiles, FIL_STANDARD);
  if (rc == NO_ERROR) {
    while (rc == NO_ERROR) {
      snprintf(szFile, sizeof(szFile), "%s%s", szCurrentPath, ffb.achName);
      if (IsDeletableTempFile(szFile)) DosDelete(szFile);
      cFiles = 1;
      rc = DosFindNext(hdir, &ffb, sizeof(ffb), &cFiles);
    }
    DosFindClose(hdir);
  }
}

/* The one error reporter: the warning alarm and a message box with the formatted
 * text. Needs no window of the program. Without memory it only beeps. */
void Msg(PCSZ szFormat, ...) {
  PSZ pszBuffer;
  va_list args;

  pszBuffer = (PSZ)malloc(1024);
  if (!pszBuffer) {
    DosBeep(1000, 1000);
    return;
  }
  va_start(args, szFormat);
  vsnprintf(pszBuffer, 1024, szFormat, args);
  va_end(args);

  WinAlarm(HWND_DESKTOP, WA_WARNING);
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszBuffer, MSG_CAPTION, 1, MB_OK | MB_MOVEABLE);
  free(pszBuffer);
}

/* ---- Table records and frame routing ------------------------------------------------ */

/* The reports InsertRecords has shown during this start-up. A report identical to
 * one shown before is not shown again: a failure that repeats for every table left
 * (no memory for records) reaches the user once, not once per table. */
#define CREPORTS_KEPT 8
typedef struct _SHOWNREPORTS {
  ULONG cShown;
  CHAR aszText[CREPORTS_KEPT][1024];
} SHOWNREPORTS;

static void ReportOnce(SHOWNREPORTS* psr, PCSZ szFormat, ...) {
  CHAR szText[1024];
  va_list args;
  ULONG i;

  va_start(args, szFormat);
  vsnprintf(szText, sizeof(szText), szFormat, args);
  va_end(args);
  for (i = 0; i < psr->cShown; i++)
    if (strcmp(psr->aszText[i], szText) == 0) return;
  if (psr->cShown < CREPORTS_KEPT) strcpy(psr->aszText[psr->cShown++], szText);
  Msg("%s", szText);
}

/* Fills the 'Drag' container with one record per table. Failures are reported and
 * the table is left out; start-up goes on in every case. */
BOOL InsertRecords(HWND hwndCnr) {
  HAB hab = WinQueryAnchorBlock(hwndCnr);
  RECORDINSERT ri;
  HENUMTABLES henum;
  CHAR szTableName[CCHMAXPATH];
  PCNRREC pCnrRec;
  PCHAR pchColon;
  SHOWNREPORTS sr;

  sr.cShown = 0;
  memset(&ri, 0, sizeof(ri));
  ri.cb = sizeof(RECORDINSERT);
  ri.pRecordOrder = (PRECORDCORE)CMA_END;
  ri.pRecordParent = NULL;
  ri.fInvalidateRecord = FALSE;
  ri.zOrder = CMA_TOP;
  ri.cRecordsInsert = 1;

  henum = dbBeginEnumTables();
  if (!henum) return TRUE;

  while (dbGetNextTable(henum, szTableName, sizeof(szTableName))) {
    /* A cut name would find no table when rendered: leave such a table out. */
    if (strlen(szTableName) >= sizeof(pCnrRec->szTableName)) {
      pchColon = strchr(szTableName, ':');
      ReportOnce(&sr, "Table name too long in %.*s.db, table left out: %.40s...",
                 pchColon ? (int)(pchColon - szTableName) : 0, szTableName, szTableName);
      continue;
    }

    pCnrRec = (PCNRREC)WinSendMsg(hwndCnr, CM_ALLOCRECORD, MPFROMLONG(CNRREC_DRAGEXTRABYTES),
                                  MPFROMLONG(1));
    if (!pCnrRec) {
      ReportOnce(&sr, "InsertRecords CM_ALLOCRECORD RC(%X)", LastError(hab));
      continue;
    }

    strcpy(pCnrRec->szTableName, szTableName);
    pCnrRec->flAttr = RECATTR_DRAGGABLE;
    pCnrRec->mrc.pszIcon = pCnrRec->szTableName;
    pCnrRec->mrc.hptrIcon = hptrDragMe;

    if (!WinSendMsg(hwndCnr, CM_INSERTRECORD, MPFROMP(pCnrRec), MPFROMP(&ri))) {
      ReportOnce(&sr, "InsertRecords CM_INSERTRECORD RC(%X)", LastError(hab));
      WinSendMsg(hwndCnr, CM_FREERECORD, MPFROMP(&pCnrRec), MPFROMSHORT(1));
      continue;
    }
  }

  dbEndEnumTables(henum);

  if (!WinSendMsg(hwndCnr, CM_INVALIDATERECORD, MPVOID, MPVOID))
    Msg("InsertRecords CM_INVALIDATERECORD RC(%X)", LastError(hab));

  return TRUE;
}

/* Detaches the open viewers of a container's records, whose records are about to
 * be freed: the viewers stay open, but never touch the record or the container
 * again. Only openable records have a viewer (and the field that names it). */
static void DetachViewers(HWND hwndCnr) {
  PCNRREC pCnrRec;
  PLBFRAMEDATA plbfd;

  pCnrRec =
      (PCNRREC)WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
  while (pCnrRec && pCnrRec != (PCNRREC)-1) {
    if ((pCnrRec->flAttr & RECATTR_OPENABLE) && pCnrRec->hwndDisplay) {
      plbfd = (PLBFRAMEDATA)WinQueryWindowPtr(pCnrRec->hwndDisplay, QWL_USER);
      if (plbfd) {
        plbfd->hwndCnr = NULLHANDLE;
        plbfd->pCnrRec = NULL;
      }
      pCnrRec->hwndDisplay = NULLHANDLE;
    }
    pCnrRec = (PCNRREC)WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(pCnrRec),
                                  MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
  }
}

MRESULT wpFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PINSTANCE pi;
  PNOTIFYRECORDENTER pnre;
  PCNRDRAGINIT pcdi;
  PCNRREC pCnrRec;

  if (msg == UM_DOTHERENDERING || (msg >= WM_DRAGFIRST && msg <= WM_DRAGLAST))
    return dragMessage(hwnd, msg, mp1, mp2);

  switch (msg) {
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        if (hwnd == hwndDrag && hwndDrop) {
          WinDestroyWindow(hwndDrag);
          hwndDrag = NULLHANDLE;
          WinSetActiveWindow(HWND_DESKTOP, hwndDrop);
          return 0;
        }
        if (hwnd == hwndDrop && hwndDrag) {
          WinDestroyWindow(hwndDrop);
          hwndDrop = NULLHANDLE;
          WinSetActiveWindow(HWND_DESKTOP, hwndDrag);
          return 0;
        }
      }
      break;

    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == ID_CMD_CLOSE) {
        WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROM2SHORT(SC_CLOSE, 0),
                   MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return 0;
      }
      break;

    case WM_DESTROY:
      dragDestroy(hwnd);
      pi = (PINSTANCE)WinQueryWindowPtr(hwnd, QWL_USER);
      if (pi) FreeInstance(pi);
      WinSetWindowPtr(hwnd, QWL_USER, NULL);
      /* No record of the 'Drag' container is openable, so none has a viewer: its
       * records (all the tables) need no walk. */
      if (hwnd != hwndDrag) DetachViewers(WinWindowFromID(hwnd, FID_CLIENT));
      WinSendDlgItemMsg(hwnd, FID_CLIENT, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
      break;

    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) != FID_CLIENT) break;
      switch (SHORT2FROMMP(mp1)) {
        case CN_DRAGOVER:
          return dragOver(hwnd, (PCNRDRAGINFO)mp2);

        case CN_DROP:
          dragDrop(hwnd, (PCNRDRAGINFO)mp2);
          return 0;

        case CN_ENTER:
          pnre = (PNOTIFYRECORDENTER)mp2;
          pCnrRec = pnre ? (PCNRREC)pnre->pRecord : NULL;
          if (pCnrRec && (pCnrRec->flAttr & RECATTR_OPENABLE))
            DisplayTable(WinWindowFromID(hwnd, FID_CLIENT), pCnrRec);
          return 0;

        case CN_INITDRAG:
          pcdi = (PCNRDRAGINIT)mp2;
          pCnrRec = pcdi ? (PCNRREC)pcdi->pRecord : NULL;
          if (pCnrRec && (pCnrRec->flAttr & RECATTR_DRAGGABLE)) dragInit(hwnd, pcdi);
          return 0;
      }
      break;
  }
  return pfnwpFrame(hwnd, msg, mp1, mp2);
}

/* ---- Table viewer ------------------------------------------------------------------- */

/* Opens a viewer on the record's rendered file, or brings its open viewer to the
 * front. Reports nothing: whatever fails leaves no window behind. */
void DisplayTable(HWND hwndCnr, PCNRREC pCnrRec) {
  FRAMECDATA fcdata;
  HWND hwndFrame, hwndLB;
  PFNWP pfnwp;
  PLBFRAMEDATA plbfd;
  PDBSTREAM ps;
  CHAR szLine[CCHMAXPATH];
  PCH pszLine;

  if (pCnrRec->hwndDisplay) {
    WinSetActiveWindow(HWND_DESKTOP, pCnrRec->hwndDisplay);
    return;
  }

  memset(&fcdata, 0, sizeof(fcdata));
  fcdata.cb = sizeof(FRAMECDATA);
  fcdata.flCreateFlags = VIEWER_FRAME_FLAGS;
  fcdata.hmodResources = NULLHANDLE;
  fcdata.idResources = 0;

  hwndFrame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, NULL, WS_CLIPCHILDREN, 100, 100, 400, 200,
                              NULLHANDLE, HWND_TOP, 1, &fcdata, NULL);
  if (!hwndFrame) return;
  WinSetWindowPtr(hwndFrame, QWL_USER, NULL);

  hwndLB = WinCreateWindow(hwndFrame, WC_LISTBOX, NULL, VIEWER_LB_STYLE, 0, 0, 0, 0, hwndFrame,
                           HWND_TOP, FID_CLIENT, NULL, NULL);
  if (!hwndLB) {
    WinDestroyWindow(hwndFrame);
    return;
  }

  pfnwp = WinSubclassWindow(hwndFrame, wpLBFrame);
  if (!pfnwp) {
    WinDestroyWindow(hwndFrame);
    return;
  }
  pfnwpLBFrame = pfnwp;

  plbfd = (PLBFRAMEDATA)malloc(sizeof(LBFRAMEDATA));
  if (!plbfd) {
    WinDestroyWindow(hwndFrame);
    return;
  }
  plbfd->hwndCnr = hwndCnr;
  plbfd->pCnrRec = pCnrRec;
  if (!WinSetWindowPtr(hwndFrame, QWL_USER, plbfd)) {
    free(plbfd);
    WinDestroyWindow(hwndFrame);
    return;
  }
  KeepViewerData(plbfd);

  WinSendMsg(hwndFrame, WM_UPDATEFRAME, MPVOID, MPVOID);
  WinSetWindowText(hwndFrame, pCnrRec->szTableName);

  /* Only a regular file is read: anything else in its place (a FIFO, which would
   * wait for a writer, a directory, a device) counts as a file that cannot be
   * opened. The pieces are those of fgets, each without its line feed (read where
   * the reader holds it, not copied); a NUL in one ends its item there. */
  ps = dbOpenTextStream(pCnrRec->szRenderedFileName);
  if (ps) {
    while (dbReadTextLine(ps, szLine, sizeof(szLine), &pszLine) > 0)
      WinSendMsg(hwndLB, LM_INSERTITEM, MPFROM2SHORT(LIT_END, 0), MPFROMP(pszLine));
    dbCloseStream(ps);
  } else {
    WinSendMsg(hwndLB, LM_INSERTITEM, MPFROM2SHORT(LIT_END, 0), MPFROMP("Could not open file!"));
  }

  pCnrRec->hwndDisplay = hwndFrame;
  WinSendMsg(hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(pCnrRec), MPFROM2SHORT(TRUE, CRA_INUSE));
  WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
}

MRESULT wpLBFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PLBFRAMEDATA plbfd;

  switch (msg) {
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        WinDestroyWindow(hwnd);
        return 0;
      }
      break;

    case WM_DESTROY:
      plbfd = (PLBFRAMEDATA)WinQueryWindowPtr(hwnd, QWL_USER);
      if (plbfd) {
        /* A viewer whose container frame is gone was detached (DetachViewers); one
         * that could not be is told by its container being gone, with its records. */
        if (plbfd->pCnrRec && WinIsWindow(WinQueryAnchorBlock(hwnd), plbfd->hwndCnr)) {
          WinSendMsg(plbfd->hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(plbfd->pCnrRec),
                     MPFROM2SHORT(FALSE, CRA_INUSE));
          plbfd->pCnrRec->hwndDisplay = NULLHANDLE;
        }
        WinSetWindowPtr(hwnd, QWL_USER, NULL);
        FreeViewerData(plbfd);
      }
      break;
  }
  return pfnwpLBFrame(hwnd, msg, mp1, mp2);
}
