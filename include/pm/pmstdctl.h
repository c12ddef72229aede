/* Messages, styles and records of the standard controls that programs use: the
 * container (WC_CONTAINER) in icon view and the list box (WC_LISTBOX).
 */
#ifndef PM_PMSTDCTL_H
#define PM_PMSTDCTL_H

#include "pm/os2def.h"
#include "pm/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _DRAGINFO;

/* ---- Container ------------------------------------------------------------------ */

/* Styles. */
#define CCS_EXTENDSEL 0x00000001UL
#define CCS_MULTIPLESEL 0x00000002UL
#define CCS_SINGLESEL 0x00000004UL
#define CCS_AUTOPOSITION 0x00000008UL
#define CCS_VERIFYPOINTERS 0x00000010UL
#define CCS_READONLY 0x00000020UL
#define CCS_MINIRECORDCORE 0x00000040UL

/* Messages. */
#define CM_ALLOCRECORD 0x0331
#define CM_ARRANGE 0x0332
#define CM_FREERECORD 0x0336
#define CM_INSERTRECORD 0x0339
#define CM_INVALIDATERECORD 0x033B
#define CM_QUERYCNRINFO 0x033D
#define CM_QUERYRECORD 0x0340
#define CM_QUERYRECORDEMPHASIS 0x0341
#define CM_QUERYRECORDFROMRECT 0x0342
#define CM_QUERYRECORDRECT 0x0343
#define CM_QUERYVIEWPORTRECT 0x0344
#define CM_REMOVERECORD 0x0346
#define CM_SCROLLWINDOW 0x0347
#define CM_SETCNRINFO 0x0349
#define CM_SETRECORDEMPHASIS 0x034A

/* Record order and query flags. */
#define CMA_TOP 0x0001
#define CMA_BOTTOM 0x0002
#define CMA_FIRST 0x0010
#define CMA_LAST 0x0020
#define CMA_END 0x0040
#define CMA_PREV 0x0080
#define CMA_NEXT 0x0100
/* CM_REMOVERECORD, CM_INVALIDATERECORD flags. */
#define CMA_FREE 0x0001
#define CMA_REPOSITION 0x0002
#define CMA_NOREPOSITION 0x0004
#define CMA_TEXTCHANGED 0x0008
#define CMA_ERASE 0x0010
/* CM_QUERYRECORD mp2 high word. */
#define CMA_ITEMORDER 0x0001
#define CMA_WINDOW 0x0002
#define CMA_WORKSPACE 0x0004
#define CMA_ZORDER 0x0008
/* CM_QUERYRECORDRECT: which part. */
#define CMA_ICON 0x0001
#define CMA_TEXT 0x0002
/* CM_QUERYRECORDFROMRECT: CMA_PARTIAL (any overlap) or CMA_COMPLETE (inside),
 * with CMA_ITEMORDER. */
#define CMA_PARTIAL 0x0008
#define CMA_COMPLETE 0x0010
/* CM_SCROLLWINDOW mp1. */
#define CMA_VERTICAL 0x0001
#define CMA_HORIZONTAL 0x0002
/* CM_SETCNRINFO mask. */
#define CMA_CNRTITLE 0x0001
#define CMA_DELTA 0x0002
#define CMA_FLWINDOWATTR 0x0004

/* Record emphasis (MINIRECORDCORE.flRecordAttr). */
#define CRA_SELECTED 0x00000001UL
#define CRA_TARGET 0x00000002UL
#define CRA_CURSORED 0x00000004UL
#define CRA_INUSE 0x00000008UL
#define CRA_FILTERED 0x00000010UL
#define CRA_DROPONABLE 0x00000020UL
#define CRA_RECORDREADONLY 0x00000040UL
#define CRA_SOURCE 0x00004000UL

/* Window attributes (CNRINFO.flWindowAttr). */
#define CV_TEXT 0x00000001UL
#define CV_NAME 0x00000002UL
#define CV_ICON 0x00000004UL
#define CV_DETAIL 0x00000008UL
#define CV_FLOW 0x00000010UL
#define CA_CONTAINERTITLE 0x00000200UL
#define CA_TITLESEPARATOR 0x00000400UL
#define CA_TITLELEFT 0x00000800UL
#define CA_TITLERIGHT 0x00001000UL
#define CA_TITLECENTER 0x00000000UL
#define CA_TITLEREADONLY 0x00080000UL

/* Notification codes (WM_CONTROL mp1 high word). */
#define CN_DRAGAFTER 101
#define CN_DRAGLEAVE 102
#define CN_DRAGOVER 103
#define CN_DROP 104
#define CN_DROPHELP 105
#define CN_ENTER 106
#define CN_INITDRAG 107
#define CN_EMPHASIS 108
#define CN_KILLFOCUS 109
#define CN_SETFOCUS 110

