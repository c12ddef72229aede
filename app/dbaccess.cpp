/* dbaccess: the table database.
 *
 * A database file is a regular text file "dbase_?.db" of the current directory
 * whose name holds no colon and no further dot (which would make the qualified
 * names of its tables lead to another file). A line that contains "TABLEKEY=>" anywhere is a key
 * line; its name part is the text from the line's eleventh character on, without
 * the line end. A key line whose name part
 * contains "end_of_database" ends the file; every other key line begins a table,
 * whose lines are the data lines up to the next key line. A table is known by its
 * qualified name: the file's name up to its first dot, a colon, the table's name.
 *
 * dbBeginEnumTables / dbGetNextTable / dbEndEnumTables list every table of every
 * database file; dbRenderToFile writes the lines of one table into a file.
 *
 * All reading goes through dbReadPiece, the module's one line reader: it reads a
 * piece of at most cbLine - 1 bytes that ends after a line feed, turns a carriage
 * return in front of a line feed into the line end, and keeps every other byte,
 * NUL included, so lines are handled by length, never as C strings. It reads the
 * file in large blocks into a buffer of its own and finds line ends with memchr.
 * Between key lines, dbSkipDataPieces passes over the data without cutting it into
 * pieces: it finds the next "TABLEKEY=>" in the buffer and works out the piece that
 * holds it from the line start in front of it, so the pieces in between, which
 * cannot hold a key, are never made. The readers behave as if every piece had been
 * read: the end of the file is only reached when a piece runs into it, exactly as
 * for a stdio stream read byte by byte. Files are opened through dbOpenStream /
 * dbOpenWrite, which never block on a FIFO and never read from a device.
 *
 * The same streams read the viewer's text files (dbOpenTextStream,
 * dbReadTextPiece): there the pieces are exactly those of fgets, every byte kept.
 *
 * The enumeration notes where it saw each table's key line. A rendering of a file
 * that is provably the one listed (same device, inode, size and modification
 * time, and the key line read again at that place) starts there instead of at the
 * file's first line; in every other case it searches the file from its start.
 *
 * For tests, the stream operations can be made to fail through the platform's
 * fault injection: "dbaccess:fopen" (either open), "dbaccess:fgets" (one piece
 * read, a read error) and "dbaccess:fwrite" (one line written). While anything is
 * armed the readers read every piece and write line by line, so that the Nth call
 * means the same as for a reader without shortcuts.
 */
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorlante.h"

#define TABLE_KEY "TABLEKEY=>"
#define CCH_TABLE_KEY 10
#define END_OF_DATABASE "end_of_database"
#define CCH_END_OF_DATABASE 15
#define DB_FILE_PATTERN "dbase_?.db"

/* ---- Streams ------------------------------------------------------------------------ */

#define DB_BUFFER (256 * 1024)

/* Bytes the reader asks the file for at a time; tests make it small, so that
 * everything crosses block boundaries. */
static size_t cbDbBlock = DB_BUFFER;

void dbSetReadBlock(size_t cb) { cbDbBlock = cb < 1 ? 1 : cb > DB_BUFFER ? DB_BUFFER : cb; }

struct _DBSTREAM {
  int fd;
  size_t iPos;      /* next byte of achBuf to be read */
  size_t iEnd;      /* end of the bytes in achBuf */
  off_t offBuf;     /* file offset of achBuf[0] */
  BOOL fEof;        /* a read has run into the end of the file; stays set */
  BOOL fError;      /* a read has failed; stays set */
  BOOL fDrained;    /* the file gave no more bytes */
  BOOL fFailed;     /* the file's last read failed */
  size_t iKeyPiece; /* 1 + the place in achBuf of a piece known to hold the key; 0: none */
  struct stat st;   /* the file as it was opened */
  CHAR achBuf[DB_BUFFER];
};

/* Opens a file for reading without waiting for a writer: a stream when the name is
 * a regular file, or a directory with fDirectory (which then fails at its first
 * read); NULL for anything else (a FIFO, a device), and without memory. */
