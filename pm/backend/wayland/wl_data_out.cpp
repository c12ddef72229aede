// Replies to other programs' reads (the clipboard's text, a drag's forms): each
// goes to the descriptor the reader handed over, written from the event loop as
// the reader takes it, never waiting. A reply may be bytes, a file read at its own
// offset (pread, so that several readers share one descriptor), or both; a file of
// Latin-1 bytes may go out as UTF-8. A reader that takes nothing for kStallMs is
// dropped, as is one that closed its end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pm/backend/wayland/wl_backend.h"

namespace pm::backend::wayland {
namespace {

constexpr int kStallMs = 5000;
constexpr size_t kMaxOutgoing = 16;  // running at once; more are refused
constexpr size_t kChunk = 64 * 1024;

std::chrono::steady_clock::time_point stallDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMs);
}

}  // namespace

// `from` (when >= 0) is duplicated: the caller keeps its own.
void WaylandBackend::sendOut(int fd, std::string bytes, int from, bool widen) {
  if (outgoing_.size() >= kMaxOutgoing) {
    ::close(fd);
    return;
  }
  Outgoing o;
  o.fd = fd;
  o.data = std::move(bytes);
  o.widen = widen;
  if (from >= 0 && (o.from = fcntl(from, F_DUPFD_CLOEXEC, 0)) < 0) {
    ::close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  o.deadline = stallDeadline();
  outgoing_.push_back(std::move(o));
  writeOut();
}

// Writes what the descriptors take now, a file's bytes a chunk at a time; a reader
// that went away or has it all is let go.
void WaylandBackend::writeOut() {
  std::erase_if(outgoing_, [](Outgoing& o) {
    for (;;) {
      if (o.done == o.data.size() && o.from >= 0) {
        std::string raw(o.widen ? kChunk / 2 : kChunk, '\0');
        const ssize_t n = pread(o.from, raw.data(), raw.size(), o.at);
        o.data.clear();
        o.done = 0;
        if (n <= 0) break;
        o.at += n;
        if (o.widen)
          widenLatin1(raw.data(), static_cast<size_t>(n), o.data);
        else
          o.data.assign(raw.data(), static_cast<size_t>(n));
      }
      if (o.done == o.data.size()) break;
      const ssize_t n = ::write(o.fd, o.data.data() + o.done, o.data.size() - o.done);
      if (n > 0) {
        o.done += static_cast<size_t>(n);
        o.deadline = stallDeadline();
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
      break;
    }
    ::close(o.fd);
    if (o.from >= 0) ::close(o.from);
    return true;
  });
}

int WaylandBackend::outgoingWaitMs() const {
  if (outgoing_.empty()) return -1;
  auto first = outgoing_.front().deadline;
  for (const Outgoing& o : outgoing_) first = std::min(first, o.deadline);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  first - std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::max<long long>(left, 0) + 1);
}

void WaylandBackend::outgoingExpire() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(outgoing_, [now](Outgoing& o) {
    if (o.deadline > now) return false;
    ::close(o.fd);
    if (o.from >= 0) ::close(o.from);
    return true;
  });
}

}  // namespace pm::backend::wayland
