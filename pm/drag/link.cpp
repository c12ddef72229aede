// The endpoint and the links of the conversation sockets (link.h), over POSIX
// sockets: AF_UNIX stream sockets, SO_PEERCRED for the peer's identity, SCM_RIGHTS
// for descriptors, poll for the bounded waits.
#include "pm/drag/link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "pm/drag/run_mark.h"

namespace pm::drag::link {
namespace {

// Descriptors a peer may have on their way to us at once.
constexpr size_t kMaxDescriptors = 8;

// A directory that only we can enter: ours, a directory, not a link, closed to others.
bool privateDirectory(const std::string& path) {
  // lstat() reports a link as itself, so a link to a directory fails S_ISDIR. The mask 077 covers
  // the group's and others' bits: 0700 passes, 0750 does not.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must leave room for its final NUL, which the copy below includes. A longer path is
  // refused, not cut, as a cut one would name another socket.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool credentials(int fd, pid_t& pid, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  pid = cred.pid;
  uid = cred.uid;
  return true;
}

// Never negative, because poll() takes a negative timeout as no limit at all.
long msLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  return left > 0 ? left : 0;
}

// "pm-drag-MARK-RANDOM": the run's mark (run_mark.h), or the process id alone when
// there is none.
std::string freshLeaf() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::string& mark = mark::inName();
  std::string run = mark.empty() ? std::to_string(getpid()) : mark;
  char buf[24];
  // The mask keeps 32 bits, so the suffix is a dash and eight hex digits. The generator is seeded
  // once per process and goes on from call to call, which gives each attempt of Endpoint a new
  // name.
  std::snprintf(buf, sizeof buf, "-%08llx",
                static_cast<unsigned long long>(random() & 0xffffffffULL));
  return "pm-drag-" + run + buf;
}

}  // namespace

std::string runtimeDirectory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // A relative, missing or less private directory is passed over for the one below the temporary
  // directory, which is made if needed.
  if (xdg && xdg[0] == '/' && privateDirectory(xdg)) return xdg;
  return temporaryDirectory(true);
}

std::string temporaryDirectory(bool make) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  std::string dir = base + "/pm-drag-" + std::to_string(getuid());
  // An existing directory is no error here, since anyone may have made that name in a shared
  // directory. The check that follows decides on its owner and mode, for a new one as well.
  if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return privateDirectory(dir) ? dir : std::string();
}

// Without a slash and without a leading dot, a leaf joined to a directory can name neither a place
// outside it nor the directory itself.
bool validLeaf(const std::string& leaf) {
  if (leaf.empty() || leaf.size() > 64 || leaf[0] == '.') return false;
  for (char c : leaf) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// When the credentials cannot be read the link starts out broken: open() is false, though fd()
// still gives the number.
Link::Link(Fd fd) : fd_(std::move(fd)) {
  if (!fd_) return;
  int flags = fcntl(fd_.get(), F_GETFL);
  if (flags >= 0) fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
  if (!credentials(fd_.get(), pid_, uid_)) fail("the peer's credentials cannot be read");
}

// The descriptor stays open, and its number taken, until close(): the owner must
// stop the back end watching it first.
void Link::fail(const std::string& why) {
  // The first reason stays, since later failures usually follow from it.
  if (reason_.empty()) reason_ = why;
  broken_ = true;
  descriptors_.clear();
  in_.clear();
  out_.clear();
  queuedBytes_ = 0;
}

void Link::close() {
  fd_ = Fd();
  descriptors_.clear();
  in_.clear();
  out_.clear();
  queuedBytes_ = 0;
}

bool Link::send(const wire::Message& m, int attach) {
  if (!open()) return false;
  Pending p;
  p.bytes = wire::encode(m);
  // A message that cannot be encoded is refused without harm to the link; false does not always
  // mean that the link is gone, so ask open().
  if (p.bytes.empty()) return false;
  if (queuedBytes_ + p.bytes.size() > kMaxQueued) {
    fail("the peer does not read");
    return false;
  }
  if (attach >= 0) {
    // The duplicate lets the caller close its own descriptor at once, even while the frame is
    // still queued.
    p.attach = Fd(fcntl(attach, F_DUPFD_CLOEXEC, 0));
    if (!p.attach) return false;
  }
  queuedBytes_ += p.bytes.size();
  out_.push_back(std::move(p));
  // New frames go to the end of the queue even when the socket has room, so a frame never
  // overtakes or splits one that is partly written.
  return flush();
}

bool Link::flush() {
  while (open() && !out_.empty()) {
    Pending& p = out_.front();
    // Goes on where the last write stopped. If 60 bytes of a 100-byte frame were taken, sent is 60
    // and the next pass offers 40.
    iovec iov{p.bytes.data() + p.sent, p.bytes.size() - p.sent};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (p.attach) {
      std::memset(control, 0, sizeof control);
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      int fd = p.attach.get();
      std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would by default
    // end the process.
    ssize_t n = sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // Dropped after any progress, even a partial write, or the rest of the frame would carry the
      // descriptor a second time.
      p.attach = Fd();  // it went with the first byte
      p.sent += static_cast<size_t>(n);
      queuedBytes_ -= static_cast<size_t>(n);
      if (p.sent == p.bytes.size()) out_.pop_front();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full socket buffer is no failure: the rest stays queued, and flush() has to be called
    // again once the socket is writable.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    fail(std::string("sending failed: ") + std::strerror(errno));
    return false;
  }
  return open();
}

// Reads until the socket is empty, which is the one way to return true. Frames are not looked at
// here; next() cuts them out of in_ afterwards.
bool Link::readAvailable() {
  while (open()) {
    uint8_t buf[16384];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd_.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) {
      fail(std::string("reading failed: ") + std::strerror(errno));
      return false;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The header's length is taken off and the rest divided by the size of an int: 8 bytes of
      // data are two descriptors.
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        // Each descriptor gets an owner at once, before the limits below are tested, so that
        // fail() closes them all when one is exceeded.
        descriptors_.emplace_back(fd);
      }
    }
    if (msg.msg_flags & MSG_CTRUNC) {
      fail("the peer sent more descriptors than a message may carry");
      return false;
    }
    if (descriptors_.size() > kMaxDescriptors) {
      fail("the peer sent too many descriptors");
      return false;
    }
    if (n == 0) {
      closedByPeer_ = true;
      fail("the peer closed the connection");
      return false;
    }
    in_.insert(in_.end(), buf, buf + n);
    // A frame is at most this long; more unread bytes than two of them is a flood.
    if (in_.size() > 2 * (wire::kHeaderSize + wire::kMaxBody)) {
      fail("the peer sends faster than it is read");
      return false;
    }
  }
  return false;
}

