// The sockets that carry a rendering conversation between two programs.
//
// Each program that shares its desktop listens on one Unix stream socket (an
// Endpoint) in its runtime directory: $XDG_RUNTIME_DIR, or, when that is unset, a
// private directory of its own user (mode 0700) below the system's temporary
// directory. Its top-level windows name the socket by its leaf name only; a peer joins
// that leaf to its own runtime directory, so a name read from another program's
// window can never point anywhere else.
//
// A Link is one connection, non-blocking. It is accepted only from a process of the
// same user, and a link that was opened to a window's program only when the
// process at the other end is the one the window names (SO_PEERCRED). Frames are read
// whole (wire.h); a frame whose header is refused ends the link, since nothing after
// it can be trusted. Descriptors that come with the bytes (SCM_RIGHTS) wait in a short
// queue until a message takes one; a peer that sends more than a few is cut off.
// Writing never waits: what the peer's socket buffer cannot take now is queued, in
// order, and written out as the socket takes it (flush); a peer whose queue would
// grow beyond kMaxQueued bytes does not read and its link is closed.
#pragma once

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pm/drag/wire.h"

namespace pm::drag::link {

// The bytes a link may hold for a peer that does not read: two frames of the largest size.
constexpr size_t kMaxQueued = 2 * (wire::kHeaderSize + wire::kMaxBody);

// The directory the endpoints live in, created private when it is our own; empty when
// it cannot be had (or is not safe: not a directory of ours, or open to others).
std::string runtimeDirectory();
// The private directory of our user below the system's temporary directory (where
// runtimeDirectory() falls back to), made when `make`; empty when it is not there or
// not safe.
std::string temporaryDirectory(bool make);

// Whether `leaf` may name an endpoint: 1 to 64 characters of [A-Za-z0-9._-], not
// starting with a dot.
bool validLeaf(const std::string& leaf);

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class Link {
 public:
  Link() = default;  // closed
  // Takes a connected stream socket (made non-blocking here).
  explicit Link(Fd fd);

  // The socket's number, until close(), also after the link broke.
  int fd() const { return fd_.get(); }
  // Whether the link works: not closed, and not broken.
  bool open() const { return fd_ && !broken_; }
  // The process at the other end, from the kernel; 0 when unknown.
  pid_t peerPid() const { return pid_; }
  uid_t peerUid() const { return uid_; }

  // Sends one frame, with `attach` passed along (SCM_RIGHTS) when it is a descriptor
  // (the link keeps a duplicate while the frame waits). What the socket does not
  // take at once is queued. False (and the link closed) when the frame cannot go:
  // the socket broke, or the queue would hold more than kMaxQueued bytes.
  bool send(const wire::Message& m, int attach);
  // Writes out what is queued, as far as the socket takes it without waiting. False
  // (and the link closed) when the socket broke.
  bool flush();
  // Bytes queued and not yet written.
  size_t queued() const { return queuedBytes_; }

  // Reads what has arrived without waiting. False when the link closed or broke (the
  // peer went away, or sent a frame that is not acceptable). A link that broke keeps
  // its socket, unused, until close().
  bool readAvailable();
  // The next complete message, decoded; `why` says why a frame was refused (the link
  // is then closed and nothing more comes).
  std::optional<wire::Message> next(std::string* why = nullptr);
  // The oldest descriptor that came along and was not yet taken; empty when none.
  Fd takeDescriptor();

  // Waits at most timeoutMs for bytes to read, writing out what is queued as the
  // socket takes it meanwhile. False on timeout.
  bool waitReadable(int timeoutMs);

  void close();
  const std::string& closeReason() const { return reason_; }
  // Whether the link ended because the peer closed its end in order (not cut off).
  bool closedByPeer() const { return closedByPeer_; }

 private:
  void fail(const std::string& why);

  struct Pending {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    Fd attach;  // goes with the frame's first byte
  };

  Fd fd_;
  pid_t pid_ = 0;
  uid_t uid_ = static_cast<uid_t>(-1);
  std::vector<uint8_t> in_;
  std::deque<Fd> descriptors_;
  std::deque<Pending> out_;
  size_t queuedBytes_ = 0;
  std::string reason_;
  bool broken_ = false;
  bool closedByPeer_ = false;
};

// The listening socket of this program.
class Endpoint {
 public:
  // Creates the socket in runtimeDirectory() under a fresh leaf name; closed when
  // that fails.
  Endpoint();
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const std::string& leaf() const { return leaf_; }

  // A connection that is waiting, from a process of our own user; empty when none
  // (connections of other users are closed at once).
  std::optional<Link> accept();

 private:
  Fd fd_;
  std::string leaf_;
  std::string path_;
};

// Connects to the endpoint `leaf` of our runtime directory and accepts the link only
// when the process at the other end is of our user and is `pid`.
std::optional<Link> connectTo(const std::string& leaf, pid_t pid);

}  // namespace pm::drag::link
