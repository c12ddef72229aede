// The files another program's drag offers (its text/uri-list), checked before one
// of our windows is asked whether it takes them.
//
// A drag is usable only when every URI names a local file (file_uri.h) that is a
// regular file this process can open for reading, outside the kernel's own file
// systems (/proc, /sys, /dev and their kind, whose "files" tell sizes they do not
// have), and when all of them together fit in the free space of the folder they are
// to be copied into, less a margin. Directories, other hosts, other schemes,
// unreadable files and any such file make the whole drag refused. The files are only
// ever read; what each one was when it was checked (its identity, size and time) is
// kept, so that the copy can tell a file that changed since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pm::drag::dropped {

struct File {
  std::string path;    // as it opens
  std::string folder;  // the name of the folder it is in ("/" for the root)
  std::string name;    // its own name
  // What it was when it was checked.
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  timespec mtime{};
};

// Every file the URIs name, in order; empty when any of them fails the checks or
// there is none, and then `why` (when given) tells which check.
std::vector<File> readableFiles(const std::vector<std::string>& uris, std::string_view hostName,
                                std::string* why = nullptr);

// Whether any of the URIs is a local file: URI (a drag that offers files, however
// they fare in the checks).
bool namesFiles(const std::vector<std::string>& uris, std::string_view hostName);

// The bytes that may still be written into `folder` (the free space for this
// process less a margin that leaves the disk usable); 0 when it cannot be told.
std::uint64_t room(const std::string& folder);

}  // namespace pm::drag::dropped
