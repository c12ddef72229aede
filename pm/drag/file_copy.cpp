// Copying dropped files (file_copy.h).
#include "pm/drag/file_copy.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pm::drag::dropped {

// The switch has no default and names each enumerator. The return after it is reached only by a
// value outside the enumeration, which then reads as no failure text.
std::string failureText(Failure f) {
  switch (f) {
    case Failure::None:
      return {};
    case Failure::OutOfSpace:
      return "Out of disk space!";
    case Failure::Changed:
      return "It changed while it was being copied.";
    case Failure::Unreadable:
      return "It could not be read.";
    case Failure::Unwritable:
      return "It could not be written.";
    case Failure::TooLarge:
      return "It is too large.";
    case Failure::Broken:
      return "The program it came from stopped sending it.";
  }
  return {};
}

// A write past the file size limit (EFBIG) counts as a full disk, as does a used-up quota
// (EDQUOT). Other errors count as Unwritable.
Failure writeFailure(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? Failure::OutOfSpace : Failure::Unwritable;
}

FileCopy::FileCopy(File from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

FileCopy::~FileCopy() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

// The failure is kept, so a later step() returns Failed at once and opens nothing again. Setting
// both descriptors to -1 keeps the destructor from closing them a second time.
FileCopy::Step FileCopy::fail(Failure f) {
  failure_ = f;
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
  buf_.reset();
  return Step::Failed;
}

// Asks the open descriptor, not the path, so a rename in between cannot make the check look at
// another file than the one being read. It needs in_ to be open.
bool FileCopy::unchanged() const {
  struct stat st {};
  return fstat(in_, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == from_.dev &&
         st.st_ino == from_.ino && static_cast<std::uint64_t>(st.st_size) == from_.size &&
         st.st_mtim.tv_sec == from_.mtime.tv_sec && st.st_mtim.tv_nsec == from_.mtime.tv_nsec;
}

FileCopy::Step FileCopy::step() {
  if (failure_ != Failure::None) return Step::Failed;
  if (in_ < 0) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; unchanged() then
    // refuses whatever is not a regular file. The target is opened, and so truncated, only after
    // that check has passed.
    in_ = open(from_.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in_ < 0) return fail(errno == ENOENT ? Failure::Changed : Failure::Unreadable);
    if (!unchanged()) return fail(Failure::Changed);
    out_ = open(to_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (out_ < 0) return fail(Failure::Unwritable);
    buf_ = std::make_unique<char[]>(kPart);
  }
  char* buf = buf_.get();
  // done_ never passes the size, since each read asks for at most what is left, so this cannot
  // wrap. A file of 2.5 MiB takes four steps: 1 MiB, 1 MiB, 0.5 MiB, then the one-byte probe for
  // its end. An empty file is probed in its first step and is Done there.
  std::uint64_t left = from_.size - done_;
  // At the size it had, one byte more is asked for: a file that grew shows it.
  size_t want = left == 0 ? 1 : static_cast<size_t>(std::min<std::uint64_t>(left, kPart));
  ssize_t n;
  do n = read(in_, buf, want);
  while (n < 0 && errno == EINTR);
  if (n < 0) return fail(Failure::Unreadable);
  if (left == 0) {
    // The second check catches a file rewritten in place at the same length, which the probe alone
    // would miss.
    if (n > 0 || !unchanged()) return fail(Failure::Changed);
    int out = out_;
    // Cleared before close(), because fail() would otherwise close the same number again. The
    // result of close() counts, since some file systems report a failed write only there.
    out_ = -1;
    if (close(out) != 0) return fail(writeFailure(errno));
    close(in_);
    in_ = -1;
    buf_.reset();
    return Step::Done;
  }
  if (n == 0) return fail(Failure::Changed);  // it ends before its size: cut short
  // write() may take less than it is given, so the rest is offered again from put on. A write of
  // zero bytes ends the copy, as repeating it could loop forever.
  for (ssize_t put = 0; put < n;) {
    ssize_t w = write(out_, buf + put, static_cast<size_t>(n - put));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(writeFailure(errno));
    if (w == 0) return fail(Failure::OutOfSpace);
    put += w;
  }
  done_ += static_cast<std::uint64_t>(n);
  return Step::More;
}

// Non-blocking, so that take() returns even when no copy has ended. The counter adds up several
// endings into one readable state.
CopyWorker::CopyWorker() { readyFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CopyWorker::~CopyWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that the worker cannot test its wait condition, miss the change and
    // then sleep through the notification.
    stop_ = true;
  }
  wake_.notify_all();
  // The thread must have ended before readyFd_ is closed, as run() writes to it. Jobs still queued
  // are dropped without a result.
  if (thread_.joinable()) thread_.join();
  if (readyFd_ >= 0) close(readyFd_);
}

void CopyWorker::add(unsigned long item, std::unique_ptr<FileCopy> copy) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(item, std::move(copy));
  }
  // The thread starts with the first job and runs until destruction, so this happens once. thread_
  // is not covered by the mutex: add() must be called from one thread at a time.
  if (!thread_.joinable()) thread_ = std::thread(&CopyWorker::run, this);
  wake_.notify_all();
}

std::vector<CopyWorker::Result> CopyWorker::take() {
  std::uint64_t v;
  // Resets the counter before the results are taken. A copy that ends in between is either taken
  // below or signals again; in the other order its signal could be cleared while its result stayed
  // behind.
  [[maybe_unused]] auto n = read(readyFd_, &v, sizeof v);
  std::lock_guard lock(mutex_);
  return std::exchange(results_, {});
}

void CopyWorker::run() {
  for (;;) {
    std::unique_ptr<FileCopy> copy;
    unsigned long item = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      item = jobs_.front().first;
      copy = std::move(jobs_.front().second);
      jobs_.pop_front();
    }
    FileCopy::Step s;
    do {
      // Runs without the mutex, so add() and take() never wait for the disk. The lock below is
      // held just long enough to look at stop_ between parts.
      s = copy->step();
      std::lock_guard lock(mutex_);
      if (stop_) return;
    } while (s == FileCopy::Step::More);
    {
      std::lock_guard lock(mutex_);
      // The result is stored before the descriptor is signalled, so whoever wakes finds it. Failed
      // copies are reported here too, with their failure.
      results_.push_back({item, copy->file().path, copy->failure()});
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(readyFd_, &one, sizeof one);
  }
}

}  // namespace pm::drag::dropped
