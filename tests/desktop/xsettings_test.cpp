// The XSETTINGS property as a settings manager writes it, in both byte orders, and
// as a broken or hostile one might: every truncation, lengths and counts past the
// end, unknown types. Then the few settings the platform follows, with their ranges.
#include "pm/desktop/xsettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace xs = pm::backend::xsettings;

// Writes a property the way a manager does.
class Property {
 public:
  // Starts with the 12-byte head: the byte order, three unused bytes, the serial at offset 4 and
  // the count at offset 8. Settings are appended behind it.
  explicit Property(bool msbFirst, uint32_t serial = 7) : msb_(msbFirst) {
    bytes_ = {static_cast<unsigned char>(msbFirst ? 1 : 0), 0, 0, 0};
    card32(serial);
    card32(0);  // the count, filled in as settings are added
  }
  // The cast keeps the bit pattern of negative values: -5 is written as 0xFFFFFFFB.
  Property& integer(const std::string& name, int32_t v) {
    header(0, name);
    card32(static_cast<uint32_t>(v));
    return counted();
  }
  Property& string(const std::string& name, const std::string& v) {
    header(1, name);
    // The length is that of the text alone; the padding that follows is not counted.
    card32(static_cast<uint32_t>(v.size()));
    padded(v);
    return counted();
  }
  Property& color(const std::string& name, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    header(2, name);
    for (uint16_t c : {r, b, g, a}) card16(c);  // red, blue, green, alpha on the wire
    return counted();
  }
  // Call this after the last setting has been added, because each added setting writes the true
  // count over it.
  void setCount(uint32_t n) { put32(8, n); }
  std::vector<unsigned char>& bytes() { return bytes_; }
  std::optional<xs::Parsed> parse() const { return xs::parse(bytes_.data(), bytes_.size()); }

 private:
  // Writes what the three types share: type, an unused byte, the name's length, the padded name
  // and a serial. For "Xft/DPI" that is 4 + 8 + 4 = 16 bytes, and the value follows.
  void header(uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    card16(static_cast<uint16_t>(name.size()));
    padded(name);
    card32(3);  // last change
  }
  // Brings the count in the head up to date after each setting, so the property can be parsed at
  // any point of a chain.
  Property& counted() {
    put32(8, ++count_);
    return *this;
  }
  // Pads the whole buffer, not just the text. Both come to the same because the head and all parts
  // written before a text are multiples of 4 long. "Xft/DPI" gets one zero byte, a 12-letter name
  // none.
  void padded(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  void card16(uint16_t v) {
    // Built with the low byte first, then swapped if the high byte has to lead.
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    if (msb_) std::swap(b[0], b[1]);
    bytes_.insert(bytes_.end(), b, b + 2);
  }
  void card32(uint32_t v) {
    bytes_.resize(bytes_.size() + 4);
    put32(bytes_.size() - 4, v);
  }
  // Stores v at an offset that must already exist. 192 * 1024 is 0x00030000: bytes 00 03 00 00
  // with the high byte first, 00 00 03 00 with the low byte first.
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_[at + i] = static_cast<unsigned char>(v >> (msb_ ? 8 * (3 - i) : 8 * i));
  }

  bool msb_;
  uint32_t count_ = 0;
  std::vector<unsigned char> bytes_;
};

// The order of settings matters: the tests that spoil single bytes rely on Xft/DPI being the
// first, at offset 12.
Property sample(bool msb) {
  Property p(msb);
  p.integer("Xft/DPI", 192 * 1024)
      .string("Gtk/FontName", "Cantarell 11")
      .color("Gtk/Colour", 1, 2, 3, 4)
      .integer("Net/DoubleClickTime", -5);
  return p;
}

TEST(XSettings, ReadsEveryTypeInBothByteOrders) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    auto parsed = sample(msb).parse();
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serial, 7u);
    ASSERT_EQ(parsed->values.size(), 4u);
    EXPECT_EQ(parsed->values.at("Xft/DPI").integer, 192 * 1024);
    EXPECT_EQ(parsed->values.at("Net/DoubleClickTime").integer, -5);
    EXPECT_EQ(parsed->values.at("Gtk/FontName").string, "Cantarell 11");
    const auto& c = parsed->values.at("Gtk/Colour");
    // The writer put the channels out as 1, 3, 2, 4, so this order shows that the parser swapped
    // green and blue back.
    EXPECT_EQ((std::vector<uint16_t>{c.color, c.color + 4}), (std::vector<uint16_t>{1, 2, 3, 4}));
  }
}

