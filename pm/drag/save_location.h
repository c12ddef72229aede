// Where another program asks a drag of ours to save a file (direct save), checked
// and used as outside input.
//
// The target names a location as a file: URI. It is taken only when it is local
// (no host, "localhost" or this host's name) and its last component is the leaf we
// offered; the file is then created in that folder exclusively, never through a
// symbolic link and never over anything that is there, through descriptors only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm::drag::save {

// The leaf offered for an item's name: the name with ".txt" after it, "/", control
// characters and bytes that are not UTF-8 replaced by "_". Empty for an empty name.
std::string leafFor(std::string_view name);

// Where a location lies. A location without a host (or "localhost") is on the
// machine of the window that named it: `peerHost` (empty: it does not say, taken as
// this one).
enum class Place { NotAFile, Here, Elsewhere };
Place placeOf(std::string_view location, std::string_view hostName, std::string_view peerHost);

// The folders a location may mean, to try in order (a raw path, and the same path
// percent-decoded when that differs); empty when the location is not a local file:
// URI whose last component is `leaf`.
std::vector<std::string> foldersOf(std::string_view location, std::string_view leaf,
                                   std::string_view hostName);

// A file created for saving, open for writing.
class NewFile {
 public:
  enum class Status { Created, Exists, Failed };
  // Creates `leaf` in the first of `folders` that opens as a directory.
  NewFile(const std::vector<std::string>& folders, const std::string& leaf);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  Status status() const { return status_; }
  int fd() const { return fd_; }
  int dirFd() const { return dir_; }  // the folder it was made in
  // Keeps the file (closing it); false when closing it failed, then it is removed.
  bool keep();
  // Removes the file, if the name still is the file we created.
  void remove();

 private:
  Status status_ = Status::Failed;
  int dir_ = -1;
  int fd_ = -1;
  std::string leaf_;
};

}  // namespace pm::drag::save
