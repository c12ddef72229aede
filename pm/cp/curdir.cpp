// The current disk and directory.
//
// There are no drives: the one disk is number 3 (the letter C), always current.
// The current directory is given as the original system gave it, without drive and
// without the leading separator: "home/user/db" for /home/user/db, "" for the root.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pm/bsedos.h"
#include "pm/core/entry.h"
#include "pm/core/fault.h"

namespace {
constexpr ULONG kDisk = 3;
}

extern "C" {

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) try {
  if (auto rc = pm::fault::shouldFail("DosQueryCurrentDisk")) return *rc;
  if (!pdisknum) return ERROR_INVALID_PARAMETER;
  *pdisknum = kDisk;
  if (plogical) *plogical = 1UL << (kDisk - 1);
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) try {
  if (auto rc = pm::fault::shouldFail("DosQueryCurrentDir")) return *rc;
  if (disknum != 0 && disknum != kDisk) return ERROR_INVALID_DRIVE;
  if (!pcbBuf || (!pBuf && *pcbBuf)) return ERROR_INVALID_PARAMETER;
  std::string cwd(256, '\0');
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  const char* dir = cwd.c_str();
  while (*dir == '/') ++dir;
  const ULONG needed = static_cast<ULONG>(std::strlen(dir) + 1);
  if (*pcbBuf < needed) {
    *pcbBuf = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, dir, needed);
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}

}  // extern "C"