static PDBSTREAM dbOpenFile(PCSZ pszName, BOOL fDirectory) {
  PDBSTREAM ps;
  int fd;

  fd = open(pszName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NULL;
  ps = (PDBSTREAM)malloc(sizeof(DBSTREAM));
  if (!ps) {
    close(fd);
    return NULL;
  }
  memset(ps, 0, offsetof(DBSTREAM, achBuf));
  ps->fd = fd;
  if (fstat(fd, &ps->st) != 0 ||
      !(S_ISREG(ps->st.st_mode) || (fDirectory && S_ISDIR(ps->st.st_mode))) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    dbCloseStream(ps);
    return NULL;
  }
  return ps;
}

/* A database file: a directory named like one is opened and fails at its first
 * read, as a stdio stream on it would. */
PDBSTREAM dbOpenStream(PCSZ pszName) {
  if (PmFaultCheck("dbaccess:fopen", NULL)) return NULL;
  return dbOpenFile(pszName, TRUE);
}

PDBSTREAM dbOpenTextStream(PCSZ pszName) { return dbOpenFile(pszName, FALSE); }

void dbCloseStream(PDBSTREAM ps) {
  if (!ps) return;
  close(ps->fd);
  free(ps);
}

BOOL dbStreamEof(PDBSTREAM ps) { return ps->fEof; }

BOOL dbStreamError(PDBSTREAM ps) { return ps->fError; }

/* Moves the unread bytes to the front of the buffer and reads more behind them.
 * FALSE when nothing more came: the file is drained or its read failed. */
static BOOL dbFill(PDBSTREAM ps) {
  size_t cbKept = ps->iEnd - ps->iPos;
  ssize_t cbRead;

  if (ps->fDrained || ps->fFailed) return FALSE;
  memmove(ps->achBuf, ps->achBuf + ps->iPos, cbKept);
  ps->offBuf += (off_t)ps->iPos;
  ps->iPos = 0;
  ps->iKeyPiece = 0;
  ps->iEnd = cbKept;
  do {
    cbRead = read(ps->fd, ps->achBuf + cbKept, cbDbBlock - cbKept);
  } while (cbRead < 0 && errno == EINTR);
  if (cbRead < 0) {
    ps->fFailed = TRUE;
    return FALSE;
  }
  if (cbRead == 0) {
    ps->fDrained = TRUE;
    return FALSE;
  }
  ps->iEnd += (size_t)cbRead;
  return TRUE;
}

/* Makes sure one unread byte is buffered. FALSE when there is none: the read has
 * then run into the end of the file (fEof) or failed (fError), as a stdio read of
 * one byte would. */
static BOOL dbNeed(PDBSTREAM ps) {
  if (ps->iPos < ps->iEnd) return TRUE;
  if (ps->fEof) return FALSE;
  if (dbFill(ps)) return TRUE;
  if (ps->fFailed)
    ps->fError = TRUE;
  else
    ps->fEof = TRUE;
  return FALSE;
}

/* Copies the next bytes of the file into pchLine, at most cchMax of them, stopping
 * after a line feed. Returns how many; *ppchLf tells whether the last one is a line
 * feed (not NULL). */
static size_t dbCopyPiece(PDBSTREAM ps, PCH pchLine, size_t cchMax, const CHAR** ppchLf) {
  size_t cch = 0, cb;
  const CHAR* pch;
  const CHAR* pchLf = NULL;

  while (!pchLf && cch < cchMax && dbNeed(ps)) {
    pch = ps->achBuf + ps->iPos;
    cb = ps->iEnd - ps->iPos;
    if (cb > cchMax - cch) cb = cchMax - cch;
    pchLf = (const CHAR*)memchr(pch, '\n', cb);
    if (pchLf) cb = (size_t)(pchLf - pch) + 1;
    memcpy(pchLine + cch, pch, cb);
    cch += cb;
    ps->iPos += cb;
  }
  *ppchLf = pchLf;
  return cch;
}

/* Reads the next piece of a line into pchLine: at most cbLine - 1 bytes, stopping
 * after a line feed, which stays in the piece; a carriage return directly in front
 * of a line feed is dropped (also when the return is the piece's last byte: its
 * line feed is then read with it). The piece is NUL-terminated. Returns its length,
 * or 0 when nothing could be read: dbStreamEof then tells the end of the file from
 * a read error. The file reaches its end only when a read runs into it, so a last
 * line without a line feed puts it there, a last line with one does not. */
long dbReadPiece(PDBSTREAM ps, PCH pchLine, long cbLine) {
  size_t cchMax, cch;
  const CHAR* pchLf;

  if (cbLine < 1) return 0;
  pchLine[0] = '\0';
  if (cbLine < 2 || PmFaultCheck("dbaccess:fgets", NULL)) return 0;
  cchMax = (size_t)cbLine - 1;

  cch = dbCopyPiece(ps, pchLine, cchMax, &pchLf);
  if (pchLf) {
    if (cch >= 2 && pchLine[cch - 2] == '\r') {
      pchLine[cch - 2] = '\n';
      cch--;
    }
  } else if (cch == cchMax && pchLine[cch - 1] == '\r' && dbNeed(ps) &&
             ps->achBuf[ps->iPos] == '\n') {
    pchLine[cch - 1] = '\n';
    ps->iPos++;
  }

  pchLine[cch] = '\0';
  if (ps->fError) return 0;
  return (long)cch;
}

/* The piece of a text file that fgets would read: the bytes as they are, carriage
 * returns included. NUL-terminated; its length, 0 at the end of the file and when a
 * read failed, with or without bytes read before. */
long dbReadTextPiece(PDBSTREAM ps, PCH pchLine, long cbLine) {
  size_t cch;
  const CHAR* pchLf;

  if (cbLine < 1) return 0;
  pchLine[0] = '\0';
  if (cbLine < 2) return 0;
  cch = dbCopyPiece(ps, pchLine, (size_t)cbLine - 1, &pchLf);
  pchLine[cch] = '\0';
  if (ps->fError) return 0;
  return (long)cch;
}

/* The same piece as dbReadTextPiece, handed over as the line it holds: *ppchText is
 * the piece NUL-terminated with its line feed (if any) left out. A piece that ends
 * with a line feed inside the buffer is handed over where it lies, its line feed
 * overwritten (the byte has been read); any other is copied into pchLine as
 * dbReadTextPiece would. Returns the piece's length, line feed counted; 0 at the end
 * of the file and when a read failed. */
long dbReadTextLine(PDBSTREAM ps, PCH pchLine, long cbLine, PCH* ppchText) {
  CHAR* pch;
  CHAR* pchLf;
  size_t cb;
  long cch;

  *ppchText = pchLine;
  if (cbLine >= 2 && ps->iPos < ps->iEnd && !ps->fError) {
    pch = ps->achBuf + ps->iPos;
    cb = ps->iEnd - ps->iPos;
    if (cb > (size_t)cbLine - 1) cb = (size_t)cbLine - 1;
    pchLf = (CHAR*)memchr(pch, '\n', cb);
    if (pchLf) {
      *pchLf = '\0';
      cb = (size_t)(pchLf - pch) + 1;
      ps->iPos += cb;
      *ppchText = pch;
      return (long)cb;
    }
  }
  cch = dbReadTextPiece(ps, pchLine, cbLine);
  if (cch > 0 && pchLine[cch - 1] == '\n') pchLine[cch - 1] = '\0';
  return cch;
}

/* The first cchText bytes pszText in [pch, pchEnd), or NULL. Looks for its byte at
 * iRare, which text rarely holds, and goes over to memmem when it turns out to be
 * common. Always inlined, so that the comparison is made for the text's known
 * length rather than by a call. */
static inline __attribute__((always_inline)) const CHAR* dbFind(const CHAR* pch, const CHAR* pchEnd,
                                                                PCSZ pszText, size_t cchText,
                                                                size_t iRare) {
  const CHAR* pchRare;
  const CHAR* pchLast; /* one past the last place the rare byte of a whole match can be */
  int cMisses = 0;

  if (pchEnd - pch < (ptrdiff_t)cchText) return NULL;
  pchRare = pch + iRare;
  pchLast = pchEnd - (cchText - 1 - iRare);
  while (cMisses < 16) {
    pchRare = (const CHAR*)memchr(pchRare, pszText[iRare], (size_t)(pchLast - pchRare));
    if (!pchRare) return NULL;
    if (memcmp(pchRare - iRare, pszText, cchText) == 0) return pchRare - iRare;
    pchRare++;
    cMisses++;
  }
  pch = pchRare - iRare;
  return (const CHAR*)memmem(pch, (size_t)(pchEnd - pch), pszText, cchText);
}

/* The first "TABLEKEY=>" in [pch, pchEnd), or NULL (found by its '>'). */
static const CHAR* dbFindKey(const CHAR* pch, const CHAR* pchEnd) {
  return dbFind(pch, pchEnd, TABLE_KEY, CCH_TABLE_KEY, CCH_TABLE_KEY - 1);
}

/* The first "end_of_database" in [pch, pchEnd), or NULL (found by its first '_'). */
static const CHAR* dbFindEnd(const CHAR* pch, const CHAR* pchEnd) {
  return dbFind(pch, pchEnd, END_OF_DATABASE, CCH_END_OF_DATABASE, 3);
}

/* Writes cb bytes that the reader passed over as whole pieces, each carriage return
 * in front of a line feed left out, as the pieces would hold them. */
static BOOL dbWriteData(FILE* pfOut, const CHAR* pch, size_t cb) {
  const CHAR* pchEnd = pch + cb;
  const CHAR* pchCr;
  const CHAR* pchStop;

  while (pch < pchEnd) {
    pchCr = (const CHAR*)memchr(pch, '\r', (size_t)(pchEnd - pch));
    while (pchCr && (pchCr + 1 >= pchEnd || pchCr[1] != '\n'))
      pchCr = pchCr + 1 < pchEnd
                  ? (const CHAR*)memchr(pchCr + 1, '\r', (size_t)(pchEnd - pchCr - 1))
                  : NULL;
    pchStop = pchCr ? pchCr : pchEnd;
    if (fwrite(pch, 1, (size_t)(pchStop - pch), pfOut) != (size_t)(pchStop - pch)) return FALSE;
    pch = pchCr ? pchCr + 1 : pchEnd;
  }
  return TRUE;
}

BOOL dbSkipDataPieces(PDBSTREAM ps, long cbLine, FILE* pfOut) {
  size_t cchPiece;
  const CHAR *pchStart, *pchEnd, *pchFrom, *pchKey, *pchLf, *pchBase;

  if (cbLine < 2 || ps->fEof || ps->fError) return TRUE;
  cchPiece = (size_t)cbLine - 1;

  for (;;) {
    pchStart = ps->achBuf + ps->iPos;
    pchEnd = ps->achBuf + ps->iEnd;

    /* The position is a piece start, and so is every line start after it; within a
     * line, pieces follow every cchPiece bytes. A key counts only inside one piece. */
    for (pchFrom = pchStart; (pchKey = dbFindKey(pchFrom, pchEnd)); pchFrom = pchKey + 1) {
      pchLf = (const CHAR*)memrchr(pchStart, '\n', (size_t)(pchKey - pchStart));
      pchBase = pchLf ? pchLf + 1 : pchStart;
      pchBase += (size_t)(pchKey - pchBase) / cchPiece * cchPiece;
      if ((size_t)(pchKey - pchBase) + CCH_TABLE_KEY <= cchPiece) {
        ps->iPos = (size_t)(pchBase - ps->achBuf);
        ps->iKeyPiece = ps->iPos + 1;
        return !pfOut || dbWriteData(pfOut, pchStart, (size_t)(pchBase - pchStart));
      }
    }

    /* No key: pass over the whole pieces that end before the last byte buffered (a
     * piece's last carriage return needs the byte after it). */
    pchLf = (const CHAR*)memrchr(pchStart, '\n', (size_t)(pchEnd - pchStart));
    pchBase = pchLf ? pchLf + 1 : pchStart;
    if (pchEnd > pchBase) pchBase += (size_t)(pchEnd - pchBase - 1) / cchPiece * cchPiece;
    ps->iPos = (size_t)(pchBase - ps->achBuf);
    if (pfOut && !dbWriteData(pfOut, pchStart, (size_t)(pchBase - pchStart))) return FALSE;

    /* What is left is part of one piece; one too long to keep is left to
     * dbReadPiece, which streams it. A rendering whose program is ending from
     * outside goes back to its line loop, which stops it. */
    if (ps->iEnd - ps->iPos > cbDbBlock / 2 || (pfOut && PmSessionEnding()) || !dbFill(ps))
      return TRUE;
  }
}

/* Opens the output file, which the target created empty, and empties it. Nothing
 * is created and no link is followed: only a regular file is written, and one with
 * other names only when it is an empty file of this user (the platform names the
 * file of a target in another program so), so a name that was swapped for a
 * symbolic link, a FIFO, a device or a hard link to a file with contents after the
 * target made it is refused, and the rendering fails as when the file cannot be
 * opened. A file that is empty already is not truncated: on ext4 a truncation to 0
 * makes the close start writing the file out, and deleting it at the end of the run
 * then waits for the disk (a drop of 1,000 tables: a second). */
static FILE* dbOpenWrite(PCSZ pszName) {
  struct stat st;
  int fd;
  FILE* stream;

  if (PmFaultCheck("dbaccess:fopen", NULL)) return NULL;
  fd = open(pszName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return NULL;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_nlink != 1 && (st.st_size != 0 || st.st_uid != geteuid())) ||
      (st.st_size != 0 && ftruncate(fd, 0) != 0) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return NULL;
  }
  stream = fdopen(fd, "w");
  if (!stream) close(fd);
  return stream;
}

