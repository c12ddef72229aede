// Translation of POSIX failures into the control program's return codes.
//
// Every control program call reports through these two helpers, so that the same
// failure gives the same code everywhere: a missing name in an existing directory is
// ERROR_FILE_NOT_FOUND, a name whose directory part does not exist (or is not a
// directory) is ERROR_PATH_NOT_FOUND.
//
// The control program keeps one file per group of Dos calls (beep.cpp, curdir.cpp,
// delete.cpp, find.cpp, pathinfo.cpp); start reading here, then at fileinfo.h, what
// the searches and the path information tell of a file.
#pragma once

#include <string_view>

#include "pm/bsedos.h"

namespace pm::cp {

// The return code for errno value `err` after an operation on `path`.
APIRET fromErrno(int err, std::string_view path);

// The directory part of `path`: "." for a bare name, "/" for a name in the root.
std::string_view directoryOf(std::string_view path);

}  // namespace pm::cp
