/* drag: both sides of the rendering conversation by which a dropped table travels
 * from the frame it was dragged out of (the source) to the frame it was dropped on
 * (the target), with the mechanism and format "<DRM_QUILLET,DRF_UNKNOWN>".
 *
 * Per item: the target names and creates an empty temporary file and sends
 * DM_RENDER; the source accepts and posts UM_DOTHERENDERING to itself; later it
 * writes the table into the file and posts DM_RENDERCOMPLETE; the target makes a
 * record (or deletes the file) and sends DM_ENDCONVERSATION. Each side counts the
 * item off its INSTANCE and ends its conversation at 0 (SourceCleanup,
 * TargetCleanup).
 *
 * The two sides never touch each other's state: the target knows an item only
 * through its DRAGITEM and string handles, the source a request only through its
 * DRAGTRANSFER.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "vorlante.h"

#define DRAG_RMF "<DRM_QUILLET,DRF_UNKNOWN>"
#define DRAG_MECHANISM "DRM_QUILLET"

static USHORT LastError(HWND hwnd) {
  return ERRORIDERROR(WinGetLastError(WinQueryAnchorBlock(hwnd)));
}

static PINSTANCE QueryInstance(HWND hwndFrame) {
  return (PINSTANCE)WinQueryWindowPtr(hwndFrame, QWL_USER);
}

/* The frame whose DrgDrag is running: its conversation is dragInit's to end. */
static HWND hwndDragging;

/* Whether pDragItem is one of the filled DRAGITEMs of the frame's own open source
 * conversation. The item is read only once its address was found there: a request
 * whose conversation has ended may point at a DRAGINFO that is gone. */
static BOOL IsOwnItem(HWND hwndFrame, PDRAGITEM pDragItem) {
  PINSTANCE pi = QueryInstance(hwndFrame);
  ULONG i, cItems;

  if (!pi || !pi->pSavedDragInfo || !pDragItem) return FALSE;
  cItems = pi->pSavedDragInfo->cditem;
  for (i = 0; i < cItems; i++)
    if (DrgQueryDragitemPtr(pi->pSavedDragInfo, i) == pDragItem)
      return pDragItem->hwndItem == hwndFrame;
  return FALSE;
}

/* ---- Dispatch ------------------------------------------------------------------------ */

MRESULT dragMessage(HWND hwndFrame, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT mr;
  PDRAGTRANSFER pDragXfer;

  switch (msg) {
    case DM_RENDER:
      pDragXfer = (PDRAGTRANSFER)mp1;
      mr = Render(hwndFrame, pDragXfer);
      if (mr && !WinPostMsg(hwndFrame, UM_DOTHERENDERING, mp1, MPVOID)) {
        /* The rendering cannot be put off: the request is refused after all, and the
         * target ends the item at once. */
        pDragXfer->fsReply = 0;
        if (pDragXfer->hwndClient != hwndFrame) DrgFreeDragtransfer(pDragXfer);
        mr = (MRESULT)FALSE;
      }
      return mr;

    case UM_DOTHERENDERING:
      DoTheRendering((PDRAGTRANSFER)mp1);
      return 0;

    case DM_ENDCONVERSATION:
      return EndConversation(hwndFrame);

    case DM_RENDERCOMPLETE:
      pDragXfer = (PDRAGTRANSFER)mp1;
      if (!pDragXfer || !pDragXfer->pditem) return 0;
      if (pDragXfer->pditem->hwndItem == hwndFrame) {
        /* This frame is the item's source: a completion it did not render goes back
         * to the target as a failure. */
        DrgPostTransferMsg(pDragXfer->hwndClient, DM_RENDERCOMPLETE, pDragXfer, DMFL_RENDERFAIL, 0,
                           FALSE);
        return 0;
      }
      return RenderComplete(hwndFrame, pDragXfer, SHORT1FROMMP(mp2));
  }
  return 0;
}

/* ---- Source: starting a drag ---------------------------------------------------------- */