/* Writes cch bytes; FALSE when they could not all be written. */
static BOOL dbWriteLine(FILE* stream, const CHAR* pchLine, long cch) {
  if (PmFaultCheck("dbaccess:fwrite", NULL)) return FALSE;
  return fwrite(pchLine, 1, (size_t)cch, stream) == (size_t)cch;
}

/* Whether the cch bytes at pch contain the NUL-terminated text pszText. */
static BOOL dbHasKey(const CHAR* pch, long cch) { return dbFindKey(pch, pch + cch) != NULL; }

static BOOL dbHasEnd(const CHAR* pch, long cch) { return dbFindEnd(pch, pch + cch) != NULL; }

/* ---- Where the enumeration saw the key lines ---------------------------------------- */

/* For each database file listed, the key lines that a rendering could stop at, in
 * the pieces a rendering reads (260-byte buffer): every key line that names a table,
 * in file order, and the first key line that holds "end_of_database", where a
 * rendering gives up. The first rendering of the file builds a hash table over the
 * names, keeping the first key line of each. The file's identity at listing time
 * proves later that the offsets still hold. A new enumeration forgets everything. */
typedef struct _DBKEYLINE {
  off_t off;            /* file offset of the key line's piece */
  unsigned long ulHash; /* hash of the name it gives a rendering */
} DBKEYLINE, *PDBKEYLINE;

