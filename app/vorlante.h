/* vorlante: the types, globals and prototypes that all modules of the program
 * share (vorlante.cpp: start-up, windows, routing, viewer and Msg; dbaccess.cpp:
 * the table database; drag.cpp: the rendering conversation).
 *
 * The program's malloc calls go through the platform's PmAlloc, tagged with the
 * calling function's name, so that a test can make one particular allocation fail
 * ("malloc:dragInit"); see "Allocations" below.
 */
#ifndef VORLANTE_H
#define VORLANTE_H

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pm/pm.h"

/* ---- Allocations -------------------------------------------------------------------
 * malloc(cb) becomes malloc(PMALLOCSIZE(cb, __func__)). A call of the program's
 * finds the overload below, an exact match, which hands the size and the caller's
 * name to PmAlloc; a call that a system header read afterwards makes (std::malloc)
 * finds only the C library's malloc, which takes the plain size through the
 * conversion. The headers that declare malloc are read here first, so no later
 * declaration meets the mapping: the headers of a file may come in any order. */
#include <malloc.h>

struct PMALLOCSIZE {
  PMALLOCSIZE(size_t cbSize, PCSZ pszCaller) : cb(cbSize), pszTag(pszCaller) {}
  operator size_t() const { return cb; }
  size_t cb;
  PCSZ pszTag;
};

inline void* malloc(PMALLOCSIZE size) { return PmAlloc(size.cb, size.pszTag); }

#define malloc(cb) malloc(PMALLOCSIZE((cb), __func__))

/* free(p) gives the block back through PmFree, which counts the program's blocks
 * alive (PmLiveCount("memory")), by the same kind of overload. */
struct PMFREEPTR {
  PMFREEPTR(void* pvBlock) : pv(pvBlock) {}
  operator void*() const { return pv; }
  void* pv;
};

inline void free(PMFREEPTR block) { PmFree(block.pv); }

#define free(pv) free(PMFREEPTR(pv))

/* ---- Table database (dbaccess) ---------------------------------------------------- */

/* A database file being read, through the module's own buffer (dbaccess.cpp). */
typedef struct _DBSTREAM DBSTREAM, *PDBSTREAM;

typedef struct _ENUMSTRUCT {
  HDIR hdir;                   /* directory search over the database files; 0: none */
  PDBSTREAM stream;            /* database file being read; NULL: none */
  CHAR szFileName[CCHMAXPATH]; /* database name of that file (its name up to the first dot) */
} ENUMSTRUCT, *PENUMSTRUCT;

typedef PENUMSTRUCT HENUMTABLES;

HENUMTABLES dbBeginEnumTables(void);
BOOL dbGetNextTable(HENUMTABLES henum, PSZ pszTableName, long cbTableName);
void dbEndEnumTables(HENUMTABLES henum);
BOOL dbRenderToFile(PSZ pszTableName, PSZ pszFileName);

/* The line reader behind them, open to the database tests. dbReadPiece reads the
 * next piece of a line (at most cbLine - 1 bytes, ending after a line feed, CR LF
 * read as LF, NUL-terminated) and returns its length, 0 when nothing could be read;
 * dbStreamEof and dbStreamError then tell the end of the file from a read error.
 * dbSkipDataPieces passes over the pieces that dbReadPiece would read next with the
 * same cbLine and that cannot contain "TABLEKEY=>", writing them to pfOut unless it
 * is NULL (FALSE when that write failed). */
PDBSTREAM dbOpenStream(PCSZ pszName);
long dbReadPiece(PDBSTREAM ps, PCH pchLine, long cbLine);
BOOL dbSkipDataPieces(PDBSTREAM ps, long cbLine, FILE* pfOut);
BOOL dbStreamEof(PDBSTREAM ps);
BOOL dbStreamError(PDBSTREAM ps);
void dbCloseStream(PDBSTREAM ps);
/* How many bytes the reader asks a file for at a time (1 to 256 KB, the default). */
void dbSetReadBlock(size_t cb);
/* The same reader for a plain text file (the viewer's): dbOpenTextStream opens only
 * a regular file, never waiting for a writer (NULL otherwise, or without memory);
 * dbReadTextPiece reads exactly the piece that fgets would into a buffer of cbLine
 * bytes (2 or more), carriage returns kept, and returns its length; 0 where fgets
 * gives NULL: at the end of the file, or when a read failed during the call. */
PDBSTREAM dbOpenTextStream(PCSZ pszName);
long dbReadTextPiece(PDBSTREAM ps, PCH pchLine, long cbLine);
/* The same piece as the line it holds, without its line feed: *ppchText points at
 * it, in the stream's buffer where the piece lies there whole (valid until the next
 * read), else in pchLine. Returns the piece's length, as dbReadTextPiece. */
long dbReadTextLine(PDBSTREAM ps, PCH pchLine, long cbLine, PCH* ppchText);

/* ---- Temporary files (tempfiles) ------------------------------------------------------ */

/* Creates the temporary file pszName (".../TEMP.n") empty, exclusively and without
 * following a link, marked as this run's; FALSE when anything of that name exists
 * or it cannot be created. */
BOOL CreateTempFile(PCSZ pszName);
/* Whether the file is the program's to delete: this run's, or a finished run's. */
BOOL IsDeletableTempFile(PCSZ pszName);
/* Deletes the file if it is the program's to delete; the name is this run's no more. */
void DeleteTempFile(PCSZ pszName);
/* Deletes the files this run made that are still its own, and forgets them. */
void DeleteOwnTempFiles(void);

