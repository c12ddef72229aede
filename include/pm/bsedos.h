/* The control program's C interface over POSIX: directory search, the current
 * directory, path information, deletion and the beep.
 *
 * Paths use '/', there are no drive letters: the one disk is number 3, and
 * DosQueryCurrentDir gives the current directory without its leading '/' ("" for
 * the root). File name patterns take '?' and '*' (matched by fnmatch) and are
 * matched with regard to case; a pattern may carry a directory part
 * ("/dir/TEMP.*"), the names found are bare. A search returns names in byte order.
 * FILE_NORMAL searches find regular files only (symbolic links count as what they
 * point to; no directories, FIFOs, sockets, devices or names beginning with a dot);
 * FILE_DIRECTORY adds directories, FILE_HIDDEN dot names. HDIR_SYSTEM is one shared
 * handle: a new search on it ends the one open on it. A search that finds nothing
 * returns ERROR_NO_MORE_FILES and leaves no handle open.
 *
 * DosQueryPathInfo answers NO_ERROR for any kind of file of that name,
 * ERROR_FILE_NOT_FOUND when the name is missing from an existing directory,
 * ERROR_PATH_NOT_FOUND when its directory is missing. DosDelete removes regular
 * files only (ERROR_ACCESS_DENIED for anything else). DosBeep reports
 * "beep FREQ MS" to the event hook and sounds the back end's bell; it does not wait.
 *
 * Every call can be made to fail from a test with PmFaultSet("DosFindNext", ...).
 */
#ifndef PM_BSEDOS_H
#define PM_BSEDOS_H

#include "pm/os2def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ULONG HDIR, *PHDIR;

#define HDIR_SYSTEM 1
#define HDIR_CREATE ((HDIR)-1)

/* Return codes. */
#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DRIVE 15
#define ERROR_NO_MORE_FILES 18
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_LEVEL 124
#define ERROR_INVALID_FREQUENCY 395
#define ERROR_FILENAME_EXCED_RANGE 206

/* File attributes. */
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

/* Information levels. */
#define FIL_STANDARD 1

typedef struct _FDATE {
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7;
} FDATE, *PFDATE;

typedef struct _FTIME {
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
} FTIME, *PFTIME;

typedef struct _FILEFINDBUF3 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  UCHAR cchName;
  CHAR achName[CCHMAXPATHCOMP];
} FILEFINDBUF3, *PFILEFINDBUF3;

typedef struct _FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
} FILESTATUS3, *PFILESTATUS3;

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET DosFindClose(HDIR hDir);
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET DosDelete(PCSZ pszFile);
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);
APIRET DosBeep(ULONG frequency, ULONG duration);

#ifdef __cplusplus
}
#endif

#endif /* PM_BSEDOS_H */
