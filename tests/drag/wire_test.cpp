// The drag managers' socket messages: every kind survives encoding and decoding, and
// frames that a lying or broken peer could send are refused with a reason, or have
// their flag words masked.
#include "pm/drag/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pm/pmdrag.h"

namespace {

using namespace pm::drag::wire;

// The byte offsets in RefusesWhatIsNotWellFormed are computed from the lengths of these texts, so
// changing one means changing the sums there. The item id needs more than 32 bits, so a narrower
// field on the wire would fail the round trip.
Item tableItem() {
  Item it;
  it.hwndItem = 0x10002;
  it.itemId = 0x7f00'1234'5678;
  it.type = "Unknown";
  it.rmf = "<DRM_QUILLET,DRF_UNKNOWN>";
  it.containerName = "dbase_1";
  it.sourceName = "Customers";
  it.targetName = "Customers";
  it.targetIsSource = true;
  it.fsSupportedOps = DO_COPYABLE;
  return it;
}

// The negative y shows that the sign survives the wire. Passing more than kMaxItems builds a
// message that encode refuses.
Message offer(size_t items = 1) {
  Message m;
  m.kind = Kind::Offer;
  m.conversation = 7;
  m.window = 0x10002;
  m.operation = DO_DEFAULT;
  m.x = 300;
  m.y = -2;
  for (size_t i = 0; i < items; ++i) m.items.push_back(tableItem());
  return m;
}

Message render() {
  Message m;
  m.kind = Kind::Render;
  m.seq = 3;
  m.conversation = 7;
  m.msg = DM_RENDER;
  m.item = 2;
  m.transfer = 0x55;
  m.window = 0x10005;
  m.text = "<DRM_QUILLET,DRF_UNKNOWN>";
  m.operation = DO_COPY;
  return m;
}

// A message of kind `k` with a value in each field the kind carries.
Message of(Kind k) {
  Message m;
  m.kind = k;
  // Fill only what the kind carries: a field that is set here but not sent would come back with
  // its default and break the comparison after decoding. Offer and Render have their own builders,
  // and Hello keeps the defaults.
  switch (k) {
    case Kind::DragOver:
    case Kind::Drop:
      m.seq = 9, m.conversation = 7, m.x = 10, m.y = 700, m.operation = DO_COPY;
      break;
    case Kind::DragLeave:
    case Kind::Withdraw:
    case Kind::Release:
      m.conversation = 7;
      break;
    case Kind::EndConversation:
      m.seq = 9, m.conversation = 7, m.item = 1, m.itemId = 0xabc, m.flags = DMFL_TARGETFAIL;
      break;
    case Kind::Reply:
      m.seq = 9, m.result = 1, m.flags = DMFL_RENDERRETRY;
      break;
    case Kind::RenderComplete:
      m.conversation = 7, m.transfer = 0x55, m.flags = DMFL_RENDEROK;
      break;
    case Kind::Ping:
      m.seq = 9;
      break;
    case Kind::Pointer:
      m.x = 10, m.y = 700, m.flags = 1;
      break;
    default:
      break;
  }
  return m;
}

TEST(Wire, EveryKindRoundTrips) {
  // Three items that differ, so that values mixed up between neighbours would be noticed, with the
  // target both equal to the source and different from it.
  Message other = offer(3);
  other.items[1].targetIsSource = false;
  other.items[1].targetName = "elsewhere";
  other.items[2].fsControl = DC_PREPARE;
  std::vector<Message> messages = {offer(), other, render()};
  for (Kind k : {Kind::Hello, Kind::DragOver, Kind::DragLeave, Kind::Drop, Kind::Withdraw,
                 Kind::EndConversation, Kind::Reply, Kind::RenderComplete, Kind::Release,
                 Kind::Ping, Kind::Pointer})
    messages.push_back(of(k));
  for (const Message& m : messages) {
    SCOPED_TRACE(kindName(m.kind));
    std::vector<uint8_t> frame = encode(m);
    ASSERT_FALSE(frame.empty());
    std::string why;
    auto back = decode(frame, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, m);
  }
}

// Frames as a broken or hostile peer could send them.
TEST(Wire, RefusesWhatIsNotWellFormed) {
  auto frameOf = [](Message m) { return encode(m); };
  // Takes the frame by value, so the good one stays intact for the next case. The tests use byte 3
  // as the top byte of the length, byte 4 as the kind and byte 6 as the version.
  auto withHeader = [](std::vector<uint8_t> f, size_t at, uint8_t v) {
    f[at] = v;
    return f;
  };
  std::vector<uint8_t> good = frameOf(offer());

  // The header still counts the missing byte.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  // Adjusts only the lowest byte of the length, without a carry, so the offer's body must not grow
  // to a length ending in 0xff.
  trailing[0] += 1;  // the header counts the extra byte
  std::vector<uint8_t> mismatch = good;
  mismatch.push_back(0);  // the header does not
  std::vector<uint8_t> huge = withHeader(good, 3, 0x7f);

  // The first item's type string, "Unknown", begins after the fixed fields.
  const size_t typeText = kHeaderSize + 4 + 8 + 2 + 2 + 2 + 2 + 8 + 8 + 2;
  std::vector<uint8_t> nul = good;
  // Overwrites the "k" of "Unknown"; the length before it stays 7, so only the content is wrong.
  nul[typeText + 2] = 0;
  std::vector<uint8_t> longString = good;
  // The two bytes before the text are its length, low byte first: this makes it 0x7fff, or 32767.
  longString[typeText - 2] = 0xff;
  longString[typeText - 1] = 0x7f;

  // The encoder refuses a larger offer, so the largest allowed one is encoded and its count raised
  // afterwards. Only the low byte of the count is written, so kMaxItems + 1 must stay below 256.
  std::vector<uint8_t> tooMany = frameOf(offer(kMaxItems));
  tooMany[kHeaderSize + 4 + 8 + 2 + 2 + 2] = kMaxItems + 1;

  std::vector<uint8_t> noItems = frameOf(offer());
  noItems[kHeaderSize + 4 + 8 + 2 + 2 + 2] = 0;

  Message notRendering = render();
  notRendering.msg = DM_RENDER;
  std::vector<uint8_t> otherMessage = frameOf(notRendering);
  // Patched after encoding, because encode gives an empty frame for a message that is not a
  // rendering one, and decode would then be refusing the wrong thing.
  otherMessage[kHeaderSize + 4 + 4] = 0x02;  // WM_DESTROY instead of DM_RENDER
  otherMessage[kHeaderSize + 4 + 4 + 1] = 0x00;

  std::vector<uint8_t> badOperation = frameOf(render());
  // Counted from the end, since the text before it varies in length; the operation begins four
  // bytes before the end of a Render frame.
  size_t opAt = badOperation.size() - 4;
  badOperation[opAt] = 0x11;

  std::vector<uint8_t> badBool = good;
  // Skips the four texts and the lengths between them: 7 for "Unknown", 25 for the format text, 7
  // for "dbase_1" and 9 for "Customers", with 2 for each length, 54 bytes in all. The byte after
  // the source name is targetIsSource.
  size_t boolAt = typeText + 7 + 2 + 25 + 2 + 7 + 2 + 9;
  badBool[boolAt] = 2;

  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"empty", {}},
      {"header only of a longer body", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"cut short", cut},
      {"bytes after the message", trailing},
      {"length differs from the header", mismatch},
      {"body too long", huge},
      {"unknown kind", withHeader(good, 4, 99)},
      {"other version", withHeader(good, 6, 2)},
      {"NUL in a string", nul},
      {"string longer than the bound", longString},
      {"too many items", tooMany},
      {"no items", noItems},
      {"a message that is not a rendering one", otherMessage},
      {"an unknown operation", badOperation},
      {"a yes-or-no byte of 2", badBool},
  };
  // Only the presence of a reason is checked, not its wording, so a frame refused on other grounds
  // than its name says would still pass. Keep each frame wrong in one respect.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(decode(c.frame, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(Wire, FlagsAreMaskedToTheirKnownBits) {
  Message m = offer();
  // Unknown bits do not make a frame invalid: decoding must succeed and leave exactly the bits of
  // the mask.
  m.items[0].fsControl = 0xffff;
  m.items[0].fsSupportedOps = 0xffff;
  auto back = decode(encode(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->items[0].fsControl, kControlFlags);
  EXPECT_EQ(back->items[0].fsSupportedOps, kSupportedOps);

  Message end = of(Kind::EndConversation);
  end.flags = 0xffff;
  back = decode(encode(end));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags, kConversationFlags);

  Message reply = of(Kind::Reply);
  reply.flags = 0xffff;
  back = decode(encode(reply));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags, DMFL_NATIVERENDER | DMFL_RENDERRETRY);
}

TEST(Wire, SenderRefusesWhatItsPeerWouldDrop) {
  Message longText = render();
  // One character past the bound, the shortest text that must be refused.
  longText.text.assign(kMaxString + 1, 'x');
  Message nulText = render();
  // The explicit length keeps the NUL inside the string; without it the text would end at "a" and
  // be valid.
  nulText.text = std::string("a\0b", 3);
  Message notRendering = render();
  notRendering.msg = WM_CLOSE;
  // An empty frame is how encode reports a refusal.
  for (const Message& m : {offer(kMaxItems + 1), longText, nulText, notRendering})
    EXPECT_TRUE(encode(m).empty()) << kindName(m.kind);
}

}  // namespace