typedef struct _DBSLOT {
  ULONG iLine; /* index into pLines + 1; 0: free */
  ULONG ulTag; /* the upper half of the name's hash */
} DBSLOT, *PDBSLOT;

typedef struct _DBINDEX {
  struct _DBINDEX* pNext;
  CHAR szDbFile[CCHMAXPATH]; /* the file's name */
  struct stat st;            /* the file as listed */
  BOOL fUsable;              /* every piece was read as a rendering reads it */
  BOOL fStopped;             /* a key line with "end_of_database" was seen (at offStop) */
  off_t offStop;
  ULONG cLines, cAlloc;
  PDBKEYLINE pLines;
  ULONG cSlots; /* a power of 2; 0 until the first rendering */
  PDBSLOT pSlots;
} DBINDEX, *PDBINDEX;

static PDBINDEX pIndexes;

/* The key lines of a large index live in a mapping of their own, which grows by
 * remapping its pages (nothing is copied) and asks for huge pages, so that noting
 * a million key lines costs a few page faults; a small index is an ordinary block.
 * Sizes are powers of two, so a mapped one is always whole pages. */
#define DB_MAP_LINES (1024 * 1024)

static BOOL dbGrowLines(PDBINDEX pIndex) {
  ULONG cAlloc = pIndex->cAlloc ? 2 * pIndex->cAlloc : 64;
  size_t cbOld = sizeof(DBKEYLINE) * pIndex->cAlloc;
  size_t cbNew = sizeof(DBKEYLINE) * cAlloc;
  void* pv;

  if (cAlloc <= pIndex->cAlloc) return FALSE;
  if (cbNew < DB_MAP_LINES) {
    pv = realloc(pIndex->pLines, cbNew);
  } else if (cbOld >= DB_MAP_LINES) {
    pv = mremap(pIndex->pLines, cbOld, cbNew, MREMAP_MAYMOVE);
    if (pv == MAP_FAILED) pv = NULL;
  } else {
    pv = mmap(NULL, cbNew, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pv == MAP_FAILED) {
      pv = NULL;
    } else {
#ifdef MADV_HUGEPAGE
      madvise(pv, cbNew, MADV_HUGEPAGE); /* only advice */
#endif
      memcpy(pv, pIndex->pLines, cbOld);
      free(pIndex->pLines);
    }
  }
  if (!pv) return FALSE;
  pIndex->pLines = (PDBKEYLINE)pv;
  pIndex->cAlloc = cAlloc;
  return TRUE;
}

static void dbFreeLines(PDBINDEX pIndex) {
  if (sizeof(DBKEYLINE) * pIndex->cAlloc >= DB_MAP_LINES)
    munmap(pIndex->pLines, sizeof(DBKEYLINE) * pIndex->cAlloc);
  else
    free(pIndex->pLines);
}

static void dbForgetIndexes(void) {
  PDBINDEX pIndex;

  while ((pIndex = pIndexes)) {
    pIndexes = pIndex->pNext;
    dbFreeLines(pIndex);
    free(pIndex->pSlots);
    free(pIndex);
  }
}

#define DB_HASH_BASIS 14695981039346656037UL
#define DB_HASH_PRIME 1099511628211UL

