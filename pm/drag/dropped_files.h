// The files another program's drag offers (its text/uri-list), checked before one
// of our windows is asked whether it takes them.
//
// A drag is usable only when every URI names a local file (file_uri.h) that is a
// regular file this process can open for reading; directories, other hosts, other
// schemes and unreadable files make the whole drag refused. The files are only ever
// read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm::drag::dropped {

struct File {
  std::string path;    // as it opens
  std::string folder;  // the name of the folder it is in ("/" for the root)
  std::string name;    // its own name
};

// Every file the URIs name, in order; empty when any of them fails the checks or
// there is none.
std::vector<File> readableFiles(const std::vector<std::string>& uris, std::string_view hostName);

}  // namespace pm::drag::dropped
