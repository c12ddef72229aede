/* tempfiles: which temporary files are the program's to delete.
 *
 * The drop target names its files TEMP.0 .. TEMP.999 in the start directory, a
 * directory the user shares with the program: a file of that name may be the
 * user's, or a live file of another copy of the program running there. So no file
 * is ever deleted for its name alone.
 *
 * CreateTempFile makes the file exclusively, without following a link, and
 * remembers its device and inode in this run's table (one slot per number). It
 * also marks the file with the extended attribute user.vorlante.run, which names
 * the run that made it: "PID STARTTIME BOOTID INODE" (the process id, its start
 * time in clock ticks after boot, the kernel's boot id, the file's inode).
 *
 * A file may be deleted when it is a regular file and either
 * - this run made it: its device and inode are in the table, and it still carries
 *   this run's mark (or none could be set where the file system has no extended
 *   attributes); it may have a second name (the source of a drop from another
 *   program renders into it under a name of its own), or
 * - it has one name, and a run that is over made it: its mark names that run,
 *   and either the machine was booted since, or no process with that id and start
 *   time is alive. This is how the leftovers of a run that was killed are cleaned
 *   up by a later one.
 * Where extended attributes are not supported, leftovers are never deleted.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "vorlante.h"

#define TEMP_MARK_ATTR "user.vorlante.run"
#define CTEMPFILES 1000
#define CCHBOOTID 64

typedef struct _TEMPFILE {
  BOOL fInUse;
  BOOL fMarked; /* the mark was set; when not, the file system has none */
  dev_t dev;
  ino_t ino;
} TEMPFILE;

static TEMPFILE aTempFiles[CTEMPFILES];

/* The number n of a name ending in "TEMP.n", or -1. */
static int TempFileNumber(PCSZ pszName) {
  PCSZ pszDot = strrchr(pszName, '.');
  long n = 0;
  PCSZ pch;

  if (!pszDot || pszDot - pszName < 4 || strncmp(pszDot - 4, "TEMP", 4) != 0) return -1;
  if (!pszDot[1] || strlen(pszDot + 1) > 3) return -1;
  for (pch = pszDot + 1; *pch; pch++) {
    if (*pch < '0' || *pch > '9') return -1;
    n = n * 10 + (*pch - '0');
  }
  return (int)n;
}

/* Reads a small text file into pszBuf; FALSE when it cannot be read. */
static BOOL ReadSmallFile(PCSZ pszPath, PSZ pszBuf, size_t cbBuf) {
  int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  ssize_t cb;

  if (fd < 0) return FALSE;
  cb = read(fd, pszBuf, cbBuf - 1);
  close(fd);
  if (cb <= 0) return FALSE;
  pszBuf[cb] = '\0';
  return TRUE;
}

static BOOL QueryBootId(PSZ pszBootId, size_t cb) {
  size_t cch;

  if (!ReadSmallFile("/proc/sys/kernel/random/boot_id", pszBootId, cb)) return FALSE;
  cch = strcspn(pszBootId, " \n");
  pszBootId[cch] = '\0';
  return cch > 0;
}

/* The start time of the process pid in clock ticks after boot, the 22nd field of
 * its stat line; FALSE when there is no such process or it cannot be read. */
static BOOL QueryStartTime(long pid, unsigned long long* pullStart) {
  CHAR szPath[64];
  CHAR szStat[1024];
  PCSZ pch;
  int iField;

  snprintf(szPath, sizeof(szPath), "/proc/%ld/stat", pid);
  if (!ReadSmallFile(szPath, szStat, sizeof(szStat))) return FALSE;
  pch = strrchr(szStat, ')'); /* the command name in brackets may hold anything */
  if (!pch) return FALSE;
  /* The blank after the name comes before the 3rd field; the start time is the
   * 22nd. */
  for (iField = 3; iField <= 22 && pch; iField++) pch = strchr(pch + 1, ' ');
  if (!pch) return FALSE;
  return sscanf(pch + 1, "%llu", pullStart) == 1;
}

/* This run's mark for a file with the inode ino. The run's part ("PID STARTTIME
 * BOOTID") cannot change while it runs: it is read from /proc once, not for every
 * file of a drop of thousands. */
static BOOL FormatMark(ino_t ino, PSZ pszMark, size_t cb) {
  static CHAR szRun[32 + CCHBOOTID];
  static long pidRun;
  CHAR szBootId[CCHBOOTID];
  unsigned long long ullStart;

  if (pidRun != (long)getpid()) {
    if (!QueryBootId(szBootId, sizeof(szBootId)) || !QueryStartTime((long)getpid(), &ullStart))
      return FALSE;
    snprintf(szRun, sizeof(szRun), "%ld %llu %s", (long)getpid(), ullStart, szBootId);
    pidRun = (long)getpid();
  }
  snprintf(pszMark, cb, "%s %llu", szRun, (unsigned long long)ino);
  return TRUE;
}

