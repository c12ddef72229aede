// The run mark (run_mark.h), read and written through descriptors only.
#include "pm/drag/run_mark.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace pm::drag::mark {
namespace {

constexpr const char* kAttr = "user.pm.run";

std::string readSmall(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string bootId() {
  std::string id = readSmall("/proc/sys/kernel/random/boot_id");
  id.resize(std::strcspn(id.c_str(), " \n"));
  return id;
}

// The start time of `pid` in clock ticks after boot (the 22nd field of its stat
// line); false when there is no such process or it cannot be read.
bool startTime(long pid, unsigned long long& start) {
  std::string stat = readSmall(("/proc/" + std::to_string(pid) + "/stat").c_str());
  size_t p = stat.rfind(')');  // the command name in brackets may hold anything
  if (p == std::string::npos) return false;
  for (int field = 3; field <= 22 && p != std::string::npos; ++field) p = stat.find(' ', p + 1);
  return p != std::string::npos && std::sscanf(stat.c_str() + p + 1, "%llu", &start) == 1;
}

// This run's part of the mark ("PID STARTTIME BOOTID"); empty when it cannot be told.
const std::string& thisRun() {
  static std::string run;
  static long forPid = 0;
  if (forPid != static_cast<long>(getpid())) {
    unsigned long long start = 0;
    std::string boot = bootId();
    run = !boot.empty() && startTime(getpid(), start)
              ? std::to_string(getpid()) + " " + std::to_string(start) + " " + boot
              : std::string();
    forPid = getpid();
  }
  return run;
}

std::string markFor(ino_t ino) {
  const std::string& run = thisRun();
  return run.empty() ? std::string() : run + " " + std::to_string(ino);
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
  unsigned long long start = 0, ino = 0, startNow = 0;
  char boot[64];
  if (std::sscanf(buf, "%ld %llu %63s %llu", &pid, &start, boot, &ino) != 4 || pid <= 0 ||
      ino != static_cast<unsigned long long>(st.st_ino))
    return Owner::Other;
  std::string bootNow = bootId();
  if (bootNow.empty()) return Owner::Other;
  if (bootNow != boot) return Owner::FinishedRun;  // booted since
  if (startTime(pid, startNow)) return startNow != start ? Owner::FinishedRun : Owner::Other;
  // No readable process of that id: gone, unless it only hides from us.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH ? Owner::FinishedRun
                                                                 : Owner::Other;
}

}  // namespace pm::drag::mark
