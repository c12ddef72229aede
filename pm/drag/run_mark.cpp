// The run's mark in the names of the drag manager's files and the removal of
// leftovers (run_mark.h), from /proc: the boot id, and the 22nd field of a process's
// stat line.
#include "pm/drag/run_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pm::drag::run_mark {
namespace {

std::string readSmall(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The first 8 hex digits of the boot id.
std::string bootId() {
  std::string id = readSmall("/proc/sys/kernel/random/boot_id");
  std::string out;
  for (char c : id) {
    if (out.size() == 8) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out += c;
  }
  return out.size() == 8 ? out : std::string();
}

std::optional<unsigned long long> startTime(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::string stat = readSmall(path);
  size_t p = stat.rfind(')');  // the command name in brackets may hold anything
  if (p == std::string::npos) return std::nullopt;
  // The blank after the name comes before the 3rd field; the start time is the 22nd.
  for (int field = 3; field <= 22; ++field) {
    p = stat.find(' ', p + 1);
    if (p == std::string::npos) return std::nullopt;
  }
  char* end = nullptr;
  unsigned long long v = std::strtoull(stat.c_str() + p + 1, &end, 10);
  if (end == stat.c_str() + p + 1) return std::nullopt;
  return v;
}

struct Mark {
  long pid = 0;
  unsigned long long start = 0;
  std::string boot;
};

// The mark of a name "pm-drag-PID-START-BOOT-..." or "pm-render-PID-START-BOOT-...".
std::optional<Mark> markOf(const std::string& leaf) {
  std::string rest;
  for (const char* prefix : {"pm-drag-", "pm-render-"})
    if (leaf.rfind(prefix, 0) == 0) rest = leaf.substr(std::strlen(prefix));
  Mark m;
  char boot[9] = {};
  int used = 0;
  if (std::sscanf(rest.c_str(), "%ld-%llu-%8[0-9a-f]-%n", &m.pid, &m.start, boot, &used) != 3 ||
      used == 0 || m.pid <= 0 || std::strlen(boot) != 8)
    return std::nullopt;
  m.boot = boot;
  return m;
}

}  // namespace

const std::string& mine() {
  static const std::string mark = [] {
    std::string boot = bootId();
    auto start = startTime(static_cast<long>(getpid()));
    if (boot.empty() || !start) return std::string();
    return std::to_string(getpid()) + "-" + std::to_string(*start) + "-" + boot;
  }();
  return mark;
}

bool ofRunThatIsOver(const std::string& leaf) {
  auto m = markOf(leaf);
  if (!m) return false;
  std::string boot = bootId();
  if (boot.empty()) return false;
  if (m->boot != boot) return true;  // booted since
  if (auto now = startTime(m->pid)) return *now != m->start;
  // No readable process of that id: gone, unless it only hides from us.
  return kill(static_cast<pid_t>(m->pid), 0) != 0 && errno == ESRCH;
}

void removeLeftovers(const std::string& dir) {
  if (dir.empty()) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  int dfd = dirfd(d);
  while (dirent* e = readdir(d)) {
    std::string leaf = e->d_name;
    bool socket = leaf.rfind("pm-drag-", 0) == 0;
    bool file = leaf.rfind("pm-render-", 0) == 0;
    if (!socket && !file) continue;
    struct stat st {};
    if (fstatat(dfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != getuid())
      continue;
    if (socket ? !S_ISSOCK(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    if (ofRunThatIsOver(leaf)) unlinkat(dfd, leaf.c_str(), 0);
  }
  closedir(d);
}

}  // namespace pm::drag::run_mark