/* Reads the mark of the file, not following a link; FALSE when it has none. */
static BOOL ReadMark(PCSZ pszName, PSZ pszMark, size_t cb) {
  ssize_t cch = lgetxattr(pszName, TEMP_MARK_ATTR, pszMark, cb - 1);

  if (cch <= 0) return FALSE;
  pszMark[cch] = '\0';
  return TRUE;
}

/* Whether the mark names a run that is over, of a file with the inode ino. */
static BOOL MarkOfFinishedRun(PCSZ pszMark, ino_t ino) {
  long pid;
  unsigned long long ullStart, ullIno, ullStartNow;
  CHAR szBootId[CCHBOOTID];
  CHAR szBootIdNow[CCHBOOTID];

  if (sscanf(pszMark, "%ld %llu %63s %llu", &pid, &ullStart, szBootId, &ullIno) != 4) return FALSE;
  if (pid <= 0 || ullIno != (unsigned long long)ino) return FALSE; /* a copy of a marked file */
  if (!QueryBootId(szBootIdNow, sizeof(szBootIdNow))) return FALSE;
  if (strcmp(szBootId, szBootIdNow) != 0) return TRUE; /* booted since */
  if (QueryStartTime(pid, &ullStartNow)) return ullStartNow != ullStart;
  /* No readable process of that id: gone, unless it only hides from us. */
  return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

/* Creates the file empty, exclusively and without following a link, marks it and
 * remembers it as this run's. FALSE when anything of that name exists or it
 * cannot be created. */
BOOL CreateTempFile(PCSZ pszName) {
  int n = TempFileNumber(pszName);
  int fd;
  struct stat st;
  CHAR szMark[160];
  TEMPFILE* ptf;

  if (n < 0) return FALSE;
  fd = open(pszName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return FALSE;
  ptf = &aTempFiles[n];
  memset(ptf, 0, sizeof(*ptf));
  if (fstat(fd, &st) == 0) {
    ptf->fInUse = TRUE;
    ptf->dev = st.st_dev;
    ptf->ino = st.st_ino;
    ptf->fMarked = FormatMark(st.st_ino, szMark, sizeof(szMark)) &&
                   fsetxattr(fd, TEMP_MARK_ATTR, szMark, strlen(szMark), XATTR_CREATE) == 0;
  }
  close(fd);
  return TRUE;
}

/* Whether this run made the file now found under the name: st from lstat. */
static BOOL IsOwnTempFile(PCSZ pszName, const struct stat* pst) {
  int n = TempFileNumber(pszName);
  TEMPFILE* ptf;
  CHAR szMark[160];
  CHAR szOwn[160];

  if (n < 0) return FALSE;
  ptf = &aTempFiles[n];
  if (!ptf->fInUse || ptf->dev != pst->st_dev || ptf->ino != pst->st_ino) return FALSE;
  if (!ptf->fMarked) return TRUE;
  return ReadMark(pszName, szMark, sizeof(szMark)) &&
         FormatMark(pst->st_ino, szOwn, sizeof(szOwn)) && strcmp(szMark, szOwn) == 0;
}

BOOL IsDeletableTempFile(PCSZ pszName) {
  struct stat st;
  CHAR szMark[160];

  if (TempFileNumber(pszName) < 0) return FALSE;
  if (lstat(pszName, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  if (IsOwnTempFile(pszName, &st)) return TRUE;
  return st.st_nlink == 1 && ReadMark(pszName, szMark, sizeof(szMark)) &&
         MarkOfFinishedRun(szMark, st.st_ino);
}

/* Deletes the file when it is this run's (or a finished run's); the name is then
 * free again. Anything else of that name stays. */
void DeleteTempFile(PCSZ pszName) {
  int n = TempFileNumber(pszName);

  if (IsDeletableTempFile(pszName)) DosDelete(pszName);
  if (n >= 0) aTempFiles[n].fInUse = FALSE;
}

void DeleteOwnTempFiles(void) {
  CHAR szName[CCHMAXPATH + 16];
  int n;

  for (n = 0; n < CTEMPFILES; n++) {
    if (!aTempFiles[n].fInUse) continue;
    snprintf(szName, sizeof(szName), "%sTEMP.%d", szCurrentPath, n);
    DeleteTempFile(szName);
  }
  memset(aTempFiles, 0, sizeof(aTempFiles));
}
