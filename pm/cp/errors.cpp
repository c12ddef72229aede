// Return codes for POSIX failures; see errors.h.
#include "pm/cp/errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace pm::cp {

// Works on the text alone. Trailing slashes go first, so "a/b/" gives "a"; the size test keeps "/"
// from shrinking to nothing.
std::string_view directoryOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

APIRET fromErrno(int err, std::string_view path) {
  switch (err) {
    case ENOENT: {
      struct stat st;
      const std::string dir(directoryOf(path));
      // ENOENT alone does not tell a missing name from a missing directory, so the parent is
      // looked up: for "a/b", ERROR_FILE_NOT_FOUND needs "a" to be an existing directory.
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
      return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace pm::cp
