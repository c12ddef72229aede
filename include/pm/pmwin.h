/* The window manager's C interface: anchor block and message queue, windows and
 * their procedures, messages, frames, focus and activation, positioning, pointers
 * and accelerators, message boxes, alarms and last-error codes.
 *
 * Coordinates are in pixels with the origin at the lower left corner and y growing
 * upwards: screen coordinates for top-level windows (children of HWND_DESKTOP),
 * parent-relative coordinates for child windows, as WinSetWindowPos takes them.
 */
#ifndef PM_PMWIN_H
#define PM_PMWIN_H

#include "pm/os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Special window handles -------------------------------------------------- */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

/* ---- Messages ------------------------------------------------------------------ */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_UPDATEFRAME 0x0042
/* The desktop's settings changed (resolution, fonts, double-click time): sent to
 * every window, parents first, mp1 and mp2 0; the controls lay themselves out again. */
#define WM_SYSVALUECHANGED 0x002D
#define WM_MOUSEFIRST 0x0070
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_MOUSELAST 0x0079
#define WM_CHAR 0x007A
#define WM_MOUSEWHEEL \
  0x007B /* mp1 as mouse messages, mp2 low word: signed steps, >0 away from the user */
#define WM_BEGINDRAG \
  0x0420 /* mp1 MPFROM2SHORT(x, y) of the press, mp2 low word the button (1 or 2) */
#define WM_ENDDRAG 0x0421
#define WM_DRAGFIRST 0x0310
#define WM_DRAGLAST 0x032F
#define WM_USER 0x1000

/* WM_SYSCOMMAND commands and command sources (WM_COMMAND, WM_SYSCOMMAND mp2 low word). */
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_NEXT 0x8005
#define SC_RESTORE 0x8008
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

/* WM_CHAR: mp1 = MPFROMSH2CH(fs, cRepeat, scancode), mp2 = MPFROM2SHORT(chr, vkey). */
#define KC_NONE 0x0000
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080

/* Virtual keys. */
#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F10 0x29
#define VK_ENDDRAG 0x38 /* the button that started the drag, released */

/* Mouse messages: mp1 = MPFROM2SHORT(x, y) in window coordinates,
 * mp2 = MPFROM2SHORT(hit-test result, KC_* flags of the keyboard state). */

/* ---- Window styles, classes, frames ------------------------------------------- */
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_SYNCPAINT 0x02000000UL

/* Public window classes. Class names passed to WinCreateWindow are either a
 * registered class name or one of these atoms cast to PSZ. */
#define WC_FRAME ((PSZ)0xFFFF0001UL)
#define WC_BUTTON ((PSZ)0xFFFF0003UL)
#define WC_STATIC ((PSZ)0xFFFF0005UL)
#define WC_LISTBOX ((PSZ)0xFFFF0007UL)
#define WC_SCROLLBAR ((PSZ)0xFFFF0008UL)
#define WC_TITLEBAR ((PSZ)0xFFFF0009UL)
#define WC_CONTAINER ((PSZ)0xFFFF0025UL)

/* Frame creation flags (FRAMECDATA.flCreateFlags). */
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL

/* Frame styles. */
#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_NOMOVEWITHOWNER 0x00000020UL
#define FS_SYSMODAL 0x00000040UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SIZEBORDER 0x00000800UL

/* Frame control ids. */
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

typedef struct _FRAMECDATA {
  USHORT cb;
  ULONG flCreateFlags;
  HMODULE hmodResources;
  USHORT idResources;
} FRAMECDATA, *PFRAMECDATA;

/* WM_CREATE: mp1 the creation data (pCtlData), mp2 a PCREATESTRUCT. A procedure
 * that answers TRUE refuses the creation and WinCreateWindow returns NULLHANDLE. */
typedef struct _CREATESTRUCT {
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PSZ pszText;
  PSZ pszClass;
  HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

/* ---- Positioning ---------------------------------------------------------------- */
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
} SWP, *PSWP;

/* ---- Window words and relations -------------------------------------------------- */
#define QWL_USER 0
#define QWL_STYLE (-2)
#define QWS_ID (-1)
#define QWP_PFNWP (-3)

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

