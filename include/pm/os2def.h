/* Basic types and macros of the platform's C interface.
 *
 * This is a 64-bit platform: ULONG, LONG, BOOL and every handle are pointer-sized
 * (unsigned long / long), because programs keep pointers in ULONG fields (item ids,
 * window words). SHORT and USHORT stay 16 bits; they are what the MPFROM2SHORT family
 * packs into the low and high halves of a message parameter's lower 32 bits.
 */
#ifndef PM_OS2DEF_H
#define PM_OS2DEF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long ULONG, *PULONG;
typedef long LONG, *PLONG;
typedef unsigned short USHORT, *PUSHORT;
typedef short SHORT, *PSHORT;
typedef unsigned char UCHAR, *PUCHAR;
typedef unsigned char BYTE, *PBYTE;
typedef char CHAR, *PCHAR;
typedef char* PSZ;
typedef const char* PCSZ;
typedef char* PCH;
typedef void VOID;
typedef void* PVOID;
typedef unsigned long BOOL, *PBOOL;
typedef unsigned long APIRET;
typedef unsigned long ERRORID;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif

typedef unsigned long LHANDLE;
typedef LHANDLE HAB;       /* anchor block */
typedef LHANDLE HMQ;       /* message queue */
typedef LHANDLE HWND, *PHWND;
typedef LHANDLE HPOINTER;  /* pointer or icon */
typedef LHANDLE HMODULE;
typedef LHANDLE HACCEL;
typedef LHANDLE HPS;       /* presentation space (painting) */
typedef LHANDLE HBITMAP;
#define NULLHANDLE ((LHANDLE)0)

typedef void* MPARAM;
typedef void* MRESULT;
typedef MPARAM* PMPARAM;
typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;

typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;

/* Packing and unpacking of message parameters and results. */
#define MPVOID ((MPARAM)0L)
#define MPFROMP(p) ((MPARAM)(void*)(p))
#define MPFROMHWND(hwnd) ((MPARAM)(ULONG)(hwnd))
#define MPFROMCHAR(ch) ((MPARAM)(ULONG)(USHORT)(ch))
#define MPFROMSHORT(s) ((MPARAM)(ULONG)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define MPFROMSH2CH(s, uch1, uch2) \
  ((MPARAM)(((ULONG)(USHORT)(s)) | (((ULONG)(UCHAR)(uch1)) << 16) | (((ULONG)(UCHAR)(uch2)) << 24)))
#define MPFROMLONG(l) ((MPARAM)(ULONG)(l))

#define PVOIDFROMMP(mp) ((void*)(mp))
#define HWNDFROMMP(mp) ((HWND)(ULONG)(mp))
#define CHAR1FROMMP(mp) ((UCHAR)((ULONG)(mp)))
#define CHAR2FROMMP(mp) ((UCHAR)(((ULONG)(mp)) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)(((ULONG)(mp)) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)(((ULONG)(mp)) >> 24))
#define SHORT1FROMMP(mp) ((USHORT)(ULONG)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG)(mp)) >> 16))
#define LONGFROMMP(mp) ((ULONG)(mp))

#define MRFROMP(p) ((MRESULT)(void*)(p))
#define MRFROMSHORT(s) ((MRESULT)(ULONG)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define MRFROMLONG(l) ((MRESULT)(ULONG)(l))
#define PVOIDFROMMR(mr) ((void*)(mr))
#define SHORT1FROMMR(mr) ((USHORT)((ULONG)(mr)))
#define SHORT2FROMMR(mr) ((USHORT)(((ULONG)(mr)) >> 16))
#define LONGFROMMR(mr) ((ULONG)(mr))

#define MAKEULONG(l, h) ((ULONG)(((USHORT)(l)) | (((ULONG)(USHORT)(h)) << 16)))
#define LOUSHORT(l) ((USHORT)((ULONG)(l)))
#define HIUSHORT(l) ((USHORT)(((ULONG)(l)) >> 16))

/* Error ids: severity in the high word, the error code in the low 16 bits. */
#define SEVERITY_NOERROR 0x0000
#define SEVERITY_WARNING 0x0004
#define SEVERITY_ERROR 0x0008
#define SEVERITY_SEVERE 0x000C
#define SEVERITY_UNRECOVERABLE 0x0010
#define MAKEERRORID(sev, error) ((ERRORID)(MAKEULONG((error), (sev))))
#define ERRORIDERROR(errid) (LOUSHORT(errid))
#define ERRORIDSEV(errid) (HIUSHORT(errid))

#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256

#ifdef __cplusplus
}
#endif

#endif /* PM_OS2DEF_H */