void dragInit(HWND hwndFrame, PCNRDRAGINIT pcdi) {
  PCNRREC pCnrRecUnderMouse = (PCNRREC)pcdi->pRecord;
  PINSTANCE pi;
  BOOL fUseSelectedRecs;
  long cRecs;
  PDRAGIMAGE pDragImage = NULL;
  PDRAGINFO pDragInfo;
  HWND hwndTarget;

  pi = QueryInstance(hwndFrame);
  if (!pi) {
    Msg("dragInit cant get Inst data RC(%X)", LastError(hwndFrame));
    return;
  }

  if (pi->pSavedDragInfo) {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
    return;
  }

  cRecs = CountSelectedRecs(hwndFrame, pCnrRecUnderMouse, &fUseSelectedRecs);
  if (cRecs == 0) return;

  pDragImage = (PDRAGIMAGE)malloc(sizeof(DRAGIMAGE) * cRecs);
  if (!pDragImage) {
    Msg("Out of memory in dragInit");
    return;
  }
  memset(pDragImage, 0, sizeof(DRAGIMAGE) * cRecs);

  pDragInfo = DrgAllocDraginfo(cRecs);
  if (!pDragInfo) {
    Msg("DrgAllocDraginfo failed. RC(%X)", LastError(hwndFrame));
    free(pDragImage);
    return;
  }
  pi->pSavedDragInfo = pDragInfo;
  pi->cDragItems = cRecs;

  if (fUseSelectedRecs)
    SetSelectedDragItems(hwndFrame, cRecs, pDragInfo, pDragImage);
  else
    SetOneDragItem(hwndFrame, pCnrRecUnderMouse, pDragInfo, pDragImage, 0);

  hwndDragging = hwndFrame;
  hwndTarget = DrgDrag(hwndFrame, pDragInfo, pDragImage, cRecs, VK_ENDDRAG, NULL);
  hwndDragging = NULLHANDLE;
  /* The frame may have been destroyed during the drag, and its INSTANCE with it. */
  if (!WinIsWindow(WinQueryAnchorBlock(hwndFrame), hwndFrame)) pi = NULL;
  if (!hwndTarget) {
    /* Nothing was dropped: the conversation ends here. */
    if (!DrgDeleteDraginfoStrHandles(pDragInfo))
      Msg("dragInit DrgDeleteDraginfoStrHandles RC(%X)", LastError(hwndFrame));
    if (!DrgFreeDraginfo(pDragInfo)) Msg("dragInit DrgFreeDraginfo RC(%X)", LastError(hwndFrame));
    if (pi) pi->pSavedDragInfo = NULL;
  } else if (!pi) {
    /* Dropped, but this side is gone: it gives back its share of the DRAGINFO;
     * its requests were refused, as the frame no longer answered them. */
    DrgFreeDraginfo(pDragInfo);
  }

  RemoveSourceEmphasis(hwndFrame);
  free(pDragImage);
}

/* The number of records to drag: all selected ones when the record under the
 * pointer is among them, else that record alone. A failed query ends the walk. */
long CountSelectedRecs(HWND hwndFrame, PCNRREC pCnrRecUnderMouse, PBOOL pfUseSelectedRecs) {
  long cRecs = 0;
  PCNRREC pCnrRec;

  *pfUseSelectedRecs = FALSE;
  if (!pCnrRecUnderMouse) return 0;

  pCnrRec = (PCNRREC)WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_QUERYRECORDEMPHASIS,
                                       MPFROMLONG(CMA_FIRST), MPFROMLONG(CRA_SELECTED));
  while (pCnrRec) {
    if (pCnrRec == (PCNRREC)-1) {
      Msg("CountSelectedRecs..CM_QUERYRECORDEMPHASIS RC(%X)", LastError(hwndFrame));
      break;
    }
    cRecs++;
    if (pCnrRec == pCnrRecUnderMouse) *pfUseSelectedRecs = TRUE;
    pCnrRec = (PCNRREC)WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_QUERYRECORDEMPHASIS,
                                         MPFROMP(pCnrRec), MPFROMLONG(CRA_SELECTED));
  }

  return *pfUseSelectedRecs ? cRecs : 1;
}

/* Fills the items and images from the selected records in container order. A walk
 * that ends early (a failed query, or fewer selected records than counted) leaves
 * the remaining items and images empty. */
void SetSelectedDragItems(HWND hwndFrame, long cRecs, PDRAGINFO pDragInfo, PDRAGIMAGE pDragImage) {
  PCNRREC pCnrRec = NULL;
  long i;

  for (i = 0; i < cRecs; i++) {
    pCnrRec = (PCNRREC)WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_QUERYRECORDEMPHASIS,
                                         i == 0 ? MPFROMLONG(CMA_FIRST) : MPFROMP(pCnrRec),
                                         MPFROMLONG(CRA_SELECTED));
    if (pCnrRec == (PCNRREC)-1) {
      Msg("SetSelectedDragItems..CM_QUERYRECORDEMPHASIS RC(%X)", LastError(hwndFrame));
      return;
    }
    if (!pCnrRec) return;
    SetOneDragItem(hwndFrame, pCnrRec, pDragInfo, &pDragImage[i], i);
  }
}