/* The short record header (CCS_MINIRECORDCORE). The caller's extra bytes follow it. */
typedef struct _MINIRECORDCORE {
  ULONG cb;
  ULONG flRecordAttr;
  POINTL ptlIcon;
  struct _MINIRECORDCORE* preccNextRecord;
  PSZ pszIcon;
  HPOINTER hptrIcon;
} MINIRECORDCORE, *PMINIRECORDCORE;

/* Container messages are declared with the long header's pointer type; a container
 * with CCS_MINIRECORDCORE takes and gives PMINIRECORDCORE values in its place. */
typedef struct _RECORDCORE {
  ULONG cb;
  ULONG flRecordAttr;
  POINTL ptlIcon;
  struct _RECORDCORE* preccNextRecord;
  PSZ pszIcon;
  HPOINTER hptrIcon;
  HPOINTER hptrMiniIcon;
  HBITMAP hbmBitmap;
  HBITMAP hbmMiniBitmap;
  PVOID pTreeItemDesc;
  PSZ pszText;
  PSZ pszName;
  PSZ pszTree;
} RECORDCORE, *PRECORDCORE;

typedef struct _RECORDINSERT {
  ULONG cb;
  PRECORDCORE pRecordOrder;
  PRECORDCORE pRecordParent;
  ULONG fInvalidateRecord;
  ULONG zOrder;
  ULONG cRecordsInsert;
} RECORDINSERT, *PRECORDINSERT;

typedef struct _QUERYRECORDRECT {
  ULONG cb;
  PRECORDCORE pRecord;
  ULONG fRightSplitWindow;
  ULONG fsExtent; /* CMA_ICON, CMA_TEXT */
} QUERYRECORDRECT, *PQUERYRECORDRECT;

typedef struct _QUERYRECFROMRECT {
  ULONG cb;
  RECTL rect;
  ULONG fsSearch;
} QUERYRECFROMRECT, *PQUERYRECFROMRECT;

typedef struct _CNRINFO {
  ULONG cb;
  PVOID pSortRecord;
  PVOID pFieldInfoLast;
  PVOID pFieldInfoObject;
  PSZ pszCnrTitle;
  ULONG flWindowAttr;
  POINTL ptlOrigin;
  ULONG cDelta;
  ULONG cRecords;
  SIZEL slBitmapOrIcon;
  SIZEL slTreeBitmapOrIcon;
  HBITMAP hbmExpanded;
  HBITMAP hbmCollapsed;
  HPOINTER hptrExpanded;
  HPOINTER hptrCollapsed;
  LONG cyLineSpacing;
  LONG cxTreeIndent;
  LONG cxTreeLine;
  ULONG cFields;
  LONG xVertSplitbar;
} CNRINFO, *PCNRINFO;

/* Notification records. */
typedef struct _NOTIFYRECORDENTER {
  HWND hwndCnr;
  ULONG fKey;
  PRECORDCORE pRecord;
} NOTIFYRECORDENTER, *PNOTIFYRECORDENTER;

typedef struct _CNRDRAGINIT {
  HWND hwndCnr;
  PRECORDCORE pRecord;
  LONG x;
  LONG y;
  LONG cx;
  LONG cy;
} CNRDRAGINIT, *PCNRDRAGINIT;

typedef struct _CNRDRAGINFO {
  struct _DRAGINFO* pDragInfo;
  PRECORDCORE pRecord;
} CNRDRAGINFO, *PCNRDRAGINFO;

/* ---- List box ------------------------------------------------------------------- */
#define LS_MULTIPLESEL 0x00000001UL
#define LS_OWNERDRAW 0x00000002UL
#define LS_NOADJUSTPOS 0x00000004UL
#define LS_HORZSCROLL 0x00000008UL
#define LS_EXTENDEDSEL 0x00000010UL

#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_QUERYTOPINDEX 0x016D
#define LM_DELETEALL 0x016E

#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)
#define LIT_FIRST (-1)
#define LIT_NONE (-1)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)

#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

/* ---- Static text and buttons (the message box's parts) --------------------------- */
#define SS_TEXT 0x0001
#define DT_LEFT 0x0000
#define DT_CENTER 0x0100
#define DT_WORDBREAK 0x4000

#define BS_PUSHBUTTON 0x0000
#define BS_DEFAULT 0x0400
/* A push button sends WM_COMMAND (id, MPFROM2SHORT(CMDSRC_PUSHBUTTON, fPointer)) to its
 * owner when it is clicked, or when Space or Enter is pressed while it has the focus. */
#define BM_CLICK 0x0120

/* Scroll bar commands (WM_VSCROLL, WM_HSCROLL mp2 high word). */
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_PAGELEFT 3
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

#ifdef __cplusplus
}
#endif

#endif /* PM_PMSTDCTL_H */