std::optional<wire::Message> Link::next(std::string* why) {
  if (in_.size() < wire::kHeaderSize) return std::nullopt;
  std::string reason;
  auto header = wire::decodeHeader(in_, &reason);
  if (!header) {
    if (why) *why = reason;
    fail("a message was refused: " + reason);
    return std::nullopt;
  }
  size_t whole = wire::kHeaderSize + header->length;
  // An incomplete frame stays in in_ until more has been read. An empty result thus means either
  // "not yet" or a refused frame; `why` is set only for the latter.
  if (in_.size() < whole) return std::nullopt;
  // The decoder sees just this frame, not the start of the next. The bytes are removed whether or
  // not it accepts them.
  auto m = wire::decode(std::span<const uint8_t>(in_.data(), whole), &reason);
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(whole));
  if (!m) {
    if (why) *why = reason;
    fail("a message was refused: " + reason);
  }
  return m;
}

// Descriptors are kept in order of arrival and are not tied to a message, so they must be taken in
// the order of the messages they came with.
Fd Link::takeDescriptor() {
  if (descriptors_.empty()) return Fd();
  Fd f = std::move(descriptors_.front());
  descriptors_.pop_front();
  return f;
}

bool Link::waitReadable(int timeoutMs) {
  // One deadline for the whole call: waking up to write out queued bytes does not prolong the
  // wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!open()) return false;
    // POLLOUT is asked for only while something is queued; an idle socket is nearly always
    // writable, and poll() would return at once over and over.
    pollfd p{fd_.get(), static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, static_cast<int>(msLeft(deadline))) <= 0) return false;
    // A hang-up or an error counts as readable, so that the caller goes on to readAvailable() and
    // learns how the link ended.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) return true;
    if (!flush()) return true;  // broken: the reading finds out
  }
}

Endpoint::Endpoint() {
  std::string dir = runtimeDirectory();
  if (dir.empty()) return;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string leaf = freshLeaf();
    std::string path = dir + "/" + leaf;
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return;
    Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return;
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      // Only a name that is taken is worth another try with a fresh leaf; other errors would
      // likely come again.
      if (errno == EADDRINUSE) continue;
      return;
    }
    // Done between bind() and listen(), as nobody can connect before the socket listens.
    chmod(path.c_str(), 0600);
    if (listen(s.get(), 8) != 0) {
      // path_ is not set yet, so the destructor would not remove this name. The members are filled
      // only once everything has worked.
      unlink(path.c_str());
      return;
    }
    fd_ = std::move(s);
    leaf_ = leaf;
    path_ = path;
    return;
  }
}

Endpoint::~Endpoint() {
  if (!path_.empty()) unlink(path_.c_str());
}

std::optional<Link> Endpoint::accept() {
  while (fd_) {
    Fd c(accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!c) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    pid_t pid = 0;
    uid_t uid = 0;
    // A refused connection closes as c goes out of scope, and the loop looks at the next one
    // waiting, so one foreign caller does not hide a later one of our own.
    if (!credentials(c.get(), pid, uid) || uid != getuid()) continue;  // closed here
    return Link(std::move(c));
  }
  return std::nullopt;
}

std::optional<Link> connectTo(const std::string& leaf, pid_t pid) {
  // A pid of 0 is refused up front, because peerPid() is 0 when the peer is unknown and the
  // comparison below would then match.
  if (!validLeaf(leaf) || pid <= 0) return std::nullopt;
  std::string dir = runtimeDirectory();
  if (dir.empty()) return std::nullopt;
  sockaddr_un addr;
  if (!fillAddress(dir + "/" + leaf, addr)) return std::nullopt;
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return std::nullopt;
  // The socket is still blocking here, so connect() finishes or fails before it returns; Link
  // makes it non-blocking afterwards.
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  Link l(std::move(s));
  // The name alone does not show who listens there, so the kernel's answer is compared with the
  // expected process. On a mismatch the link closes as it goes out of scope, with nothing sent.
  if (!l.open() || l.peerUid() != getuid() || l.peerPid() != pid) return std::nullopt;
  return l;
}

}  // namespace pm::drag::link