TEST(XSettings, EveryTruncationIsRefused) {
  const std::vector<unsigned char> whole = sample(false).bytes();
  // The sample has 128 bytes and ends in an integer, so even the last byte is needed. A cut at 32
  // falls exactly between two settings and is refused because the count still says four.
  for (size_t n = 0; n < whole.size(); ++n)
    EXPECT_FALSE(xs::parse(whole.data(), n)) << n << " of " << whole.size() << " bytes";
}

TEST(XSettings, LengthsCountsAndTypesThatDoNotFitAreRefused) {
  // The fixed offsets below hold for the low byte first: 12 is the first setting's type, 14 and 15
  // its name length. Putting 0xFF into byte 14 turns 7 into 255, which runs past the 128 bytes.
  struct Case {
    const char* what;
    void (*spoil)(Property&);
  } cases[] = {
      {"byte order neither 0 nor 1", [](Property& p) { p.bytes()[0] = 2; }},
      {"more settings than bytes", [](Property& p) { p.setCount(0x10000000); }},
      {"one setting more than there are", [](Property& p) { p.setCount(5); }},
      {"a name running past the end", [](Property& p) { p.bytes()[14] = 0xFF; }},
      {"an empty name", [](Property& p) { p.bytes()[14] = 0, p.bytes()[15] = 0; }},
      {"an unknown type", [](Property& p) { p.bytes()[12] = 3; }},
      {"a string longer than the property",
       [](Property& p) {
         // The high byte of Gtk/FontName's length, after its name and serial.
         auto& b = p.bytes();
         const std::string name = "Gtk/FontName";
         auto at = std::search(b.begin(), b.end(), name.begin(), name.end()) - b.begin();
         // Skips the 12 letters of the name, which need no padding, the 4-byte serial and three
         // bytes of the length. The length grows from 12 to 0x7F00000C.
         b[at + 12 + 4 + 3] = 0x7F;
       }},
  };
  for (const Case& c : cases) {
    Property p = sample(false);
    c.spoil(p);
    EXPECT_FALSE(p.parse()) << c.what;
  }
}

TEST(XSettings, ThePlatformTakesWhatIsInRange) {
  struct Case {
    const char* what;
    Property p;
    pm::desktop::Settings want;
  };
  pm::desktop::Settings base;
  // Copies the defaults and changes only the named fields, so a case also fails if any other field
  // moves.
  auto with = [&](auto change) {
    pm::desktop::Settings s = base;
    change(s);
    return s;
  };
  // Chained calls return an lvalue reference to the temporary; std::move lets the case take over
  // its bytes instead of copying them. Where a value is to be refused, the expected result is base
  // itself.
  Case cases[] = {
      {"the resolution, in 1024ths", std::move(Property(false).integer("Xft/DPI", 192 * 1024)),
       with([](auto& s) { s.dpi = 192; })},
      {"no resolution of its own (-1)", std::move(Property(false).integer("Xft/DPI", -1)), base},
      {"a resolution past any screen's",
       std::move(Property(false).integer("Xft/DPI", 100000 * 1024)), base},
      {"a resolution given as a string", std::move(Property(false).string("Xft/DPI", "192")), base},
      {"double-click time and drag threshold",
       std::move(
           Property(false).integer("Net/DoubleClickTime", 900).integer("Net/DndDragThreshold", 8)),
       with([](auto& s) { s.doubleClickMs = 900, s.dragThreshold = 8; })},
      {"a double-click time of an hour",
       std::move(Property(false).integer("Net/DoubleClickTime", 3600000)), base},
      {"the UI font", std::move(Property(false).string("Gtk/FontName", "DejaVu Sans 12")),
       with([](auto& s) { s.font = "DejaVu Sans 12"; })},
      {"a font name with control bytes",
       std::move(Property(false).string("Gtk/FontName", std::string("Sans\n\x1b[2J 9"))), base},
      {"rendering of text",
       std::move(Property(false)
                     .integer("Xft/Antialias", 1)
                     .integer("Xft/Hinting", 1)
                     .string("Xft/HintStyle", "hintslight")
                     .string("Xft/RGBA", "rgb")),
       with([](auto& s) {
         s.antialias = 1, s.hinting = 1, s.hintStyle = "hintslight", s.rgba = "rgb";
       })},
      {"an unknown sub-pixel order", std::move(Property(false).string("Xft/RGBA", "diagonal")),
       base},
  };
  for (Case& c : cases) {
    auto parsed = c.p.parse();
    // Values out of range still parse; it is desktopSettings that passes over them and keeps what
    // base holds.
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_TRUE(xs::desktopSettings(*parsed, base) == c.want) << c.what;
  }
}

}  // namespace
