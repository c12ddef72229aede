// The lines of a text/uri-list (uri_list.h).
#include "pm/backend/uri_list.h"

namespace pm::backend {

std::vector<std::string> uriLines(std::string_view text) {
  std::vector<std::string> out;
  // Only kept lines count towards the cap.
  while (!text.empty() && out.size() < kMaxUris) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a last LF, npos + 1 would wrap to 0 and take the same line again.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    // Tested after the trimming, so a lone CR counts as empty.
    if (line.empty() || line[0] == '#') continue;
    out.emplace_back(line);
  }
  return out;
}

}  // namespace pm::backend
