// A drag between two programs of this platform on one compositor. Each program sees
// the pointer only over its own windows, so the target drives the drag manager's
// conversation (pm/drag/peer_pointer.h): our drags offer the private type kPeerType,
// whose data names our drag endpoint (a leaf name in the runtime directory) and our
// process, "LEAF PID"; a drag over our windows that offers it is read for that name,
// and its positions go to the drag manager as DesktopDragOver with desktopDragOffer
// naming the program, instead of its files or text.
//
// What another program writes there is its word: the name is bounded and checked
// here, and the drag manager connects only to a socket of our own runtime directory
// whose process is the one named, of our own user.
#include <unistd.h>

#include <fcntl.h>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "pm/backend/wayland/wl_backend.h"

namespace pm::backend::wayland {
namespace {

constexpr size_t kMaxLeaf = 64;

bool leafChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

void WaylandBackend::peerSend(int fd) {
  if (dragEndpoint_.empty() || outgoing_.size() >= 16) {
    ::close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  outgoing_.push_back({fd, dragEndpoint_ + " " + std::to_string(getpid()) + "\n", 0, -1});
  writeOut();
}

void WaylandBackend::peerRead(const std::string& data) {
  in_.peerEndpoint.clear();
  in_.peerPid = 0;
  const size_t blank = data.find(' ');
  if (blank == 0 || blank == std::string::npos || blank > kMaxLeaf || data[0] == '.') return;
  for (size_t i = 0; i < blank; ++i)
    if (!leafChar(data[i])) return;
  const char* first = data.data() + blank + 1;
  const char* last = data.data() + data.size();
  if (last > first && last[-1] == '\n') --last;
  long pid = 0;
  auto [end, ec] = std::from_chars(first, last, pid);
  if (ec != std::errc() || end != last || pid <= 0 || pid > 0x3fffffff) return;
  in_.peerEndpoint = data.substr(0, blank);
  in_.peerPid = pid;
}

}  // namespace pm::backend::wayland
