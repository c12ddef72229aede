// The table database as it was first written: a line reader that takes one byte at
// a time through stdio, and a rendering that reads the database file from its first
// line. Kept as the reference that the program's reader (app/dbaccess.cpp) must
// match piece by piece and call by call: the differential fuzz target and the
// database tests run both on the same files and compare every result and message.
// Its functions are the program's, prefixed "ref"; its state is its own.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/db/reference_db.h"

#define TABLE_KEY "TABLEKEY=>"
#define CCH_TABLE_KEY 10
#define END_OF_DATABASE "end_of_database"
#define DB_FILE_PATTERN "dbase_?.db"

/* ---- Streams ------------------------------------------------------------------------ */

/* Opens a database file for reading. Only regular files and directories are opened
 * (a directory then fails at its first read); a FIFO or a device named like a
 * database is refused without waiting for a writer. */
static FILE* dbOpenRead(PCSZ pszName) {
  struct stat st;
  int fd;
  FILE* stream;

  if (PmFaultCheck("dbaccess:fopen", NULL)) return NULL;
  fd = open(pszName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NULL;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return NULL;
  }
  stream = fdopen(fd, "r");
  if (!stream) close(fd);
  return stream;
}

/* Creates or empties an output file. A FIFO without a reader is refused at once
 * instead of waiting for one. */
static FILE* dbOpenWrite(PCSZ pszName) {
  int fd;
  FILE* stream;

  if (PmFaultCheck("dbaccess:fopen", NULL)) return NULL;
  fd = open(pszName, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return NULL;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return NULL;
  }
  stream = fdopen(fd, "w");
  if (!stream) close(fd);
  return stream;
}

/* Reads the next piece of a line into pchLine: at most cbLine - 1 bytes, stopping
 * after a line feed, which stays in the piece; a carriage return directly in front
 * of a line feed is dropped. The piece is NUL-terminated. Returns its length, or 0
 * when nothing could be read: feof(stream) then tells the end of the file from a
 * read error. The file reaches its end only when a read runs into it, so a last
 * line without a line feed puts it there, a last line with one does not. */
long refReadLine(FILE* stream, PCH pchLine, long cbLine) {
  long cch = 0;
  int ch;
  int chNext;

  if (cbLine < 1) return 0;
  pchLine[0] = '\0';
  if (cbLine < 2 || PmFaultCheck("dbaccess:fgets", NULL)) return 0;

  flockfile(stream);
  while (cch < cbLine - 1) {
    ch = getc_unlocked(stream);
    if (ch == EOF) break;
    if (ch == '\r') {
      chNext = getc_unlocked(stream);
      if (chNext == '\n')
        ch = '\n';
      else if (chNext != EOF)
        ungetc(chNext, stream);
    }
    pchLine[cch++] = (CHAR)ch;
    if (ch == '\n') break;
  }
  funlockfile(stream);

  pchLine[cch] = '\0';
  if (ferror(stream)) return 0;
  return cch;
}

/* Writes cch bytes; FALSE when they could not all be written. */
static BOOL dbWriteLine(FILE* stream, const CHAR* pchLine, long cch) {
  if (PmFaultCheck("dbaccess:fwrite", NULL)) return FALSE;
  return fwrite(pchLine, 1, (size_t)cch, stream) == (size_t)cch;
}

/* Whether the cch bytes at pch contain the NUL-terminated text pszText. */
static BOOL dbContains(const CHAR* pch, long cch, PCSZ pszText) {
  return memmem(pch, (size_t)cch, pszText, strlen(pszText)) != NULL;
}

/* ---- Enumeration -------------------------------------------------------------------- */

/* Sets szFileName to the database name of the file pszName: its name up to its
 * first dot. */
