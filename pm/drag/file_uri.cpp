// Reading local file: URIs (file_uri.h).
#include "pm/drag/file_uri.h"

#include <strings.h>
#include <unistd.h>

#include <climits>

namespace pm::drag::uri {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sizes are compared first, and they bound the comparison, since a view need not end in NUL.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<FileUri> split(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size() || !sameName(uri.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  FileUri parts;
  parts.rest = uri.substr(kScheme.size());
  if (parts.rest.substr(0, 2) == "//") {
    size_t slash = parts.rest.find('/', 2);
    if (slash == std::string_view::npos) return std::nullopt;
    parts.authority = parts.rest.substr(2, slash - 2);
    parts.rest = parts.rest.substr(slash);
  }
  return parts;
}

std::optional<std::string_view> localPath(std::string_view uri, std::string_view host) {
  if (uri.find('\0') != std::string_view::npos) return std::nullopt;
  auto parts = split(uri);
  if (!parts || parts->rest.empty() || parts->rest[0] != '/') return std::nullopt;
  // An empty host means that our own name is unknown; then only an empty authority or "localhost"
  // passes.
  if (!parts->authority.empty() && !sameName(parts->authority, "localhost") &&
      (host.empty() || !sameName(parts->authority, host)))
    return std::nullopt;
  return parts->rest;
}

std::optional<std::string> decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the text: "a%41" passes (1 + 2 < 4), "a%4" does not.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, an "A". Output is not decoded again, so "%2541" ends as "%41".
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is left out of the size and stays zero, so the name is terminated even if it was
  // cut.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace pm::drag::uri
