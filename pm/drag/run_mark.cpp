// The run mark (run_mark.h), from /proc: the boot id, and the 22nd field of a
// process's stat line. Marks are read and written through descriptors only.
#include "pm/drag/run_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pm::drag::mark {
namespace {

constexpr const char* kAttr = "user.pm.run";

std::string readSmall(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string bootId() {
  std::string id = readSmall("/proc/sys/kernel/random/boot_id");
  id.resize(std::strcspn(id.c_str(), " \n"));
  return id;
}

// The first 8 hex digits of the boot id, as a name carries them.
std::string shortBootId() {
  std::string out;
  for (char c : bootId()) {
    if (out.size() == 8) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out += c;
  }
  return out.size() == 8 ? out : std::string();
}

// The start time of `pid` in clock ticks after boot; none when there is no such
// process or it cannot be read.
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

// Whether the run of process `pid` started at `start` is over, `sameBoot` telling
// whether its mark names this boot.
bool runIsOver(long pid, unsigned long long start, bool sameBoot) {
  if (!sameBoot) return true;  // booted since
  if (auto now = startTime(pid)) return *now != start;
  // No readable process of that id: gone, unless it only hides from us.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// This run's part of an attribute's mark ("PID STARTTIME BOOTID"); empty when it
// cannot be told.
const std::string& thisRun() {
  static std::string run;
  static long forPid = 0;
  if (forPid != static_cast<long>(getpid())) {
    std::string boot = bootId();
    auto start = startTime(getpid());
    run = !boot.empty() && start
              ? std::to_string(getpid()) + " " + std::to_string(*start) + " " + boot
              : std::string();
    forPid = getpid();
  }
  return run;
}

std::string markFor(ino_t ino) {
  const std::string& run = thisRun();
  return run.empty() ? std::string() : run + " " + std::to_string(ino);
}

struct NameMark {
  long pid = 0;
  unsigned long long start = 0;
  std::string boot;
};

// The mark of a name "pm-drag-PID-START-BOOT-..." or "pm-render-PID-START-BOOT-...".
std::optional<NameMark> markOf(const std::string& leaf) {
  std::string rest;
  for (const char* prefix : {"pm-drag-", "pm-render-"})
    if (leaf.rfind(prefix, 0) == 0) rest = leaf.substr(std::strlen(prefix));
  NameMark m;
  char boot[9] = {};
  int used = 0;
  if (std::sscanf(rest.c_str(), "%ld-%llu-%8[0-9a-f]-%n", &m.pid, &m.start, boot, &used) != 3 ||
      used == 0 || m.pid <= 0 || std::strlen(boot) != 8)
    return std::nullopt;
  m.boot = boot;
  return m;
}

}  // namespace

bool set(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  std::string m = markFor(st.st_ino);
  return !m.empty() && fsetxattr(fd, kAttr, m.data(), m.size(), 0) == 0;
}

Owner of(int fd) {
  struct stat st {};
  char buf[160];
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) return Owner::Other;
  ssize_t n = fgetxattr(fd, kAttr, buf, sizeof buf - 1);
  if (n <= 0) return Owner::Other;
  buf[n] = '\0';
  if (markFor(st.st_ino) == buf) return Owner::ThisRun;
  long pid = 0;
  unsigned long long start = 0, ino = 0;
  char boot[64];
  if (std::sscanf(buf, "%ld %llu %63s %llu", &pid, &start, boot, &ino) != 4 || pid <= 0 ||
      ino != static_cast<unsigned long long>(st.st_ino))
    return Owner::Other;
  std::string bootNow = bootId();
  if (bootNow.empty()) return Owner::Other;
  return runIsOver(pid, start, bootNow == boot) ? Owner::FinishedRun : Owner::Other;
}

const std::string& inName() {
  static const std::string mark = [] {
    std::string boot = shortBootId();
    auto start = startTime(static_cast<long>(getpid()));
    if (boot.empty() || !start) return std::string();
    return std::to_string(getpid()) + "-" + std::to_string(*start) + "-" + boot;
  }();
  return mark;
}

bool nameOfRunThatIsOver(const std::string& leaf) {
  auto m = markOf(leaf);
  if (!m) return false;
  std::string boot = shortBootId();
  if (boot.empty()) return false;
  return runIsOver(m->pid, m->start, m->boot == boot);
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
    if (nameOfRunThatIsOver(leaf)) unlinkat(dfd, leaf.c_str(), 0);
  }
  closedir(d);
}

}  // namespace pm::drag::mark