void SetOneDragItem(HWND hwndFrame, PCNRREC pCnrRec, PDRAGINFO pDragInfo, PDRAGIMAGE pDragImage,
                    long iOffset) {
  DRAGITEM dragitem;
  PCHAR pchColon;

  memset(&dragitem, 0, sizeof(dragitem));
  dragitem.hwndItem = hwndFrame;
  dragitem.ulItemID = (ULONG)pCnrRec;
  dragitem.hstrType = DrgAddStrHandle("Unknown");
  dragitem.hstrRMF = DrgAddStrHandle(DRAG_RMF);

  /* The name is split in place and made whole again at once: it is also the label
   * the container shows. */
  pchColon = strchr(pCnrRec->szTableName, ':');
  if (pchColon) {
    *pchColon = '\0';
    dragitem.hstrContainerName = DrgAddStrHandle(pCnrRec->szTableName);
    dragitem.hstrSourceName = DrgAddStrHandle(pchColon + 1);
    *pchColon = ':';
  } else {
    dragitem.hstrContainerName = DrgAddStrHandle(pCnrRec->szTableName);
    dragitem.hstrSourceName = DrgAddStrHandle("");
  }
  dragitem.hstrTargetName = dragitem.hstrSourceName;
  dragitem.fsSupportedOps = DO_COPYABLE;

  /* An item that did not reach the DRAGINFO is never dragged, and nobody else
   * would delete its names. */
  if (!DrgSetDragitem(pDragInfo, &dragitem, sizeof(DRAGITEM), iOffset)) {
    if (dragitem.hstrType) DrgDeleteStrHandle(dragitem.hstrType);
    if (dragitem.hstrRMF) DrgDeleteStrHandle(dragitem.hstrRMF);
    if (dragitem.hstrContainerName) DrgDeleteStrHandle(dragitem.hstrContainerName);
    if (dragitem.hstrSourceName) DrgDeleteStrHandle(dragitem.hstrSourceName);
  }

  pDragImage->cb = sizeof(DRAGIMAGE);
  pDragImage->cptl = 0;
  pDragImage->hImage = pCnrRec->mrc.hptrIcon;
  pDragImage->sizlStretch.cx = 0;
  pDragImage->sizlStretch.cy = 0;
  pDragImage->fl = DRG_ICON;
  pDragImage->cxOffset = (SHORT)(5 * iOffset);
  pDragImage->cyOffset = (SHORT)(5 * iOffset);

  if (!WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_SETRECORDEMPHASIS, MPFROMP(pCnrRec),
                         MPFROM2SHORT(TRUE, CRA_SOURCE)))
    Msg("SetOneDragItem..CM_SETRECORDEMPHASIS RC(%X)", LastError(hwndFrame));
}

/* Clears the source emphasis of every record that has it. A failed query ends the
 * walk. */
void RemoveSourceEmphasis(HWND hwndFrame) {
  PCNRREC pCnrRec;

  pCnrRec = (PCNRREC)WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_QUERYRECORDEMPHASIS,
                                       MPFROMLONG(CMA_FIRST), MPFROMLONG(CRA_SOURCE));
  while (pCnrRec) {
    if (pCnrRec == (PCNRREC)-1) {
      Msg("RemoveSourceEmphasis..CM_QUERYRECORDEMPHASIS RC(%X)", LastError(hwndFrame));
      return;
    }
    if (!WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_SETRECORDEMPHASIS, MPFROMP(pCnrRec),
                           MPFROM2SHORT(FALSE, CRA_SOURCE)))
      Msg("RemoveSourceEmphasis..CM_SETRECORDEMPHASIS RC(%X)", LastError(hwndFrame));
    pCnrRec = (PCNRREC)WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_QUERYRECORDEMPHASIS,
                                         MPFROMP(pCnrRec), MPFROMLONG(CRA_SOURCE));
  }
}

/* ---- Source: rendering and end of conversation ------------------------------------------ */

/* Accepts a request only for an item of this frame's own open source conversation,
 * that is, one of the DRAGITEMs of its own DRAGINFO (a copy of one elsewhere could
 * carry any names); anything else is refused and nothing is written. */
MRESULT Render(HWND hwndFrame, PDRAGTRANSFER pDragXfer) {
  if (!pDragXfer) return (MRESULT)FALSE;
  if (IsOwnItem(hwndFrame, pDragXfer->pditem)) return (MRESULT)TRUE;
  /* The request gave this frame a share of the transfer; it is not kept. */
  pDragXfer->fsReply = 0;
  if (pDragXfer->hwndClient != hwndFrame) DrgFreeDragtransfer(pDragXfer);
  return (MRESULT)FALSE;
}

