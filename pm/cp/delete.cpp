// DosDelete: removes one regular file.
//
// Only names that lead to a regular file are removed (a symbolic link to one loses
// the link, never the file it points to); directories, FIFOs, sockets and devices
// are refused with ERROR_ACCESS_DENIED, as a directory search for normal files
// would never have offered them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pm/bsedos.h"
#include "pm/core/entry.h"
#include "pm/core/fault.h"
#include "pm/cp/errors.h"

extern "C" APIRET DosDelete(PCSZ pszFile) try {
  if (auto rc = pm::fault::shouldFail("DosDelete")) return *rc;
  if (!pszFile) return ERROR_INVALID_PARAMETER;
  if (!*pszFile) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  if (::stat(pszFile, &st) != 0) return pm::cp::fromErrno(errno, pszFile);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (::unlink(pszFile) != 0) return pm::cp::fromErrno(errno, pszFile);
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}
