// The drag manager's private folder for files offered to other programs
// (offer_folder.h).
#include "pm/drag/offer_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "pm/base/state.h"
#include "pm/drag/run_mark.h"

namespace pm::drag::desktop {
namespace {

// A folder only we can enter: ours, a folder, not a link, closed to others (made
// so when it is ours but open).
bool ensurePrivate(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_uid == getuid() &&
            ((st.st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
  close(fd);
  return ok;
}

std::string baseFolder() {
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  } else {
    return {};
  }
  // The cache itself may be shared with other programs of the user; only our folder
  // in it must be private.
  if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return {};
  std::string base = cache + "/pm-offers";
  return ensurePrivate(base) ? base : std::string();
}

// Removes everything in the open folder `dir`, one level of folders deep (a drag's
// folder holds files and, for files of the same name, numbered folders of files);
// nothing is followed.
void emptyFolder(int dir, int depth) {
  int scan = dup(dir);
  DIR* d = scan >= 0 ? fdopendir(scan) : nullptr;
  if (!d) {
    if (scan >= 0) close(scan);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (const std::string& n : names) {
    struct stat st {};
    if (fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) {
        int sub = openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          emptyFolder(sub, depth - 1);
          close(sub);
        }
      }
      unlinkat(dir, n.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(dir, n.c_str(), 0);
    }
  }
}

// Removes the drag folders of the base folder that `remove` picks by their owner.
template <typename Pick>
void removeFolders(Pick remove) {
  std::string base = baseFolder();
  if (base.empty()) return;
  int b = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (b < 0) return;
  int scan = dup(b);
  DIR* d = scan >= 0 ? fdopendir(scan) : nullptr;
  std::vector<std::string> names;
  while (d && (names.size() < 100000)) {
    dirent* e = readdir(d);
    if (!e) break;
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  if (d)
    closedir(d);
  else if (scan >= 0)
    close(scan);
  for (const std::string& n : names) {
    int f = openat(b, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) continue;
    if (remove(f)) {
      emptyFolder(f, 1);
      unlinkat(b, n.c_str(), AT_REMOVEDIR);
    }
    close(f);
  }
  close(b);
}

// The session's part: at its end this run's folders go (known by their inodes,
// also where no mark could be set), and those of runs that are over.
struct Folders : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragOffers;
  std::vector<ino_t> mine;
  ~Folders() override {
    removeFolders([this](int fd) {
      struct stat st {};
      if (fstat(fd, &st) != 0) return false;
      for (ino_t i : mine)
        if (i == st.st_ino) return true;
      return mark::of(fd) == mark::Owner::FinishedRun;
    });
  }
};

}  // namespace

std::string newDragFolder() {
  std::string base = baseFolder();
  if (base.empty()) return {};
  std::string path = base + "/XXXXXX";
  if (!mkdtemp(path.data())) return {};
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  Folders* folders = base::sessionState<Folders>();
  if (fd < 0 || fstat(fd, &st) != 0 || !folders) {
    if (fd >= 0) close(fd);
    rmdir(path.c_str());
    return {};
  }
  mark::set(fd);  // where it cannot be set, only a run that ends cleanly removes it
  close(fd);
  folders->mine.push_back(st.st_ino);
  return path;
}

void dropEmptyFolder(const std::string& folder) {
  if (!folder.empty()) rmdir(folder.c_str());  // fails unless it is empty
}

void startFolders() { base::sessionState<Folders>(); }

}  // namespace pm::drag::desktop