static unsigned long dbHashName(const CHAR* pch, size_t cch) {
  unsigned long ulHash = DB_HASH_BASIS;

  while (cch--) ulHash = (ulHash ^ (unsigned char)*pch++) * DB_HASH_PRIME;
  return ulHash;
}

/* The name that the key line of cchLine bytes at pchLine gives a rendering: its
 * name part up to the line end or a NUL byte. */
static size_t dbRenderName(const CHAR* pchLine, long cchLine) {
  size_t cchName = (size_t)cchLine - CCH_TABLE_KEY;

  if (cchName > 0 && pchLine[CCH_TABLE_KEY + cchName - 1] == '\n') cchName--;
  return strnlen(pchLine + CCH_TABLE_KEY, cchName);
}

/* The slot of ulHash: the one that holds it, or the free one where it belongs. */
static PDBSLOT dbIndexSlot(PDBINDEX pIndex, unsigned long ulHash) {
  ULONG iSlot = (ULONG)ulHash & (pIndex->cSlots - 1);
  ULONG ulTag = (ULONG)(ulHash >> 32);
  PDBSLOT pSlot;

  for (;; iSlot = (iSlot + 1) & (pIndex->cSlots - 1)) {
    pSlot = &pIndex->pSlots[iSlot];
    if (!pSlot->iLine ||
        (pSlot->ulTag == ulTag && pIndex->pLines[pSlot->iLine - 1].ulHash == ulHash))
      return pSlot;
  }
}

/* Builds the hash table over the names, the first key line of each name winning;
 * FALSE without memory. */
static BOOL dbIndexBuild(PDBINDEX pIndex) {
  PDBSLOT pSlot;
  ULONG cSlots = 64, i;

  while (cSlots < 2 * pIndex->cLines) cSlots *= 2;
  pIndex->pSlots = (PDBSLOT)calloc(cSlots, sizeof(DBSLOT));
  if (!pIndex->pSlots) return FALSE;
  pIndex->cSlots = cSlots;
  for (i = 0; i < pIndex->cLines; i++) {
    pSlot = dbIndexSlot(pIndex, pIndex->pLines[i].ulHash);
    if (pSlot->iLine) continue;
    pSlot->iLine = i + 1;
    pSlot->ulTag = (ULONG)(pIndex->pLines[i].ulHash >> 32);
  }
  return TRUE;
}

/* Starts the index of a database file just opened; NULL without memory. */
static PDBINDEX dbIndexStart(PCSZ pszDbFile, PDBSTREAM ps) {
  PDBINDEX pIndex;

  if (strlen(pszDbFile) >= CCHMAXPATH || !S_ISREG(ps->st.st_mode)) return NULL;
  pIndex = (PDBINDEX)calloc(1, sizeof(DBINDEX));
  if (!pIndex) return NULL;
  strcpy(pIndex->szDbFile, pszDbFile);
  pIndex->st = ps->st;
  pIndex->fUsable = TRUE;
  pIndex->pNext = pIndexes;
  pIndexes = pIndex;
  return pIndex;
}

/* The hash of the name that a key line whose name part (after the key) is the
 * cchName bytes at pchName, without its line end, gives a rendering: dbHashName
 * over its bytes up to a NUL, found in the same pass. *pcchText: their number. */
static unsigned long dbHashRenderName(const CHAR* pchName, size_t cchName, size_t* pcchText) {
  unsigned long ulHash = DB_HASH_BASIS;
  const CHAR* pch = pchName;
  const CHAR* pchEnd = pchName + cchName;

  for (; pch < pchEnd && *pch; pch++) ulHash = (ulHash ^ (unsigned char)*pch) * DB_HASH_PRIME;
  *pcchText = (size_t)(pch - pchName);
  return ulHash;
}

/* Notes the key line read at offset off whose rendering name hashes to ulHash;
 * fEnd: it holds "end_of_database" anywhere, so that a rendering gives up there. */
static void dbIndexNote(PDBINDEX pIndex, off_t off, unsigned long ulHash, BOOL fEnd) {
  if (!pIndex || !pIndex->fUsable || pIndex->fStopped) return;
  if (fEnd) {
    pIndex->fStopped = TRUE;
    pIndex->offStop = off;
    return;
  }
  if (pIndex->cLines == pIndex->cAlloc && !dbGrowLines(pIndex)) {
    pIndex->fUsable = FALSE;
    return;
  }
  pIndex->pLines[pIndex->cLines].off = off;
  pIndex->pLines[pIndex->cLines].ulHash = ulHash;
  pIndex->cLines++;
}

static BOOL dbSameFile(const struct stat* pst1, const struct stat* pst2) {
  return pst1->st_dev == pst2->st_dev && pst1->st_ino == pst2->st_ino &&
         pst1->st_size == pst2->st_size && pst1->st_mtim.tv_sec == pst2->st_mtim.tv_sec &&
         pst1->st_mtim.tv_nsec == pst2->st_mtim.tv_nsec;
}

/* Where a rendering of the table pszTable from the file ps (opened as pszDbFile)
 * may start reading: the offset of the key line that a search from the file's start
 * would stop at, when the enumeration saw it in this very file; -1 otherwise. */