void DoTheRendering(PDRAGTRANSFER pDragXfer) {
  ULONG flStatus = DMFL_RENDEROK;
  PDRAGITEM pDragItem = pDragXfer->pditem;
  PSZ pszTableName, pszFileName;
  ULONG cbTableName, cbFileName, cch;

  cbTableName = DrgQueryStrNameLen(pDragItem->hstrContainerName) +
                DrgQueryStrNameLen(pDragItem->hstrSourceName) + 2;
  cbFileName = DrgQueryStrNameLen(pDragXfer->hstrRenderToName) + 1;
  pszTableName = (PSZ)malloc(cbTableName);
  pszFileName = (PSZ)malloc(cbFileName);

  if (!pszTableName || !pszFileName) {
    Msg("Out of memory in DoTheRendering");
    flStatus = DMFL_RENDERFAIL;
  } else {
    /* Each copy is bounded by what is left of the buffer: a length that could not
     * be queried (0) gives a cut name, which finds no table, not an overrun. */
    pszTableName[0] = '\0';
    pszFileName[0] = '\0';
    DrgQueryStrName(pDragItem->hstrContainerName, cbTableName - 1, pszTableName);
    cch = strlen(pszTableName);
    strcpy(pszTableName + cch, ":");
    cch++;
    DrgQueryStrName(pDragItem->hstrSourceName, cbTableName - cch, pszTableName + cch);

    DrgQueryStrName(pDragXfer->hstrRenderToName, cbFileName, pszFileName);

    if (!dbRenderToFile(pszTableName, pszFileName)) flStatus = DMFL_RENDERFAIL;
  }

  DrgPostTransferMsg(pDragXfer->hwndClient, DM_RENDERCOMPLETE, pDragXfer, flStatus, 0, FALSE);
  DrgFreeDragtransfer(pDragXfer);

  free(pszTableName);
  free(pszFileName);
}

MRESULT EndConversation(HWND hwndFrame) {
  PINSTANCE pi = QueryInstance(hwndFrame);

  if (!pi) {
    Msg("EndConversation cant get Inst data RC(%X)", LastError(hwndFrame));
    return 0;
  }
  if (--pi->cDragItems == 0) SourceCleanup(hwndFrame);
  return 0;
}

/* Once every item has ended, a request still queued was ended by its target
 * before it was rendered (its frame was closed): it is given back unrendered, as
 * its item, names and file are gone. */
static void DropStaleRenderings(HWND hwndFrame) {
  QMSG qmsg;

  while (WinPeekMsg(WinQueryAnchorBlock(hwndFrame), &qmsg, hwndFrame, UM_DOTHERENDERING,
                    UM_DOTHERENDERING, PM_REMOVE))
    DrgFreeDragtransfer((PDRAGTRANSFER)qmsg.mp1);
}

void SourceCleanup(HWND hwndFrame) {
  PINSTANCE pi = QueryInstance(hwndFrame);
  USHORT usErr;

  if (!pi) {
    Msg("SourceCleanup cant get Inst data RC(%X)", LastError(hwndFrame));
    return;
  }
  if (!DrgFreeDraginfo(pi->pSavedDragInfo)) {
    usErr = LastError(hwndFrame);
    if (usErr != PMERR_SOURCE_SAME_AS_TARGET) Msg("SourceCleanup DrgFreeDraginfo RC(%X)", usErr);
  }
  pi->pSavedDragInfo = NULL;
  pi->cDragItems = 0;
  DropStaleRenderings(hwndFrame);
}

/* ---- Target: accepting a drop ------------------------------------------------------------ */

MRESULT dragOver(HWND hwndFrame, PCNRDRAGINFO pcdi) {
  PDRAGINFO pDragInfo = pcdi->pDragInfo;
  PDRAGITEM pDragItem;
  PINSTANCE pi;
  USHORT usDrop = DOR_NEVERDROP;
  USHORT usDefaultOp = 0;
  USHORT usErr;

  if (!DrgAccessDraginfo(pDragInfo)) {
    Msg("dragOver DrgAccessDraginfo RC(%X)", LastError(hwndFrame));
    return MRFROM2SHORT(DOR_NEVERDROP, 0);
  }

  if (pDragInfo->hwndSource == hwndFrame) return MRFROM2SHORT(DOR_NEVERDROP, 0);

  pi = QueryInstance(hwndFrame);
  if (pi && pi->pSavedDragInfo) {
    /* A drop now would overwrite the conversation in progress. */
    usDrop = DOR_NODROP;
  } else {
    pDragItem = DrgQueryDragitemPtr(pDragInfo, 0);
    if (!pDragItem) {
      Msg("dragOver DrgQueryDragitemPtr RC(%X)", LastError(hwndFrame));
    } else if (DrgVerifyRMF(pDragItem, DRAG_MECHANISM, NULL)) {
      usDrop = DOR_DROP;
      usDefaultOp = DO_COPY;
    }
  }

  if (!DrgFreeDraginfo(pDragInfo)) {
    usErr = LastError(hwndFrame);
    if (usErr != PMERR_SOURCE_SAME_AS_TARGET) Msg("dragOver DrgFreeDraginfo RC(%X)", usErr);
  }

  return MRFROM2SHORT(usDrop, usDefaultOp);
}

