// Checking the files of another program's drag (dropped_files.h).
#include "pm/drag/dropped_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "pm/drag/file_uri.h"

namespace pm::drag::dropped {
namespace {

constexpr std::uint64_t kMargin = 16ULL << 20;

// The kernel's file systems: what they show as files are views of its state, with
// made-up sizes (/proc/self/pagemap tells 256 GB), endless or with side effects.
bool kernelFileSystem(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

bool underKernelFolder(const std::string& path) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return true;
  std::string_view r(real);
  for (std::string_view top : {"/proc", "/sys", "/dev"})
    if (r.substr(0, top.size()) == top && (r.size() == top.size() || r[top.size()] == '/'))
      return true;
  return false;
}

// The file at `path` as it is now, when it may be taken.
std::optional<File> checked(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !kernelFileSystem(fd) &&
            !underKernelFolder(path);
  close(fd);
  if (!ok) return std::nullopt;
  File f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.mtime = st.st_mtim;
  return f;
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
  std::optional<File> f;
  std::string path;
  if (auto d = uri::decoded(*raw); d && (f = checked(*d)))
    path = *d;
  else if ((f = checked(std::string(*raw))))
    path = std::string(*raw);
  else
    return std::nullopt;
  f->name = path.substr(path.rfind('/') + 1);
  f->folder = folderName(path);
  f->path = std::move(path);
  return f;
}

}  // namespace

std::vector<File> readableFiles(const std::vector<std::string>& uris, std::string_view host,
                                std::string* why) {
  std::vector<File> files;
  std::uint64_t total = 0;
  auto refuse = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return std::vector<File>{};
  };
  for (const std::string& u : uris) {
    auto f = fileOf(u, host);
    if (!f) return refuse("not a readable regular file of this host: " + u.substr(0, 200));
    total += f->size;
    files.push_back(std::move(*f));
  }
  if (files.empty()) return refuse("no file");
  if (total > room(".")) return refuse("larger than the free space");
  return files;
}

bool namesFiles(const std::vector<std::string>& uris, std::string_view host) {
  for (const std::string& u : uris)
    if (uri::localPath(u, host)) return true;
  return false;
}

std::uint64_t room(const std::string& folder) {
  struct statvfs vfs {};
  if (statvfs(folder.c_str(), &vfs) != 0) return 0;
  std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return free > kMargin ? free - kMargin : 0;
}

}  // namespace pm::drag::dropped