static void dbSetFileName(PREFENUM henum, PCSZ pszName) {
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

PREFENUM refBeginEnumTables(void) {
  PREFENUM henum;
  FILEFINDBUF3 findbuf;
  ULONG cFiles = 1;
  APIRET rc;

  henum = (PREFENUM)malloc(sizeof(REFENUM));
  if (!henum) {
    Msg("Out of memory in dbBeginEnumTables!");
    return NULL;
  }
  memset(henum, 0, sizeof(REFENUM));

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

  henum->stream = dbOpenRead(findbuf.achName);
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
static void dbQualifyName(PREFENUM henum, PSZ pszTableName, long cbTableName, long cchLine) {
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
static BOOL dbEndReading(PREFENUM henum) {
  fclose(henum->stream);
  henum->stream = NULL;
  return FALSE;
}

BOOL refGetNextTable(PREFENUM henum, PSZ pszTableName, long cbTableName) {
  FILEFINDBUF3 findbuf;
  ULONG cFiles;
  APIRET rc;
  long cch;

  if (!pszTableName || cbTableName < 1) return FALSE;
  memset(pszTableName, 0, (size_t)cbTableName);
  if (!henum || !henum->stream) return FALSE;

  while (!feof(henum->stream)) {
    cch = refReadLine(henum->stream, pszTableName, cbTableName);
    if (cch == 0) {
      if (feof(henum->stream))
        Msg("No end_of_database statement in database file!\n");
      else
        Msg("fgets got a bad return code in dbGetNextTable!\n");
      return dbEndReading(henum);
    }

    if (!dbContains(pszTableName, cch, TABLE_KEY)) continue;

    if (dbContains(pszTableName + CCH_TABLE_KEY, cch - CCH_TABLE_KEY, END_OF_DATABASE)) {
      cFiles = 1;
      rc = DosFindNext(henum->hdir, &findbuf, sizeof(findbuf), &cFiles);
      rc = dbSkipUnusableNames(henum->hdir, &findbuf, rc);
      if (rc != NO_ERROR) {
        if (rc != ERROR_NO_MORE_FILES) Msg("DosFindNext RC(%lu)", rc);
        return dbEndReading(henum);
      }
      fclose(henum->stream);
      henum->stream = dbOpenRead(findbuf.achName);
      if (!henum->stream) return FALSE;
      dbSetFileName(henum, findbuf.achName);
      continue;
    }

    dbQualifyName(henum, pszTableName, cbTableName, cch);
    return TRUE;
  }
  return dbEndReading(henum);
}

void refEndEnumTables(PREFENUM henum) {
  if (!henum) return;
  if (henum->stream) fclose(henum->stream);
  if (henum->hdir) DosFindClose(henum->hdir);
  free(henum);
}

/* ---- Rendering ---------------------------------------------------------------------- */

/* Whether the key line of cchLine bytes at pchLine names the table pszTable: its
 * name part, taken as the enumeration takes it (up to the line end or a NUL byte),
 * is exactly that name. */
static BOOL dbNamesTable(const CHAR* pchLine, long cchLine, PCSZ pszTable) {
  const CHAR* pchName = pchLine + CCH_TABLE_KEY;
  size_t cchName = (size_t)cchLine - CCH_TABLE_KEY;

  if (cchName > 0 && pchName[cchName - 1] == '\n') cchName--;
  cchName = strnlen(pchName, cchName);
  return cchName == strlen(pszTable) && memcmp(pchName, pszTable, cchName) == 0;
}

BOOL refRenderToFile(PSZ pszTableName, PSZ pszFileName) {
  CHAR szDbFile[CCHMAXPATH];
  CHAR szLine[CCHMAXPATH];
  PCSZ pszTable;
  PCSZ pszColon;
  FILE* pfDb;
  FILE* pfOut;
  BOOL fFound = FALSE;
  BOOL fResult = FALSE;
  long cch;

  if (!pszTableName || !pszFileName) return FALSE;

  /* Split the qualified name at its first colon. Without one there is no table to
   * look for. */
  pszColon = strchr(pszTableName, ':');
  if (!pszColon) return FALSE;
  pszTable = pszColon + 1;
  if ((size_t)(pszColon - pszTableName) + sizeof(".db") > sizeof(szDbFile)) return FALSE;
  memcpy(szDbFile, pszTableName, (size_t)(pszColon - pszTableName));
  strcpy(szDbFile + (pszColon - pszTableName), ".db");

  pfDb = dbOpenRead(szDbFile);
  if (!pfDb) return FALSE;

  /* Find the table's key line. */
  while (!feof(pfDb)) {
    cch = refReadLine(pfDb, szLine, sizeof(szLine));
    if (cch == 0) {
      if (feof(pfDb))
        Msg("No end_of_database statement in database file!\n");
      else
        Msg("fgets got a bad return code in dbRenderToFile!\n");
      fclose(pfDb);
      return FALSE;
    }
    if (!dbContains(szLine, cch, TABLE_KEY)) continue;
    if (dbContains(szLine, cch, END_OF_DATABASE)) {
      Msg("Table %s not found in %s!", pszTable, szDbFile);
      fclose(pfDb);
      return FALSE;
    }
    if (dbNamesTable(szLine, cch, pszTable)) {
      fFound = TRUE;
      break;
    }
  }
  if (!fFound) {
    fclose(pfDb);
    return FALSE;
  }

  pfOut = dbOpenWrite(pszFileName);
  if (!pfOut) {
    Msg("Could not open output file %s", pszFileName);
    fclose(pfDb);
    return FALSE;
  }

  /* Copy its lines up to the next key line. A file that ends first still gives the
   * whole table. */
  for (;;) {
    cch = refReadLine(pfDb, szLine, sizeof(szLine));
    if (cch == 0) {
      if (feof(pfDb)) {
        Msg("No end_of_database statement in database file!\n");
        fResult = TRUE;
      } else {
        Msg("fgets got a bad return code indbRenderToFile!\n");
      }
      break;
    }
    if (dbContains(szLine, cch, TABLE_KEY)) {
      fResult = TRUE;
      break;
    }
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
  fclose(pfDb);
  return fResult;
}