static off_t dbIndexFind(PCSZ pszDbFile, PDBSTREAM ps, PCSZ pszTable) {
  PDBINDEX pIndex;
  ULONG iLine;
  off_t off;

  for (pIndex = pIndexes; pIndex; pIndex = pIndex->pNext)
    if (strcmp(pIndex->szDbFile, pszDbFile) == 0) break;
  if (!pIndex || !pIndex->fUsable || !pIndex->cLines || !dbSameFile(&pIndex->st, &ps->st))
    return -1;
  if (!pIndex->cSlots && !dbIndexBuild(pIndex)) {
    pIndex->fUsable = FALSE;
    return -1;
  }
  iLine = dbIndexSlot(pIndex, dbHashName(pszTable, strlen(pszTable)))->iLine;
  if (!iLine) return -1;
  off = pIndex->pLines[iLine - 1].off;
  if (pIndex->fStopped && pIndex->offStop < off) return -1;
  return off;
}

/* Goes to offset off of the file, as if everything in front had been read. */
static BOOL dbSeek(PDBSTREAM ps, off_t off) {
  if (lseek(ps->fd, off, SEEK_SET) != off) return FALSE;
  ps->iPos = ps->iEnd = 0;
  ps->iKeyPiece = 0;
  ps->offBuf = off;
  ps->fEof = ps->fError = ps->fDrained = ps->fFailed = FALSE;
  return TRUE;
}

/* ---- Enumeration -------------------------------------------------------------------- */

/* The index of the file being listed (NULL when none is kept). Only one
 * enumeration is open at a time. */
static PDBINDEX pIndexListing;

/* Opens the database file pszName for listing. */
static PDBSTREAM dbOpenListed(PCSZ pszName) {
  PDBSTREAM ps = dbOpenStream(pszName);

  pIndexListing = ps ? dbIndexStart(pszName, ps) : NULL;
  return ps;
}

/* Sets szFileName to the database name of the file pszName: its name up to its
 * first dot. */
static void dbSetFileName(HENUMTABLES henum, PCSZ pszName) {
  size_t cch = strcspn(pszName, ".");

  if (cch > sizeof(henum->szFileName) - 1) cch = sizeof(henum->szFileName) - 1;
  memcpy(henum->szFileName, pszName, cch);
  henum->szFileName[cch] = '\0';
}

/* Whether tables of the file pszName can be found again by their qualified names:
 * rendering opens the database name (the file's name up to its first dot) followed
 * by ".db", and splits the qualified name at its first colon, so the name must be
 * just that (dbase_..db is not) and hold no colon (dbase_:.db). */
static BOOL dbUsableName(PCSZ pszName) {
  PCSZ pszDot = strchr(pszName, '.');

  return !strchr(pszName, ':') && pszDot && strcmp(pszDot, ".db") == 0;
}

/* Passes over the files found whose names are not usable. rc is the result of the
 * search call just made; returns that of the last one. */
static APIRET dbSkipUnusableNames(HDIR hdir, PFILEFINDBUF3 pfindbuf, APIRET rc) {
  ULONG cFiles;

  while (rc == NO_ERROR && !dbUsableName(pfindbuf->achName)) {
    cFiles = 1;
    rc = DosFindNext(hdir, pfindbuf, sizeof(FILEFINDBUF3), &cFiles);
  }
  return rc;
}

HENUMTABLES dbBeginEnumTables(void) {
  HENUMTABLES henum;
  FILEFINDBUF3 findbuf;
  ULONG cFiles = 1;
  APIRET rc;

  henum = (HENUMTABLES)malloc(sizeof(ENUMSTRUCT));
  if (!henum) {
    Msg("Out of memory in dbBeginEnumTables!");
    return NULL;
  }
  memset(henum, 0, sizeof(ENUMSTRUCT));
  dbForgetIndexes();

  henum->hdir = HDIR_SYSTEM;
  rc = DosFindFirst(DB_FILE_PATTERN, &henum->hdir, FILE_NORMAL, &findbuf, sizeof(findbuf), &cFiles,
                    FIL_STANDARD);
  if (rc == NO_ERROR) {
    rc = dbSkipUnusableNames(henum->hdir, &findbuf, rc);
    if (rc != NO_ERROR) DosFindClose(henum->hdir);
  }
  if (rc != NO_ERROR) {
    free(henum);
    return NULL;
  }

  henum->stream = dbOpenListed(findbuf.achName);
  if (!henum->stream) {
    DosFindClose(henum->hdir);
    free(henum);
    return NULL;
  }
  dbSetFileName(henum, findbuf.achName);
  return henum;
}

/* Turns the key line of cchLine bytes in pszTableName (cbTableName bytes) into the
 * qualified name of its table, in place: database name, colon, name part, cut to
 * cbTableName - 1 bytes, without a trailing line feed, zeros after it. */
static void dbQualifyName(HENUMTABLES henum, PSZ pszTableName, long cbTableName, long cchLine) {
  size_t cchMax = (size_t)cbTableName - 1;
  size_t cchPrefix = strlen(henum->szFileName) + 1;
  size_t cchName = (size_t)cchLine - CCH_TABLE_KEY;
  size_t cchTotal;

  if (cchPrefix < cchMax) {
    if (cchName > cchMax - cchPrefix) cchName = cchMax - cchPrefix;
    memmove(pszTableName + cchPrefix, pszTableName + CCH_TABLE_KEY, cchName);
  } else {
    cchName = 0;
  }
  cchTotal = cchPrefix + cchName;
  if (cchTotal > cchMax) cchTotal = cchMax;
  memcpy(pszTableName, henum->szFileName, cchPrefix - 1 < cchMax ? cchPrefix - 1 : cchMax);
  if (cchPrefix - 1 < cchMax) pszTableName[cchPrefix - 1] = ':';
  memset(pszTableName + cchTotal, 0, (size_t)cbTableName - cchTotal);

  cchTotal = strlen(pszTableName);
  if (cchTotal > 0 && pszTableName[cchTotal - 1] == '\n') pszTableName[cchTotal - 1] = '\0';
}