/* ---- Records and per-frame data ----------------------------------------------------- */

#define RECATTR_DRAGGABLE 0x1
#define RECATTR_OPENABLE 0x2

typedef struct _CNRREC {
  MINIRECORDCORE mrc;
  ULONG flAttr;
  CHAR szTableName[100];
  CHAR szRenderedFileName[CCHMAXPATH];
  HWND hwndDisplay;
} CNRREC, *PCNRREC;

/* Extra bytes of a CNRREC after its record header. */
#define CNRREC_EXTRABYTES (sizeof(CNRREC) - sizeof(MINIRECORDCORE))
/* A 'Drag' record uses none of the fields from szRenderedFileName on (it is never
 * rendered into nor shown in a viewer), so it is allocated without them: only
 * RECATTR_OPENABLE records have szRenderedFileName and hwndDisplay. */
#define CNRREC_DRAGEXTRABYTES (offsetof(CNRREC, szRenderedFileName) - sizeof(MINIRECORDCORE))

typedef struct _INSTANCE {
  PDRAGINFO pSavedDragInfo; /* DRAGINFO of the conversation open on this frame */
  long cDragItems;          /* items of that conversation not yet ended */
  PDRAGTRANSFER pDragXfer;  /* as a drop target: the drop's transfer array */
} INSTANCE, *PINSTANCE;

typedef struct _LBFRAMEDATA {
  HWND hwndCnr;
  PCNRREC pCnrRec;
  /* Every viewer's data is in one list as well, so that the data of a viewer that
   * could not read it at its WM_DESTROY is still given back (FreeLeftInstances). */
  struct _LBFRAMEDATA* pPrev;
  struct _LBFRAMEDATA* pNext;
} LBFRAMEDATA, *PLBFRAMEDATA;

#define UM_DOTHERENDERING (WM_USER + 1)

/* ---- Globals (vorlante.cpp) --------------------------------------------------------- */

extern CHAR szCurrentPath[CCHMAXPATH];
extern HWND hwndDrag;
extern HWND hwndDrop;
extern HPOINTER hptrDragMe;
extern HPOINTER hptrOpenMe;
extern PFNWP pfnwpFrame;
extern PFNWP pfnwpLBFrame;
extern CHAR szDragCnrTitle[];
extern CHAR szDropCnrTitle[];
extern CHAR szDroppedOnCnrTitle[];

/* ---- vorlante.cpp ------------------------------------------------------------------ */

long vorlanteMain(void); /* the program's main: returns the exit code, always 0 */
void GetCurrentPath(void);
BOOL CreateWindows(HAB hab);
HWND CreateWindow(HAB hab, PFRAMECDATA pfcdata, ULONG idWindow, PSZ pszWindow, PSZ pszCnrTitle);
void DestroyWindows(void);
/* The frames' INSTANCEs: KeepInstance lists one that a frame now holds, FreeInstance
 * gives one back, FreeLeftInstances those and the viewers' data that no frame gave
 * back. */
void KeepInstance(PINSTANCE pi);
void FreeInstance(PINSTANCE pi);
void FreeLeftInstances(void);
void DeleteTempFiles(void);
void Msg(PCSZ szFormat, ...) __attribute__((format(printf, 1, 2)));
BOOL InsertRecords(HWND hwndCnr);
MRESULT wpFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void DisplayTable(HWND hwndCnr, PCNRREC pCnrRec);
MRESULT wpLBFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- drag.cpp ------------------------------------------------------------------------ */

MRESULT dragMessage(HWND hwndFrame, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The frame is being destroyed: its side of an open conversation ends at once. */
void dragDestroy(HWND hwndFrame);
void dragInit(HWND hwndFrame, PCNRDRAGINIT pcdi);
MRESULT dragOver(HWND hwndFrame, PCNRDRAGINFO pcdi);
void dragDrop(HWND hwndFrame, PCNRDRAGINFO pcdi);
long CountSelectedRecs(HWND hwndFrame, PCNRREC pCnrRecUnderMouse, PBOOL pfUseSelectedRecs);
void SetSelectedDragItems(HWND hwndFrame, long cRecs, PDRAGINFO pDragInfo, PDRAGIMAGE pDragImage);
void SetOneDragItem(HWND hwndFrame, PCNRREC pCnrRec, PDRAGINFO pDragInfo, PDRAGIMAGE pDragImage,
                    long iOffset);
void RemoveSourceEmphasis(HWND hwndFrame);
MRESULT Render(HWND hwndFrame, PDRAGTRANSFER pDragXfer);
void DoTheRendering(PDRAGTRANSFER pDragXfer);
MRESULT EndConversation(HWND hwndFrame);
void SourceCleanup(HWND hwndFrame);
/* TRUE when the item was handed to its source; FALSE when it ended at once as failed. */
BOOL ProcessDroppedItem(HWND hwndFrame, PDRAGINFO pDragInfo, PDRAGITEM pDragItem,
                        PDRAGTRANSFER pDragXfer);
/* TRUE with a new, empty file named in the buffer; FALSE when no name is free (said
 * once per drop). */
BOOL FindTempFile(PSZ pszTempFileName);
void TargetCleanup(HWND hwndFrame);
MRESULT RenderComplete(HWND hwndFrame, PDRAGTRANSFER pDragXfer, USHORT fsRender);

#endif /* VORLANTE_H */
