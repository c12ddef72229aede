// The lines of a text/uri-list another program sent (a drag's file list): what
// every desktop back end hands the drag manager as the URIs a drag offers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pm::backend {

// At most this many URIs of one list are taken.
inline constexpr std::size_t kMaxUris = 1024;

// The lines of `text`: CR LF (or LF) separated, comments and empty lines left out,
// a trailing NUL (some senders add one) dropped; at most kMaxUris of them.
std::vector<std::string> uriLines(std::string_view text);

}  // namespace pm::backend