/* Ends the enumeration for good: its file is closed, so that every later call
 * answers FALSE instead of reading past the line or the read error that ended it. */
static BOOL dbEndReading(HENUMTABLES henum) {
  dbCloseStream(henum->stream);
  henum->stream = NULL;
  return FALSE;
}

/* The common case of dbGetNextTable, without reading the piece into the caller's
 * buffer first: the piece at the read position holds the key, ends with a line
 * feed inside the buffered bytes and names a table (no "end_of_database"). Then the
 * qualified name goes straight from the stream's buffer into the caller's, the
 * piece counts as read, and the result is TRUE, with the buffer as dbQualifyName
 * leaves it. FALSE, with nothing changed, in every other case. fWritten: the call
 * has read pieces into the caller's buffer already, which its zeros then cover. */
static BOOL dbQualifyBuffered(HENUMTABLES henum, PSZ pszTableName, long cbTableName, off_t off,
                              BOOL fWritten) {
  PDBSTREAM ps = henum->stream;
  const CHAR* pch = ps->achBuf + ps->iPos;
  size_t cb = ps->iEnd - ps->iPos;
  size_t cchMax = (size_t)cbTableName - 1;
  size_t cchPrefix = strlen(henum->szFileName) + 1;
  size_t cchLine, cchName, cchCopy, cchText;
  const CHAR* pchLf;
  unsigned long ulHash;

  if (cchPrefix >= cchMax) return FALSE;
  pchLf = (const CHAR*)memchr(pch, '\n', cb < cchMax ? cb : cchMax);
  if (!pchLf || dbFindEnd(pch, pchLf)) return FALSE;

  /* The piece as dbReadPiece reads it: a carriage return in front of the line feed
   * belongs to the line end. Its name part is what follows the key, up to the line
   * end; dbQualifyName copies it with its line feed, cut to fit, and removes that
   * line feed when it ends the string (not when a NUL byte ends it earlier). */
  cchLine = (size_t)(pchLf - pch);
  if (cchLine > 0 && pch[cchLine - 1] == '\r') cchLine--;
  cchName = cchLine - CCH_TABLE_KEY;
  ulHash = dbHashRenderName(pch + CCH_TABLE_KEY, cchName, &cchText);
  cchCopy = cchName < cchMax - cchPrefix ? cchName : cchMax - cchPrefix;
  if (fWritten) memset(pszTableName + cchPrefix + cchCopy, 0, cchMax + 1 - cchPrefix - cchCopy);
  memcpy(pszTableName, henum->szFileName, cchPrefix - 1);
  pszTableName[cchPrefix - 1] = ':';
  memcpy(pszTableName + cchPrefix, pch + CCH_TABLE_KEY, cchCopy);
  if (cchText < cchName && cchName < cchMax - cchPrefix) pszTableName[cchPrefix + cchName] = '\n';

  ps->iPos = (size_t)(pchLf + 1 - ps->achBuf);
  dbIndexNote(pIndexListing, off, ulHash, FALSE);
  return TRUE;
}

BOOL dbGetNextTable(HENUMTABLES henum, PSZ pszTableName, long cbTableName) {
  FILEFINDBUF3 findbuf;
  ULONG cFiles;
  APIRET rc;
  long cch;
  off_t off;
  const CHAR* pchEnd;
  BOOL fKey;
  BOOL fArmed = PmFaultArmed();
  BOOL fWritten = FALSE; /* a piece was read into the caller's buffer */
  size_t cchName, cchText;

  if (!pszTableName || cbTableName < 1) return FALSE;
  memset(pszTableName, 0, (size_t)cbTableName);
  if (!henum || !henum->stream) return FALSE;

  while (!dbStreamEof(henum->stream)) {
    /* A rendering reads pieces of a 260-byte buffer; the key lines of other pieces
     * tell it nothing. */
    if (pIndexListing && cbTableName != CCHMAXPATH) pIndexListing->fUsable = FALSE;
    if (!fArmed) dbSkipDataPieces(henum->stream, cbTableName, NULL);
    off = henum->stream->offBuf + (off_t)henum->stream->iPos;
    /* The skip stopped at this piece because it holds the key. */
    fKey = henum->stream->iKeyPiece == henum->stream->iPos + 1;
    if (fKey && dbQualifyBuffered(henum, pszTableName, cbTableName, off, fWritten)) return TRUE;
    cch = dbReadPiece(henum->stream, pszTableName, cbTableName);
    fWritten = TRUE;
    if (cch == 0) {
      if (dbStreamEof(henum->stream))
        Msg("No end_of_database statement in database file!\n");
      else
        Msg("fgets got a bad return code in dbGetNextTable!\n");
      return dbEndReading(henum);
    }

    if (!fKey && !dbHasKey(pszTableName, cch)) continue;
    /* A rendering gives up at "end_of_database" anywhere in a key line; the listing
     * ends at one behind the first ten bytes. */
    pchEnd = dbFindEnd(pszTableName, pszTableName + cch);
    cchName = (size_t)cch - CCH_TABLE_KEY;
    if (pszTableName[cch - 1] == '\n') cchName--;
    dbIndexNote(pIndexListing, off,
                dbHashRenderName(pszTableName + CCH_TABLE_KEY, cchName, &cchText), pchEnd != NULL);

    if (pchEnd && (pchEnd >= pszTableName + CCH_TABLE_KEY ||
                   dbHasEnd(pszTableName + CCH_TABLE_KEY, cch - CCH_TABLE_KEY))) {
      cFiles = 1;
      rc = DosFindNext(henum->hdir, &findbuf, sizeof(findbuf), &cFiles);
      rc = dbSkipUnusableNames(henum->hdir, &findbuf, rc);
      if (rc != NO_ERROR) {
        if (rc != ERROR_NO_MORE_FILES) Msg("DosFindNext RC(%lu)", rc);
        return dbEndReading(henum);
      }
      dbCloseStream(henum->stream);
      henum->stream = dbOpenListed(findbuf.achName);
      if (!henum->stream) return FALSE;
      dbSetFileName(henum, findbuf.achName);
      continue;
    }

    dbQualifyName(henum, pszTableName, cbTableName, cch);
    return TRUE;
  }
  return dbEndReading(henum);
}

