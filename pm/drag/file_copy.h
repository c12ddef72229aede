// Copying the files of another program's drop into the files our targets name, and
// what the user is told when one cannot be copied.
//
// A copy is checked against what its file was when the drag was looked at
// (dropped_files.h): the file that opens must be that one, of that size and time,
// and must end where that size ends; a file that was swapped, shrunk, grown or
// written meanwhile fails the copy, as does a write that finds no room. Copies run
// on a thread of their own, one after the other, a part at a time, so that neither
// a large file nor a slow disk holds up the event loop; each one's outcome waits
// for the event loop behind a descriptor that becomes readable (for Backend::watch).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pm/drag/dropped_files.h"

namespace pm::drag::dropped {

enum class Failure {
  None,
  OutOfSpace,  // the disk (or the file size limit) is full
  Changed,     // the file is not what it was when it was dropped
  Unreadable,
  Unwritable,
  TooLarge,  // a text beyond what is taken
  Broken,    // the other program stopped sending
};

// What the user reads about the failure, in the program's words where it has them.
std::string failureText(Failure f);
// The failure of a write that failed with `err`.
Failure writeFailure(int err);

class FileCopy {
 public:
  static constexpr std::size_t kPart = 1 << 20;
  enum class Step { More, Done, Failed };

  // Copies `from` into the file at `to`, which our target created; it is opened
  // (never created, never through a link) at the first step.
  FileCopy(File from, std::string to);
  ~FileCopy();
  FileCopy(const FileCopy&) = delete;
  FileCopy& operator=(const FileCopy&) = delete;

  // Copies the next part, opening the file first.
  Step step();
  Failure failure() const { return failure_; }
  const File& file() const { return from_; }

 private:
  Step fail(Failure f);
  bool unchanged() const;  // the open file is still as it was checked

  File from_;
  std::string to_;
  int in_ = -1;
  int out_ = -1;
  std::unique_ptr<char[]> buf_;
  std::uint64_t done_ = 0;
  Failure failure_ = Failure::None;
};

class CopyWorker {
 public:
  struct Result {
    unsigned long item;
    std::string path;
    Failure failure;
  };

  CopyWorker();
  // Stops after the part under way and waits for the thread.
  ~CopyWorker();
  CopyWorker(const CopyWorker&) = delete;
  CopyWorker& operator=(const CopyWorker&) = delete;

  bool ok() const { return readyFd_ >= 0; }
  int readyFd() const { return readyFd_; }
  void add(unsigned long item, std::unique_ptr<FileCopy> copy);
  // The copies that ended since the last call.
  std::vector<Result> take();

 private:
  void run();

  int readyFd_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<unsigned long, std::unique_ptr<FileCopy>>> jobs_;
  std::vector<Result> results_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pm::drag::dropped