/* ---- System values ------------------------------------------------------------- */
#define SV_CXDBLCLK 5
#define SV_CYDBLCLK 6
#define SV_DBLCLKTIME 9
#define SV_CXDRAG 14 /* pointer travel that starts a drag */
#define SV_CYDRAG 15
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXICON 38
#define SV_CYICON 39

/* ---- Alarms, message boxes ----------------------------------------------------- */
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ERROR 0xFFFF

/* ---- Accelerators ---------------------------------------------------------------- */
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020

typedef struct _ACCEL {
  USHORT fs;
  USHORT key;
  USHORT cmd;
} ACCEL, *PACCEL;

typedef struct _ACCELTABLE {
  USHORT cAccel;
  USHORT codepage;
  ACCEL aaccel[1];
} ACCELTABLE, *PACCELTABLE;

/* ---- Messages in the queue ------------------------------------------------------ */
typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000

/* ---- Error codes (low 16 bits of WinGetLastError) --------------------------------- */
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HMQ 0x1002
#define PMERR_PARAMETER_OUT_OF_RANGE 0x1003
#define PMERR_INVALID_FLAG 0x1019
#define PMERR_NOT_IN_A_PM_SESSION 0x1051
#define PMERR_INVALID_PARAMETERS 0x1208
#define PMERR_INSUFFICIENT_MEMORY 0x1209
#define PMERR_RESOURCE_NOT_FOUND 0x100A
#define PMERR_NO_MSG_QUEUE 0x1036
#define PMERR_WINDOW_NOT_LOCKED 0x1018
#define PMERR_SOURCE_SAME_AS_TARGET 0x1502
#define PMERR_INVALID_HAB 0x1034
#define PMERR_MSG_QUEUE_ALREADY_EXISTS 0x100F

/* ---- Anchor block and queue ---------------------------------------------------- */
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
ERRORID WinGetLastError(HAB hab);
HAB WinQueryAnchorBlock(HWND hwnd);
/* TRUE once the connection to the display broke. The platform then said so on
 * standard error and posted WM_QUIT, and every loop ends at once: the program tears
 * down as after its last window closed. It stays TRUE after WinTerminate, until the
 * next WinInitialize. */
BOOL PmDisplayLost(void);
/* TRUE when the session is ending from outside the program (its display went away,
 * or SIGTERM, SIGINT or SIGHUP asked the program to end):
 * long work that calls no window manager function (writing a large file) should
 * stop, as the session's loops do. Cheap enough to call for every line written; it
 * looks at the display itself only now and then. */
BOOL PmSessionEnding(void);

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
/* TRUE while the thread handles a sent message (not one from its queue). */
BOOL WinInSendMsg(HAB hab);
/* When the pointer or key input being handled happened (the last input, between
 * inputs), in milliseconds of the input clock: a control compares two of them to
 * time a gesture such as typing the start of a label. */
ULONG WinQueryMsgTime(HAB hab);

/* ---- Classes and windows -----------------------------------------------------------
 * Every window has max(cbWindowData, sizeof(PVOID)) bytes of window words, zero-filled
 * at creation; QWL_USER is the first pointer-sized word (offset 0). WinSetWindowPtr /
 * WinSetWindowULong take byte offsets; QWL_STYLE, QWS_ID and QWP_PFNWP reach the
 * style, id and procedure. */
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinIsWindow(HAB hab, HWND hwnd);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
/* A disabled window (WS_DISABLED) and its descendants get no pointer or keyboard
 * input; WM_ENABLE (mp1 TRUE/FALSE) tells the window of a change. */
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);

BOOL WinSetWindowPtr(HWND hwnd, LONG lb, PVOID pp);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);

/* ---- Focus, activation, capture ---------------------------------------------------- */
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND WinQueryCapture(HWND hwndDesktop);
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);

/* ---- Painting ------------------------------------------------------------------- */
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);

/* ---- System values, pointers, accelerators, sound, message boxes ---------------------- */
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
BOOL WinDestroyPointer(HPOINTER hptr);
HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
BOOL WinDestroyAccelTable(HACCEL haccel);
/* The frame's accelerator table (hwndFrame NULLHANDLE: none for the queue). The frame
 * owns a table it loaded itself (FCF_ACCELTABLE); one set here stays the caller's. */
BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

#ifdef __cplusplus
}
#endif

#endif /* PM_PMWIN_H */
