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
#include "pm/backend/wayland/wl_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "pm/backend/wayland/wl_backend.h"

namespace pm::backend::wayland {
namespace {

constexpr size_t kMaxLeaf = 64;
constexpr long kMaxPid = 0x3fffffff;

bool leafChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string peerNameText(const std::string& endpoint, long pid) {
  return endpoint + " " + std::to_string(pid) + "\n";
}

std::optional<PeerName> parsePeerName(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank > kMaxLeaf || text[0] == '.')
    return std::nullopt;
  for (size_t i = 0; i < blank; ++i)
    if (!leafChar(text[i])) return std::nullopt;
  const std::string_view digits = text.substr(blank + 1);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid > kMaxPid) return std::nullopt;
  return PeerName{std::string(text.substr(0, blank)), pid};
}

void WaylandBackend::peerSend(int fd) {
  if (dragEndpoint_.empty() || outgoing_.size() >= 16) {
    ::close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  outgoing_.push_back({fd, peerNameText(dragEndpoint_, getpid()), 0, -1});
  writeOut();
}

void WaylandBackend::peerRead(const std::string& data) {
  auto name = parsePeerName(data);
  in_.peer = name.has_value();  // else a drag that offers nothing we take
  in_.peerEndpoint = name ? name->endpoint : std::string();
  in_.peerPid = name ? name->pid : 0;
}

}  // namespace pm::backend::wayland