/* Ends every item of a drop as failed towards its source, so that the source's
 * conversation ends too. */
static void EndItemsAsFailed(PDRAGINFO pDragInfo) {
  PDRAGITEM pDragItem;
  ULONG i, cItems = pDragInfo->cditem;

  /* The count is read first: without this side's access the DRAGINFO ends with the
   * source's conversation, when the last item has been ended. */
  for (i = 0; i < cItems; i++) {
    pDragItem = DrgQueryDragitemPtr(pDragInfo, i);
    if (pDragItem)
      DrgSendTransferMsg(pDragItem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(pDragItem->ulItemID),
                         MPFROMLONG(DMFL_TARGETFAIL));
  }
}

/* A drop this frame cannot take part in (it has no INSTANCE, or no access to the
 * DRAGINFO): it is ended at once, as a conversation's end would, so that the source
 * is not left waiting and the names are given back. Without access only a DRAGINFO
 * of this program, whose source is one of its windows, may be read. */
static void RefuseDrop(HWND hwndFrame, PDRAGINFO pDragInfo) {
  if (!WinIsWindow(WinQueryAnchorBlock(hwndFrame), pDragInfo->hwndSource)) return;
  DrgDeleteDraginfoStrHandles(pDragInfo);
  EndItemsAsFailed(pDragInfo);
}

/* The temporary file names of the drop in progress. Every number below
 * iTempFileFrom was taken when a search of this drop passed it, so the next search
 * starts there; fTempFilesGone: this drop found no free name and has said so, and
 * its remaining items end without a word. dragDrop starts both afresh for each
 * drop; the program's own deletions during the drop move iTempFileFrom back. */
static int iTempFileFrom;
static BOOL fTempFilesGone;

/* Deletes a temporary file of the drop (if it is the program's to delete) and makes
 * its number the next searches' again. */
static void FreeTempFile(PCSZ pszName) {
  PCSZ pszDot = strrchr(pszName, '.');
  int i;

  DeleteTempFile(pszName);
  if (pszDot && sscanf(pszDot + 1, "%d", &i) == 1 && i >= 0 && i < iTempFileFrom) iTempFileFrom = i;
}

void dragDrop(HWND hwndFrame, PCNRDRAGINFO pcdi) {
  PDRAGINFO pDragInfo = pcdi->pDragInfo;
  PINSTANCE pi;
  PDRAGITEM pDragItem;
  PDRAGTRANSFER pDragXfer;
  ULONG i;
  BOOL fHandedOver;

  pi = QueryInstance(hwndFrame);
  if (!pi) {
    Msg("dragDrop cant get Inst data RC(%X)", LastError(hwndFrame));
    RefuseDrop(hwndFrame, pDragInfo);
    return;
  }

  pi->pSavedDragInfo = pDragInfo;
  pi->cDragItems = pDragInfo->cditem;

  if (!DrgAccessDraginfo(pDragInfo)) {
    Msg("dragDrop DrgAccessDraginfo RC(%X)", LastError(hwndFrame));
    /* Nothing was taken; the frame goes back to idle and accepts drops again. */
    pi->pSavedDragInfo = NULL;
    pi->cDragItems = 0;
    RefuseDrop(hwndFrame, pDragInfo);
    return;
  }

  pDragXfer = DrgAllocDragtransfer(pDragInfo->cditem);
  if (!pDragXfer) {
    Msg("dragDrop DrgAllocDragtransfer RC(%X)", LastError(hwndFrame));
    /* No item can be handed over: end them all as failed and release the drop. */
    EndItemsAsFailed(pDragInfo);
    TargetCleanup(hwndFrame);
    return;
  }

  iTempFileFrom = 0;
  fTempFilesGone = FALSE;

  /* An item that is not handed over is counted off at once. A report shows a
   * modal box whose loop goes on dispatching, so the items handed over before it
   * may complete (RenderComplete) inside it: the count reaches 0 with whichever
   * comes last, and the conversation then ends there. In the box the user may also
   * close the frame, whose destruction then ends every item (dragDestroy). */
  pi->pDragXfer = pDragXfer;
  for (i = 0; i < pDragInfo->cditem; i++) {
    pDragItem = DrgQueryDragitemPtr(pDragInfo, i);
    fHandedOver = FALSE;
    if (pDragItem) {
      fHandedOver = ProcessDroppedItem(hwndFrame, pDragInfo, pDragItem, &pDragXfer[i]);
    } else {
      pDragXfer[i].cb = 0;
      Msg("dragDrop DrgQueryDragitemPtr RC(%X)", LastError(hwndFrame));
    }
    if (!WinIsWindow(WinQueryAnchorBlock(hwndFrame), hwndFrame) || pi->pSavedDragInfo != pDragInfo)
      return;
    if (fHandedOver) continue;
    if (--pi->cDragItems == 0) {
      TargetCleanup(hwndFrame);
      break;
    }
  }
}

