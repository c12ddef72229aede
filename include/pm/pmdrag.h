/* The drag manager's C interface: drag records shared between a drag's source and
 * its target, string handles, transfers of a rendering conversation, the modal drag
 * and the rendering mechanism-and-format (RMF) check.
 */
#ifndef PM_PMDRAG_H
#define PM_PMDRAG_H

#include "pm/os2def.h"
#include "pm/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef LHANDLE HSTR;

/* Messages. */
#define DM_DRAGFILECOMPLETE 0x0326
#define DM_RENDERPREPARE 0x0327
#define DM_RENDERCOMPLETE 0x0328
#define DM_RENDER 0x0329
#define DM_PRINT 0x032A
#define DM_ENDCONVERSATION 0x032B
#define DM_DROPHELP 0x032C
#define DM_DRAGLEAVE 0x032D
#define DM_DRAGOVER 0x032E
#define DM_DROP 0x032F

/* Drop indicators (low word of the DM_DRAGOVER answer). */
#define DOR_NODROP 0x0000
#define DOR_DROP 0x0001
#define DOR_NODROPOP 0x0002
#define DOR_NEVERDROP 0x0003

/* Operations. */
#define DO_COPYABLE 0x0001
#define DO_MOVEABLE 0x0002
#define DO_LINKABLE 0x0004
#define DO_COPY 0x0010
#define DO_LINK 0x0018
#define DO_MOVE 0x0020
#define DO_CREATE 0x0040
#define DO_DEFAULT 0xBFFE
#define DO_UNKNOWN 0xBFFF

/* DRAGITEM.fsControl. */
#define DC_OPEN 0x0001
#define DC_REF 0x0002
#define DC_GROUP 0x0004
#define DC_CONTAINER 0x0008
#define DC_PREPARE 0x0010
#define DC_REMOVEABLEMEDIA 0x0020

/* Conversation flags. */
#define DMFL_TARGETSUCCESSFUL 0x0001
#define DMFL_TARGETFAIL 0x0002
#define DMFL_NATIVERENDER 0x0004
#define DMFL_RENDERRETRY 0x0008
#define DMFL_RENDEROK 0x0010
#define DMFL_RENDERFAIL 0x0020

/* Error codes the drag manager sets (low 16 bits of WinGetLastError), besides the
 * window manager's PMERR_INVALID_PARAMETERS (a pointer, handle or size that is not
 * one of the manager's), PMERR_PARAMETER_OUT_OF_RANGE (an item index or count out of
 * range), PMERR_INVALID_HWND and PMERR_SOURCE_SAME_AS_TARGET (DrgFreeDraginfo while
 * the other side of the same program still holds the record). */
#define PMERR_DRAG_IN_PROGRESS 0x1510 /* DrgDrag while a drag is under way */
#define PMERR_INVALID_RMF 0x1511      /* DrgVerifyRMF on a malformed RMF text */

/* DRAGIMAGE.fl. */
#define DRG_ICON 0x00000001UL
#define DRG_BITMAP 0x00000002UL
#define DRG_POLYGON 0x00000004UL
#define DRG_STRETCH 0x00000008UL
#define DRG_TRANSPARENT 0x00000010UL
#define DRG_CLOSED 0x00000020UL

typedef struct _DRAGITEM {
  HWND hwndItem;
  ULONG ulItemID;
  HSTR hstrType;
  HSTR hstrRMF;
  HSTR hstrContainerName;
  HSTR hstrSourceName;
  HSTR hstrTargetName;
  SHORT cxOffset;
  SHORT cyOffset;
  USHORT fsControl;
  USHORT fsSupportedOps;
} DRAGITEM, *PDRAGITEM;

typedef struct _DRAGINFO {
  ULONG cbDraginfo;
  USHORT cbDragitem;
  USHORT usOperation;
  HWND hwndSource;
  SHORT xDrop;
  SHORT yDrop;
  USHORT cditem;
  USHORT usReserved;
} DRAGINFO, *PDRAGINFO;

