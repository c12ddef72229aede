// Fuzz target: the XSETTINGS property of a desktop's settings manager, read by the
// X11 back end from another program's window.
//
// Input: the property's bytes, as they would come from XGetWindowProperty. Checked
// besides memory safety: what parses is bounded (names and strings within their
// limits, no more settings than the bytes could hold), and the platform's settings
// made from it stay in their ranges whatever the property says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pm/desktop/xsettings.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace xs = pm::backend::xsettings;
  // A copy of exactly the input's size, so that a read past its end is caught.
  std::vector<unsigned char> bytes(data, data + size);
  auto parsed = xs::parse(bytes.data(), bytes.size());
  if (!parsed) return 0;
  check(parsed->values.size() <= size / 16, "more settings than the bytes hold");
  for (const auto& [name, value] : parsed->values) {
    check(!name.empty() && name.size() <= xs::kMaxNameBytes, "name length");
    check(value.string.size() <= xs::kMaxStringBytes, "string length");
  }
  const pm::desktop::Settings s = xs::desktopSettings(*parsed, pm::desktop::Settings{});
  check(s.dpi >= pm::desktop::kMinDpi && s.dpi <= pm::desktop::kMaxDpi, "resolution");
  check(s.doubleClickMs >= 50 && s.doubleClickMs <= 5000, "double-click time");
  check(s.dragThreshold >= 1 && s.dragThreshold <= 200, "drag threshold");
  check(s.font.size() <= 200, "font name");
  for (unsigned char c : s.font) check(c >= 0x20 && c != 0x7F, "control byte in the font name");
  return 0;
}