/* Ends an item that was never handed to its source, or that its source refused
 * without asking for a retry: its file goes, the source hears of the failure, the
 * transfer's names are given back (the element itself with the array, by
 * TargetCleanup). Its count is taken off by dragDrop. */
static void EndItemHere(PDRAGITEM pDragItem, PDRAGTRANSFER pDragXfer, PCSZ pszTempFileName) {
  if (pszTempFileName) FreeTempFile(pszTempFileName);
  DrgSendTransferMsg(pDragItem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(pDragItem->ulItemID),
                     MPFROMLONG(DMFL_TARGETFAIL));
  if (pDragXfer->hstrSelectedRMF) DrgDeleteStrHandle(pDragXfer->hstrSelectedRMF);
  if (pDragXfer->hstrRenderToName) DrgDeleteStrHandle(pDragXfer->hstrRenderToName);
  pDragXfer->cb = 0;
}

/* Names a temporary file for the item and asks its source to render into it.
 * TRUE when the item will complete through DM_RENDERCOMPLETE; FALSE when it has
 * ended here as a failed item. */
BOOL ProcessDroppedItem(HWND hwndFrame, PDRAGINFO pDragInfo, PDRAGITEM pDragItem,
                        PDRAGTRANSFER pDragXfer) {
  CHAR szTempFileName[CCHMAXPATH];
  MRESULT mr;

  memset(pDragXfer, 0, sizeof(DRAGTRANSFER));

  if (!FindTempFile(szTempFileName)) {
    EndItemHere(pDragItem, pDragXfer, NULL);
    return FALSE;
  }

  pDragXfer->cb = sizeof(DRAGTRANSFER);
  pDragXfer->hwndClient = hwndFrame;
  pDragXfer->pditem = pDragItem;
  pDragXfer->hstrSelectedRMF = DrgAddStrHandle(DRAG_RMF);
  pDragXfer->hstrRenderToName = DrgAddStrHandle(szTempFileName);
  pDragXfer->usOperation = pDragInfo->usOperation;
  pDragXfer->ulTargetInfo = 0;
  pDragXfer->fsReply = 0;

  if (pDragItem->fsControl & DC_PREPARE)
    DrgSendTransferMsg(pDragItem->hwndItem, DM_RENDERPREPARE, MPFROMP(pDragXfer), MPVOID);

  mr = DrgSendTransferMsg(pDragItem->hwndItem, DM_RENDER, MPFROMP(pDragXfer), MPVOID);
  if (mr) return TRUE;

  /* Refused. A retry comes back as a failed completion, and RenderComplete then
   * ends the item; otherwise the item ends here. Either way the source hears of
   * the item's end once. */
  if (pDragXfer->fsReply & DMFL_RENDERRETRY) {
    DrgPostTransferMsg(pDragItem->hwndItem, DM_RENDERCOMPLETE, pDragXfer, DMFL_RENDERFAIL, 0,
                       FALSE);
    return TRUE;
  }
  EndItemHere(pDragItem, pDragXfer, szTempFileName);
  return FALSE;
}

/* Chooses the lowest free name TEMP.0 .. TEMP.999 in the start directory and
 * creates the file, empty. A name is free when the path query finds nothing of
 * that name; the file is created exclusively and without following a link
 * (CreateTempFile), so a file that appeared in between is never truncated or
 * written through: its name counts as taken. Within a drop the search goes on where
 * the last one stopped, so each item costs one probe, not one per file before it.
 * FALSE when no name is free or none fits: the first time in a drop after a
 * report, then at once. */
