// What the control program tells about one file: attributes and time stamps, as
// FILEFINDBUF3 (directory search) and FILESTATUS3 (path information) carry them.
//
// Attributes: FILE_DIRECTORY for directories, FILE_READONLY when the owner may not
// write, FILE_HIDDEN for names that begin with a dot. Time stamps are local time;
// the platform keeps no creation time, so creation is the last status change.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "pm/bsedos.h"

namespace pm::cp {

ULONG attributesOf(std::string_view name, const struct stat& st);

// The common fields of FILEFINDBUF3 and FILESTATUS3 (same names, same order).
template <typename Info>
void fillStatus(Info& info, std::string_view name, const struct stat& st);

void toFileTime(time_t t, FDATE& date, FTIME& time);

template <typename Info>
void fillStatus(Info& info, std::string_view name, const struct stat& st) {
  toFileTime(st.st_ctime, info.fdateCreation, info.ftimeCreation);
  toFileTime(st.st_atime, info.fdateLastAccess, info.ftimeLastAccess);
  toFileTime(st.st_mtime, info.fdateLastWrite, info.ftimeLastWrite);
  info.cbFile = static_cast<ULONG>(st.st_size);
  info.cbFileAlloc = static_cast<ULONG>(st.st_blocks) * 512;
  info.attrFile = attributesOf(name, st);
}

}  // namespace pm::cp
