// Reading the XSETTINGS property: a bounded cursor over the bytes, and the
// settings the platform follows.
#include "pm/desktop/xsettings.h"

#include <cmath>

namespace pm::backend::xsettings {
namespace {

// Each read checks the bytes left before it touches any, and moves the position only when it
// succeeds. So pos_ never passes size_, and the subtraction in left() cannot wrap.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size, bool msbFirst)
      : data_(data), size_(size), msb_(msbFirst) {}

  size_t left() const { return size_ - pos_; }

  bool skip(size_t n) {
    if (n > left()) return false;
    pos_ += n;
    return true;
  }
  bool card8(uint8_t& v) {
    if (left() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool card16(uint16_t& v) {
    uint32_t w = 0;
    if (!number(2, w)) return false;
    v = static_cast<uint16_t>(w);
    return true;
  }
  bool card32(uint32_t& v) { return number(4, v); }
  // `n` bytes, then the padding to the next multiple of 4.
  bool bytes(size_t n, std::string& out) {
    // The outer % 4 turns a padding of 4 into 0: 5 bytes take 8, while 8 bytes take 8.
    const size_t padded = n + ((4 - n % 4) % 4);
    // Testing n as well matters when n is so close to the largest size_t that padded wraps round
    // to a small number.
    if (n > left() || padded > left()) return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += padded;
    return true;
  }

 private:
  bool number(size_t n, uint32_t& v) {
    if (left() < n) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) {
      // Picks the most significant byte first in either order: the bytes 34 12 (hex), LSB first,
      // are read as index 1, then 0, giving 0x1234.
      const uint32_t byte = data_[pos_ + (msb_ ? i : n - 1 - i)];
      v = (v << 8) | byte;
    }
    pos_ += n;
    return true;
  }

  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  bool msb_;
};

// A string the platform takes as a font name or a keyword: printable, no control
// bytes (it ends up in a pango font description and in comparisons only).
bool printable(const std::string& s) {
  // The unsigned type matters: bytes from 0x80 up, as in UTF-8 names, would be negative in a
  // signed char and fail the test against 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A setting of another type is treated as absent. The pointer leads into `p` and is good only
// while that entry exists.
const Value* find(const Parsed& p, const char* name, Value::Type type) {
  auto it = p.values.find(name);
  return it != p.values.end() && it->second.type == type ? &it->second : nullptr;
}

}  // namespace

std::optional<Parsed> parse(const unsigned char* data, size_t size) {
  // The fixed header takes 12 bytes: 4 for the byte order and its padding, 4 for the serial, 4 for
  // the count.
  if (!data || size < 12 || size > kMaxBytes) return std::nullopt;
  if (data[0] > 1) return std::nullopt;
  Reader r(data, size, data[0] == 1);
  Parsed out;
  uint32_t count = 0;
  // The first skip passes the byte order mark, already taken from data[0], and the 3 unused bytes.
  if (!r.skip(4) || !r.card32(out.serial) || !r.card32(count)) return std::nullopt;
  // The smallest setting (an integer with a one-byte name) takes 16 bytes.
  if (count > r.left() / 16) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    uint16_t nameLen = 0;
    uint32_t lastChange = 0;
    std::string name;
    if (!r.card8(type) || !r.skip(1) || !r.card16(nameLen)) return std::nullopt;
    if (nameLen == 0 || nameLen > kMaxNameBytes || !r.bytes(nameLen, name)) return std::nullopt;
    if (!r.card32(lastChange)) return std::nullopt;
    Value v;
    switch (type) {
      case 0: {
        uint32_t n = 0;
        if (!r.card32(n)) return std::nullopt;
        v.type = Value::Type::Integer;
        // The unsigned bits are taken as two's complement, so 0xFFFFFFFF becomes -1.
        v.integer = static_cast<int32_t>(n);
        break;
      }
      case 1: {
        uint32_t len = 0;
        // The length is bounded before bytes() runs, so a huge one is refused before anything is
        // allocated for it.
        if (!r.card32(len) || len > kMaxStringBytes || !r.bytes(len, v.string)) return std::nullopt;
        v.type = Value::Type::String;
        break;
      }
      case 2: {
        uint16_t red = 0, blue = 0, green = 0, alpha = 0;
        if (!r.card16(red) || !r.card16(blue) || !r.card16(green) || !r.card16(alpha))
          return std::nullopt;
        v.type = Value::Type::Color;
        // Blue comes before green in the property, but Value keeps red, green, blue, alpha.
        v.color[0] = red, v.color[1] = green, v.color[2] = blue, v.color[3] = alpha;
        break;
      }
      default:
        // The size of an unknown type's value is not known, so the start of the next setting
        // cannot be found and the whole property is refused.
        return std::nullopt;
    }
    out.values[name] = std::move(v);  // a name given twice: the later one counts
  }
  // Bytes after the last counted setting are ignored.
  return out;
}

desktop::Settings desktopSettings(const Parsed& p, desktop::Settings s) {
  using T = Value::Type;
  // Xft/DPI is in 1024ths of a dot per inch; -1 means "the default".
  if (const Value* v = find(p, "Xft/DPI", T::Integer)) {
    // 98304 / 1024.0 gives 96. The -1 comes out just below 0, fails the kMinDpi test and so leaves
    // s.dpi alone.
    const double dpi = v->integer / 1024.0;
    if (dpi >= desktop::kMinDpi && dpi <= desktop::kMaxDpi) s.dpi = dpi;
  }
  if (const Value* v = find(p, "Net/DoubleClickTime", T::Integer);
      v && v->integer >= 50 && v->integer <= 5000)
    s.doubleClickMs = static_cast<unsigned long>(v->integer);
  if (const Value* v = find(p, "Net/DndDragThreshold", T::Integer);
      v && v->integer >= 1 && v->integer <= 200)
    s.dragThreshold = v->integer;
  if (const Value* v = find(p, "Gtk/FontName", T::String);
      v && !v->string.empty() && v->string.size() <= 200 && printable(v->string))
    s.font = v->string;
  // A negative value keeps what `s` had; any positive one counts as 1.
  if (const Value* v = find(p, "Xft/Antialias", T::Integer); v && v->integer >= 0)
    s.antialias = v->integer ? 1 : 0;
  if (const Value* v = find(p, "Xft/Hinting", T::Integer); v && v->integer >= 0)
    s.hinting = v->integer ? 1 : 0;
  if (const Value* v = find(p, "Xft/HintStyle", T::String)) {
    // Only these exact spellings are taken over; any other string leaves hintStyle unchanged.
    for (const char* known : {"hintnone", "hintslight", "hintmedium", "hintfull"})
      if (v->string == known) s.hintStyle = v->string;
  }
  if (const Value* v = find(p, "Xft/RGBA", T::String)) {
    for (const char* known : {"none", "rgb", "bgr", "vrgb", "vbgr"})
      if (v->string == known) s.rgba = v->string;
  }
  return s;
}

}  // namespace pm::backend::xsettings