BOOL FindTempFile(PSZ pszTempFileName) {
  FILESTATUS3 fs;
  APIRET rc;
  int i, cch;

  pszTempFileName[0] = '\0';
  if (fTempFilesGone) return FALSE;

  for (i = iTempFileFrom; i < 1000; i++) {
    cch = snprintf(pszTempFileName, CCHMAXPATH, "%sTEMP.%d", szCurrentPath, i);
    if (cch < 0 || cch >= CCHMAXPATH) break;

    rc = DosQueryPathInfo(pszTempFileName, FIL_STANDARD, &fs, sizeof(fs));
    if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) continue;

    if (CreateTempFile(pszTempFileName)) {
      iTempFileFrom = i + 1;
      return TRUE;
    }
  }

  fTempFilesGone = TRUE;
  Msg("Can't get a temporary file name!!!");
  pszTempFileName[0] = '\0';
  return FALSE;
}

void TargetCleanup(HWND hwndFrame) {
  PINSTANCE pi = QueryInstance(hwndFrame);
  USHORT usErr;
  ULONG i;

  if (!pi) {
    Msg("TargetCleanup cant get Inst data RC(%X)", LastError(hwndFrame));
    return;
  }
  /* The transfer elements, each ended with its item, are given back together, so
   * that the array stays readable for as long as the conversation is open. */
  if (pi->pDragXfer)
    for (i = 0; i < pi->pSavedDragInfo->cditem; i++) DrgFreeDragtransfer(&pi->pDragXfer[i]);
  pi->pDragXfer = NULL;
  if (!DrgDeleteDraginfoStrHandles(pi->pSavedDragInfo))
    Msg("TargetCleanup DrgDeleteDraginfoStrHandles RC(%X)", LastError(hwndFrame));
  if (!DrgFreeDraginfo(pi->pSavedDragInfo)) {
    usErr = LastError(hwndFrame);
    if (usErr != PMERR_SOURCE_SAME_AS_TARGET) Msg("TargetCleanup DrgFreeDraginfo RC(%X)", usErr);
  }
  pi->pSavedDragInfo = NULL;
  pi->cDragItems = 0;
  pi->pDragXfer = NULL;
}

/* ---- Target: completing a rendered item ----------------------------------------------- */

MRESULT RenderComplete(HWND hwndFrame, PDRAGTRANSFER pDragXfer, USHORT fsRender) {
  BOOL fSuccess = TRUE;
  ULONG flStatus = DMFL_TARGETSUCCESSFUL;
  PINSTANCE pi = QueryInstance(hwndFrame);
  PDRAGITEM pDragItem = pDragXfer->pditem;
  RECORDINSERT ri;
  CNRINFO cnri;
  PCNRREC pCnrRec;
  CHAR szRenderToName[CCHMAXPATH];
  ULONG cch;

  if (fsRender & DMFL_RENDEROK) {
    memset(&ri, 0, sizeof(ri));
    ri.cb = sizeof(RECORDINSERT);
    ri.pRecordOrder = (PRECORDCORE)CMA_END;
    ri.pRecordParent = NULL;
    ri.fInvalidateRecord = TRUE;
    ri.zOrder = CMA_TOP;
    ri.cRecordsInsert = 1;

    pCnrRec = (PCNRREC)WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_ALLOCRECORD,
                                         MPFROMLONG(CNRREC_EXTRABYTES), MPFROMLONG(1));
    if (!pCnrRec) {
      fSuccess = FALSE;
      Msg("RenderComplete CM_ALLOCRECORD RC(%X)", LastError(hwndFrame));
    } else {
      DrgQueryStrName(pDragItem->hstrContainerName, sizeof(pCnrRec->szTableName),
                      pCnrRec->szTableName);
      cch = strlen(pCnrRec->szTableName);
      if (cch < sizeof(pCnrRec->szTableName) - 1) {
        strcpy(pCnrRec->szTableName + cch, ":");
        cch++;
        DrgQueryStrName(pDragItem->hstrSourceName, sizeof(pCnrRec->szTableName) - cch,
                        pCnrRec->szTableName + cch);
      }
      DrgQueryStrName(pDragXfer->hstrRenderToName, sizeof(pCnrRec->szRenderedFileName),
                      pCnrRec->szRenderedFileName);
      pCnrRec->flAttr = RECATTR_OPENABLE;
      pCnrRec->mrc.pszIcon = pCnrRec->szTableName;
      pCnrRec->mrc.hptrIcon = hptrOpenMe;

      if (!WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_INSERTRECORD, MPFROMP(pCnrRec),
                             MPFROMP(&ri))) {
        fSuccess = FALSE;
        Msg("RenderComplete CM_INSERTRECORD RC(%X)", LastError(hwndFrame));
        WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_FREERECORD, MPFROMP(&pCnrRec), MPFROMSHORT(1));
      }
    }
  } else {
    fSuccess = FALSE;
  }

  if (fSuccess) {
    memset(&cnri, 0, sizeof(cnri));
    cnri.cb = sizeof(CNRINFO);
    cnri.pszCnrTitle = szDroppedOnCnrTitle;
    WinSendDlgItemMsg(hwndFrame, FID_CLIENT, CM_SETCNRINFO, MPFROMP(&cnri),
                      MPFROMLONG(CMA_CNRTITLE));
  } else {
    DrgQueryStrName(pDragXfer->hstrRenderToName, sizeof(szRenderToName), szRenderToName);
    FreeTempFile(szRenderToName);
    flStatus = DMFL_TARGETFAIL;
  }

  DrgSendTransferMsg(pDragItem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(pDragItem->ulItemID),
                     MPFROMLONG(flStatus));

  DrgDeleteStrHandle(pDragXfer->hstrSelectedRMF);
  DrgDeleteStrHandle(pDragXfer->hstrRenderToName);
  pDragXfer->cb = 0; /* ended; the element is given back with the drop's array */

  if (pi && --pi->cDragItems == 0) TargetCleanup(hwndFrame);
  return 0;
}