typedef struct _DRAGIMAGE {
  USHORT cb;
  USHORT cptl;
  LHANDLE hImage;
  SIZEL sizlStretch;
  ULONG fl;
  SHORT cxOffset;
  SHORT cyOffset;
} DRAGIMAGE, *PDRAGIMAGE;

typedef struct _DRAGTRANSFER {
  ULONG cb;
  HWND hwndClient;
  PDRAGITEM pditem;
  HSTR hstrSelectedRMF;
  HSTR hstrRenderToName;
  ULONG ulTargetInfo;
  USHORT usOperation;
  USHORT fsReply;
} DRAGTRANSFER, *PDRAGTRANSFER;

/* Drag records. DrgAllocDraginfo gives a record with cditem zeroed item slots,
 * cbDraginfo the size of the whole record (header and slots), cbDragitem
 * sizeof(DRAGITEM), held by the calling side; DrgDrag sets hwndSource. Holds are
 * counted: DrgAccessDraginfo adds one, DrgFreeDraginfo releases one and destroys the
 * record with the last. A free that leaves a hold of the same program behind (source
 * and target are one program) still releases its hold but answers FALSE with
 * PMERR_SOURCE_SAME_AS_TARGET. A pointer that is not a live record is refused with
 * PMERR_INVALID_PARAMETERS. DrgDeleteDraginfoStrHandles deletes each distinct
 * non-zero handle of all items once. */
PDRAGINFO DrgAllocDraginfo(ULONG cditem);
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo);
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo);
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem);
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG ulIndex);
ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);

/* The modal drag: follows the pointer, sends DM_DRAGOVER (mp1 the record, with
 * xDrop/yDrop the pointer's screen position; mp2 MPFROM2SHORT(x, y)) to the deepest
 * window under it and DM_DRAGLEAVE to the one it left, and on release of the drag
 * button (vkTerminate VK_ENDDRAG: the first button released) sends DM_DROP to the
 * window whose last answer had DOR_DROP in its low word and returns it; otherwise,
 * and on Esc or WM_QUIT, sends DM_DRAGLEAVE and returns NULLHANDLE. Posted messages
 * are dispatched while it runs. usOperation is DO_DEFAULT, DO_COPY with Ctrl,
 * DO_MOVE with Shift, DO_LINK with both. One drag at a time (PMERR_DRAG_IN_PROGRESS). */
HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, PDRAGIMAGE pdimg, ULONG cdimg, LONG vkTerminate,
             PVOID pRsvd);

/* String handles: a new handle for every call, even for an equal text.
 * DrgQueryStrName copies at most cbBuffer - 1 characters and a NUL and returns the
 * number copied; for a bad handle it leaves an empty text and returns 0. */
HSTR DrgAddStrHandle(PCSZ psz);
BOOL DrgDeleteStrHandle(HSTR hstr);
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer);
ULONG DrgQueryStrNameLen(HSTR hstr);

/* Transfers. Each element of an array has holds: its allocator's, and one for each
 * window that received it as mp1 of DrgSendTransferMsg or DrgPostTransferMsg, other
 * than the window in its hwndClient; a window gains at most one. DrgFreeDragtransfer
 * releases one hold; an element ends with its last hold and the array with its last
 * element. DrgSendTransferMsg passes any other mp1 (an item id) through untouched.
 * DrgPostTransferMsg posts (hwnd, msg, pdxfer, fl) and refuses a pdxfer that is not
 * a live element. */
PDRAGTRANSFER DrgAllocDragtransfer(ULONG cdxfer);
BOOL DrgFreeDragtransfer(PDRAGTRANSFER pdxfer);
MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL DrgPostTransferMsg(HWND hwnd, ULONG msg, PDRAGTRANSFER pdxfer, ULONG fl, ULONG ulRsvd,
                        BOOL fRetry);

/* Rendering mechanism and format: TRUE when the item's hstrRMF text offers the pair;
 * a null pszMech or pszFmt matches any. Texts: "<mech,fmt>" pairs and
 * "(m1,m2)x(f1,f2)" cross products in a comma-separated list, blanks allowed around
 * every token; a malformed text offers nothing (PMERR_INVALID_RMF). */
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt);

#ifdef __cplusplus
}
#endif

#endif /* PM_PMDRAG_H */
