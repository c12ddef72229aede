// Checking a direct-save location and creating the file there (save_location.h).
#include "pm/drag/save_location.h"

#include "pm/drag/file_uri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>

namespace pm::drag::save {
namespace {

// The length of the UTF-8 sequence at s[i], 0 when it is not one.
size_t utf8Length(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80             ? 1
             : (b & 0xE0) == 0xC0 ? 2
             : (b & 0xF0) == 0xE0 ? 3
             : (b & 0xF8) == 0xF0 ? 4
                                  : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  if (n == 2 && b < 0xC2) return 0;  // overlong
  return n;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string leafFor(std::string_view name) {
  if (name.empty()) return {};
  std::string leaf;
  for (size_t i = 0; i < name.size();) {
    auto b = static_cast<unsigned char>(name[i]);
    size_t n = utf8Length(name, i);
    if (n == 0 || b < 0x20 || b == 0x7F || b == '/') {
      leaf += '_';
      i += n ? n : 1;
      continue;
    }
    leaf.append(name.substr(i, n));
    i += n;
  }
  return leaf + ".txt";
}

namespace {

// Whether two host names name the same machine: equal but for case, or one the
// other's first label (a short name beside a full one).
bool sameHost(std::string_view a, std::string_view b) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string x = lower(a), y = lower(b);
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  if (x.size() > y.size()) std::swap(x, y);
  return y.compare(0, x.size(), x) == 0 && y[x.size()] == '.' && x.find('.') == std::string::npos;
}

}  // namespace

Place placeOf(std::string_view location, std::string_view host, std::string_view peerHost) {
  auto parts = uri::split(location);
  if (!parts) return Place::NotAFile;
  const std::string_view authority = parts->authority;
  if (authority.empty() || sameHost(authority, "localhost"))
    return peerHost.empty() || sameHost(peerHost, host) || sameHost(peerHost, "localhost")
               ? Place::Here
               : Place::Elsewhere;
  return sameHost(authority, host) ? Place::Here : Place::Elsewhere;
}

std::vector<std::string> foldersOf(std::string_view location, std::string_view leaf,
                                   std::string_view host) {
  // pcmanfm ends the location with a NUL.
  while (!location.empty() && location.back() == '\0') location.remove_suffix(1);
  if (leaf.empty()) return {};
  auto path = uri::localPath(location, host);
  if (!path) return {};
  std::string_view rest = *path;

  size_t last = rest.rfind('/');
  std::string_view folder = rest.substr(0, last == 0 ? 1 : last);
  std::string_view name = rest.substr(last + 1);
  std::vector<std::string> folders;
  auto folderDecoded = uri::decoded(folder);
  // rox-filer sends the path raw, pcmanfm percent-escaped: a raw name that already
  // matches is not decoded (a leaf may hold "%"), but its folder may still be escaped.
  if (name == leaf) {
    folders.emplace_back(folder);
    if (folderDecoded && *folderDecoded != folder) folders.push_back(*folderDecoded);
    return folders;
  }
  auto nameDecoded = uri::decoded(name);
  if (nameDecoded && *nameDecoded == leaf && folderDecoded) folders.push_back(*folderDecoded);
  return folders;
}

NewFile::NewFile(const std::vector<std::string>& folders, const std::string& leaf) : leaf_(leaf) {
  for (const std::string& folder : folders) {
    // The folder may be reached through links (a file manager shows the path the user
    // took); only the new file's own name is never followed. It is only a place to
    // make the file in, never read: a folder the user may write into but not list (a
    // drop box) takes the file as well.
    dir_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ >= 0) break;
  }
  if (dir_ < 0) return;
  fd_ = openat(dir_, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
               0666);
  if (fd_ >= 0)
    status_ = Status::Created;
  else
    status_ = errno == EEXIST ? Status::Exists : Status::Failed;
}

NewFile::~NewFile() {
  if (fd_ >= 0) remove();
  if (dir_ >= 0) close(dir_);
}

// The file is closed, not flushed to the disk: the save is over once its bytes are
// in the file, as for any other copy on this system, and a large table does not
// keep the program waiting for a slow disk. A failure the file system reports only
// at the close (a network file system's) still removes it.
bool NewFile::keep() {
  if (fd_ < 0) return false;
  struct stat ours {
  }, there{};
  bool known = fstat(fd_, &ours) == 0;
  int rc = close(fd_);
  fd_ = -1;
  if (rc == 0) return true;
  if (known && fstatat(dir_, leaf_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(ours, there))
    unlinkat(dir_, leaf_.c_str(), 0);
  return false;
}

void NewFile::remove() {
  if (fd_ < 0) return;
  struct stat ours {
  }, there{};
  if (fstat(fd_, &ours) == 0 && fstatat(dir_, leaf_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(ours, there))
    unlinkat(dir_, leaf_.c_str(), 0);
  close(fd_);
  fd_ = -1;
}

}  // namespace pm::drag::save