void dbEndEnumTables(HENUMTABLES henum) {
  if (!henum) return;
  dbCloseStream(henum->stream);
  pIndexListing = NULL;
  if (henum->hdir) DosFindClose(henum->hdir);
  free(henum);
}

/* ---- Rendering ---------------------------------------------------------------------- */

/* Whether the key line of cchLine bytes at pchLine names the table pszTable: its
 * name part, taken as the enumeration takes it (up to the line end or a NUL byte),
 * is exactly that name. */
static BOOL dbNamesTable(const CHAR* pchLine, long cchLine, PCSZ pszTable) {
  size_t cchName = dbRenderName(pchLine, cchLine);

  return cchName == strlen(pszTable) && memcmp(pchLine + CCH_TABLE_KEY, pszTable, cchName) == 0;
}

BOOL dbRenderToFile(PSZ pszTableName, PSZ pszFileName) {
  CHAR szDbFile[CCHMAXPATH];
  CHAR szLine[CCHMAXPATH];
  PCSZ pszTable;
  PCSZ pszColon;
  PDBSTREAM psDb;
  FILE* pfOut;
  BOOL fFound = FALSE;
  BOOL fResult = FALSE;
  long cch;
  off_t off;

  if (!pszTableName || !pszFileName) return FALSE;

  /* Split the qualified name at its first colon. Without one there is no table to
   * look for. */
  pszColon = strchr(pszTableName, ':');
  if (!pszColon) return FALSE;
  pszTable = pszColon + 1;
  if ((size_t)(pszColon - pszTableName) + sizeof(".db") > sizeof(szDbFile)) return FALSE;
  memcpy(szDbFile, pszTableName, (size_t)(pszColon - pszTableName));
  strcpy(szDbFile + (pszColon - pszTableName), ".db");

  psDb = dbOpenStream(szDbFile);
  if (!psDb) return FALSE;

  /* Start at the table's key line when the enumeration saw it in this very file and
   * it reads the same there. */
  if (!PmFaultArmed() && (off = dbIndexFind(szDbFile, psDb, pszTable)) >= 0 && dbSeek(psDb, off)) {
    cch = dbReadPiece(psDb, szLine, sizeof(szLine));
    fFound = cch > 0 && dbHasKey(szLine, cch) && !dbHasEnd(szLine, cch) &&
             dbNamesTable(szLine, cch, pszTable);
    if (!fFound && !dbSeek(psDb, 0)) {
      dbCloseStream(psDb);
      return FALSE;
    }
  }

  /* Find the table's key line. */
  while (!fFound && !dbStreamEof(psDb)) {
    if (!PmFaultArmed()) dbSkipDataPieces(psDb, sizeof(szLine), NULL);
    cch = dbReadPiece(psDb, szLine, sizeof(szLine));
    if (cch == 0) {
      if (dbStreamEof(psDb))
        Msg("No end_of_database statement in database file!\n");
      else
        Msg("fgets got a bad return code in dbRenderToFile!\n");
      dbCloseStream(psDb);
      return FALSE;
    }
    if (!dbHasKey(szLine, cch)) continue;
    if (dbHasEnd(szLine, cch)) {
      Msg("Table %s not found in %s!", pszTable, szDbFile);
      dbCloseStream(psDb);
      return FALSE;
    }
    fFound = dbNamesTable(szLine, cch, pszTable);
  }
  if (!fFound) {
    dbCloseStream(psDb);
    return FALSE;
  }

  pfOut = dbOpenWrite(pszFileName);
  if (!pfOut) {
    Msg("Could not open output file %s", pszFileName);
    dbCloseStream(psDb);
    return FALSE;
  }

  /* Copy its lines up to the next key line. A file that ends first still gives the
   * whole table. */
  for (;;) {
    if (!PmFaultArmed() && !dbSkipDataPieces(psDb, sizeof(szLine), pfOut)) {
      Msg("Out of disk space!");
      break;
    }
    cch = dbReadPiece(psDb, szLine, sizeof(szLine));
    if (cch == 0) {
      if (dbStreamEof(psDb)) {
        Msg("No end_of_database statement in database file!\n");
        fResult = TRUE;
      } else {
        Msg("fgets got a bad return code indbRenderToFile!\n");
      }
      break;
    }
    if (dbHasKey(szLine, cch)) {
      fResult = TRUE;
      break;
    }
    /* The program is ending from outside (its display went away, or it was asked
     * to end by a signal): the rest of the table would be written for nobody. The
     * item fails without a report. */
    if (PmSessionEnding()) break;
    if (!dbWriteLine(pfOut, szLine, cch)) {
      Msg("Out of disk space!");
      break;
    }
  }

  /* Buffered lines reach the file when it is closed; a failure then is a failed
   * write like any other. */
  if (fclose(pfOut) != 0 && fResult) {
    Msg("Out of disk space!");
    fResult = FALSE;
  }
  dbCloseStream(psDb);
  return fResult;
}
