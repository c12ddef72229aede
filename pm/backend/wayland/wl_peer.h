// The data of the private type of a drag of this platform (kPeerType): the drag
// endpoint's leaf name and the process of the program that drags, "LEAF PID" and a
// newline. Read from another program, so parsed strictly and bounded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::backend::wayland {

struct PeerName {
  std::string endpoint;  // 1 to 64 characters of [A-Za-z0-9._-], not starting with a dot
  long pid = 0;
};

std::string peerNameText(const std::string& endpoint, long pid);
// Nullopt when the text is not exactly such a name.
std::optional<PeerName> parsePeerName(std::string_view text);

}  // namespace pm::backend::wayland