/* ---- A frame destroyed during its conversation ------------------------------------- */

/* As the source: the renderings it accepted but has not begun fail at once, and it
 * gives back its share of the DRAGINFO. A rendering under way (showing a report)
 * still completes towards the target. */
static void EndSourceSide(HWND hwndFrame) {
  QMSG qmsg;
  PDRAGTRANSFER pDragXfer;

  while (WinPeekMsg(WinQueryAnchorBlock(hwndFrame), &qmsg, hwndFrame, UM_DOTHERENDERING,
                    UM_DOTHERENDERING, PM_REMOVE)) {
    pDragXfer = (PDRAGTRANSFER)qmsg.mp1;
    DrgPostTransferMsg(pDragXfer->hwndClient, DM_RENDERCOMPLETE, pDragXfer, DMFL_RENDERFAIL, 0,
                       FALSE);
    DrgFreeDragtransfer(pDragXfer);
  }
  SourceCleanup(hwndFrame);
}

/* As the target: every item that has not ended ends as failed, so that its source
 * hears of it. An item at its source completes as a failed rendering; an item never
 * handed over (the frame was closed in a report of dragDrop) ends towards its
 * source. The transfer elements tell which: cb 0 once the item has ended, hwndClient
 * this frame once it was handed over. The array lives until TargetCleanup, which
 * the last item to end calls. */
static void EndTargetSide(HWND hwndFrame, PINSTANCE pi) {
  PDRAGINFO pDragInfo = pi->pSavedDragInfo;
  PDRAGTRANSFER pDragXfer = pi->pDragXfer;
  PDRAGITEM pDragItem;
  ULONG i, cItems = pDragInfo->cditem;

  if (!pDragXfer || pi->cDragItems <= 0) {
    TargetCleanup(hwndFrame);
    return;
  }
  for (i = 0; i < cItems && pi->pSavedDragInfo == pDragInfo && pi->cDragItems > 0; i++) {
    if (pDragXfer[i].cb == 0) continue;
    if (pDragXfer[i].hwndClient == hwndFrame) {
      RenderComplete(hwndFrame, &pDragXfer[i], 0);
      continue;
    }
    pDragItem = DrgQueryDragitemPtr(pDragInfo, i);
    if (pDragItem)
      DrgSendTransferMsg(pDragItem->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(pDragItem->ulItemID),
                         MPFROMLONG(DMFL_TARGETFAIL));
    pDragXfer[i].cb = 0;
    if (--pi->cDragItems == 0) TargetCleanup(hwndFrame);
  }
  /* Every item has ended now, also when one was not counted (its INSTANCE could not
   * be read). */
  if (pi->pSavedDragInfo == pDragInfo) TargetCleanup(hwndFrame);
}

void dragDestroy(HWND hwndFrame) {
  PINSTANCE pi = QueryInstance(hwndFrame);

  /* During the frame's own DrgDrag, dragInit ends the conversation when it returns. */
  if (!pi || !pi->pSavedDragInfo || hwndFrame == hwndDragging) return;
  if (pi->pSavedDragInfo->hwndSource == hwndFrame)
    EndSourceSide(hwndFrame);
  else
    EndTargetSide(hwndFrame, pi);
}
