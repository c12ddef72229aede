// Directory search: DosFindFirst, DosFindNext, DosFindClose.
//
// A search is a snapshot of the names in one directory that match the pattern,
// taken by DosFindFirst and sorted in byte order, so that every run lists the same
// files in the same order. Each name is checked again (stat, following symbolic
// links) when it is handed out: a file removed in between is skipped, and only
// regular files are ever returned, plus directories when FILE_DIRECTORY is asked
// for and dot names when FILE_HIDDEN is. FIFOs, sockets and devices never are, so a
// caller may open whatever a FILE_NORMAL search gives it without blocking.
//
// HDIR_SYSTEM (1) is the one shared handle: starting a search on it ends the search
// that was open on it. HDIR_CREATE asks for a handle of the caller's own (2 and up).
// A search that finds nothing at all leaves no handle open.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pm/base/state.h"
#include "pm/bsedos.h"
#include "pm/core/entry.h"
#include "pm/core/fault.h"
#include "pm/cp/errors.h"
#include "pm/cp/fileinfo.h"

namespace pm::cp {
namespace {

struct Search {
  int dirFd = -1;
  ULONG attributes = FILE_NORMAL;
  std::vector<std::string> names;
  size_t next = 0;
};

// The control program works without a window manager session, so its searches
// are the process's.
struct Searches : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Searches;
  std::map<HDIR, Search> byHandle;

  ~Searches() override {
    for (auto& [h, search] : byHandle)
      if (search.dirFd >= 0) ::close(search.dirFd);
  }
};

std::map<HDIR, Search>& searches() { return base::processState<Searches>().byHandle; }

void closeSearch(HDIR hdir) {
  auto& table = searches();
  auto it = table.find(hdir);
  if (it == table.end()) return;
  if (it->second.dirFd >= 0) ::close(it->second.dirFd);
  table.erase(it);
}

HDIR freeHandle() {
  HDIR h = 2;
  while (searches().count(h)) ++h;
  return h;
}

bool wanted(const std::string& name, const struct stat& st, ULONG attributes) {
  if (!name.empty() && name.front() == '.' && !(attributes & FILE_HIDDEN)) return false;
  if (S_ISREG(st.st_mode)) return true;
  return S_ISDIR(st.st_mode) && (attributes & FILE_DIRECTORY);
}

constexpr size_t kNameOffset = offsetof(FILEFINDBUF3, achName);

size_t entrySize(size_t nameLength) {
  const size_t raw = kNameOffset + nameLength + 1;
  const size_t align = alignof(FILEFINDBUF3);
  return (raw + align - 1) / align * align;
}

// Hands out up to *pcount entries, packed into the buffer and chained by
// oNextEntryOffset. *pcount receives the number delivered.
APIRET deliver(Search& s, PVOID buffer, ULONG cbBuffer, PULONG pcount) {
  const ULONG wantedCount = *pcount;
  ULONG delivered = 0;
  size_t used = 0;
  size_t previous = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (delivered < wantedCount && s.next < s.names.size()) {
    const std::string& name = s.names[s.next];
    struct stat st;
    if (::fstatat(s.dirFd, name.c_str(), &st, 0) != 0 || !wanted(name, st, s.attributes)) {
      ++s.next;
      continue;
    }
    const size_t size = entrySize(name.size());
    // The last entry needs only its name's bytes, not the alignment padding.
    if (used + kNameOffset + name.size() + 1 > cbBuffer) {
      if (delivered == 0) {
        *pcount = 0;
        return ERROR_BUFFER_OVERFLOW;
      }
      break;
    }
    FILEFINDBUF3 entry{};
    fillStatus(entry, name, st);
    entry.cchName = static_cast<UCHAR>(name.size());
    std::memcpy(entry.achName, name.c_str(), name.size() + 1);
    std::memcpy(out + used, &entry, kNameOffset + name.size() + 1);
    if (delivered > 0) {
      const ULONG offset = static_cast<ULONG>(used - previous);
      std::memcpy(out + previous + offsetof(FILEFINDBUF3, oNextEntryOffset), &offset,
                  sizeof offset);
    }
    previous = used;
    used += size;
    ++delivered;
    ++s.next;
  }
  *pcount = delivered;
  return delivered ? NO_ERROR : ERROR_NO_MORE_FILES;
}

APIRET directoryError(int err, const std::string& dir) {
  if (err == ENOENT || err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return fromErrno(err, dir);
}

}  // namespace
}  // namespace pm::cp

using namespace pm::cp;

extern "C" {

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel) try {
  if (auto rc = pm::fault::shouldFail("DosFindFirst")) return *rc;
  if (!pszFileSpec || !phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0)
    return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;

  HDIR hdir = *phdir;
  if (hdir == HDIR_CREATE) {
    hdir = freeHandle();
  } else if (hdir != HDIR_SYSTEM && !searches().count(hdir)) {
    return ERROR_INVALID_HANDLE;
  }
  closeSearch(hdir);

  const std::string_view full(pszFileSpec);
  const auto slash = full.rfind('/');
  const std::string dir(slash == std::string_view::npos ? std::string_view(".")
                        : slash == 0                    ? std::string_view("/")
                                                        : full.substr(0, slash));
  const std::string pattern(slash == std::string_view::npos ? full : full.substr(slash + 1));

  Search s;
  s.attributes = flAttribute;
  s.dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.dirFd < 0) return directoryError(errno, dir);
  // The directory is closed again on every way out (a failed allocation included)
  // unless the search is kept.
  struct CloseUnlessKept {
    int& fd;
    ~CloseUnlessKept() {
      if (fd >= 0) ::close(fd);
    }
  } closeUnlessKept{s.dirFd};
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const int listFd = ::dup(s.dirFd);
  std::unique_ptr<DIR, CloseDir> d(listFd >= 0 ? ::fdopendir(listFd) : nullptr);
  if (!d) {
    const int err = errno;
    if (listFd >= 0) ::close(listFd);
    return directoryError(err, dir);
  }
  while (const dirent* e = ::readdir(d.get())) {
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), e->d_name, FNM_NOESCAPE) == 0)
      s.names.emplace_back(e->d_name);
  }
  d.reset();
  std::sort(s.names.begin(), s.names.end());

  const APIRET rc = deliver(s, pfindbuf, cbBuf, pcFileNames);
  if (rc != NO_ERROR) return rc;
  Search& kept = searches()[hdir];
  kept = std::move(s);
  s.dirFd = -1;
  *phdir = hdir;
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) try {
  if (auto rc = pm::fault::shouldFail("DosFindNext")) return *rc;
  auto it = searches().find(hDir);
  if (it == searches().end()) return ERROR_INVALID_HANDLE;
  if (!pfindbuf || !pcFilenames || *pcFilenames == 0) return ERROR_INVALID_PARAMETER;
  return deliver(it->second, pfindbuf, cbfindbuf, pcFilenames);
} catch (...) {
  return pm::core::failedDosEntry();
}

APIRET DosFindClose(HDIR hDir) try {
  if (auto rc = pm::fault::shouldFail("DosFindClose")) return *rc;
  if (!searches().count(hDir)) return ERROR_INVALID_HANDLE;
  closeSearch(hDir);
  return NO_ERROR;
} catch (...) {
  return pm::core::failedDosEntry();
}

}  // extern "C"
