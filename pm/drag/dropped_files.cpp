// Checking the files of another program's drag (dropped_files.h).
#include "pm/drag/dropped_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "pm/drag/file_uri.h"

namespace pm::drag::dropped {
namespace {

bool readableRegular(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The name of the folder `path` is in, as the folder is reached.
std::string folderName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  char real[PATH_MAX];
  if (realpath(parent.c_str(), real)) parent = real;
  if (parent == "/") return parent;
  return parent.substr(parent.rfind('/') + 1);
}

std::optional<File> fileOf(const std::string& uri, std::string_view host) {
  auto raw = uri::localPath(uri, host);
  if (!raw || raw->back() == '/') return std::nullopt;
  // The list is escaped as URIs are (rox-filer and pcmanfm both send
  // file:///folder/my%20file, lines ended by CR LF); a sender that writes a path raw
  // is still understood when only the raw path names a file.
  std::string path;
  if (auto d = uri::decoded(*raw); d && readableRegular(*d))
    path = *d;
  else if (readableRegular(std::string(*raw)))
    path = std::string(*raw);
  else
    return std::nullopt;
  File f;
  f.name = path.substr(path.rfind('/') + 1);
  f.folder = folderName(path);
  f.path = std::move(path);
  return f;
}

}  // namespace

std::vector<File> readableFiles(const std::vector<std::string>& uris, std::string_view host) {
  std::vector<File> files;
  for (const std::string& u : uris) {
    auto f = fileOf(u, host);
    if (!f) return {};
    files.push_back(std::move(*f));
  }
  return files;
}

}  // namespace pm::drag::dropped
