// The settings a desktop's settings manager publishes on X (the XSETTINGS
// protocol), read from the bytes of the manager's _XSETTINGS_SETTINGS property.
//
// The property belongs to another program: every length and count in it is
// checked against the bytes that are there, names and strings are bounded, and a
// property that does not parse whole gives nothing (the caller keeps what it had).
// `desktopSettings` then turns the few settings the platform follows into its own
// values, each checked against a sensible range; a setting that is absent, of the
// wrong type or out of range leaves the value it had.
//
// Layout (all numbers in the byte order of the first byte: 0 LSB first, 1 MSB first):
//   byte order, 3 unused, CARD32 serial, CARD32 number of settings, then each
//   setting: CARD8 type (0 integer, 1 string, 2 colour), 1 unused, CARD16 name
//   length, the name padded to 4, CARD32 serial of its last change, and the value:
//   INT32; or CARD32 length and the bytes padded to 4; or four CARD16 (red, blue,
//   green, alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "pm/desktop/settings.h"

namespace pm::backend::xsettings {

struct Value {
  enum class Type { Integer, String, Color } type = Type::Integer;
  int32_t integer = 0;
  std::string string;
  uint16_t color[4] = {};  // red, green, blue, alpha
};

// Beyond these the property is refused: a manager has a few dozen short settings.
inline constexpr size_t kMaxBytes = 1 << 20;
inline constexpr size_t kMaxNameBytes = 256;
inline constexpr size_t kMaxStringBytes = 4096;

struct Parsed {
  uint32_t serial = 0;
  std::map<std::string, Value> values;
};

std::optional<Parsed> parse(const unsigned char* data, size_t size);

// The platform's settings from the manager's, on top of `base`.
desktop::Settings desktopSettings(const Parsed& parsed, desktop::Settings base);

}  // namespace pm::backend::xsettings
