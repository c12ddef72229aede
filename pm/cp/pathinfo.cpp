// DosQueryPathInfo: whether a name exists, and its status.
//
// Any kind of file counts as existing, a dangling symbolic link included (the name
// is taken), so that a caller looking for a free name never picks one in use. The
// status is that of the file a link points to, or of the link itself when it
// points nowhere.
#include <sys/stat.h>

#include <cerrno>

#include "pm/bsedos.h"
#include "pm/core/entry.h"
#include "pm/core/fault.h"
#include "pm/cp/errors.h"
#include "pm/cp/fileinfo.h"

extern "C" APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf,
                                   ULONG cbInfoBuf) try {
  if (auto rc = pm::fault::shouldFail("DosQueryPathInfo")) return *rc;
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  if (!*pszPathName) return ERROR_FILE_NOT_FOUND;

  struct stat st;
  if (::stat(pszPathName, &st) != 0) {
    const int err = errno;
    if (::lstat(pszPathName, &st) != 0) return pm::cp::fromErrno(err, pszPathName);
  }
  FILESTATUS3 info{};
  pm::cp::fillStatus(info, pszPathName, st);
  *static_cast<FILESTATUS3*>(pInfoBuf) = info;
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}
