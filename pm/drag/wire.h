// The messages that two programs' drag managers exchange over their socket while a
// rendering conversation runs between them, and their encoding.
//
// Everything a peer sends is outside input. decode() accepts only the kinds listed
// here, checks every length against the frame before reading, bounds the item count
// and every string, refuses a NUL inside a string, refuses message numbers other than
// the drag manager's conversation messages, and masks flag words to their known bits.
// What it returns is well formed; whether it fits the open conversation (its
// conversation number, item index, transfer, item id) is for the receiver to check.
//
// A frame is an 8-byte header (body length, kind, protocol version; little endian)
// and the body. Window handles, item ids and transfer numbers travel as 64-bit
// values that mean something only to the side that issued them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pm::drag::wire {

constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxBody = 1 << 20;
constexpr size_t kMaxItems = 128;
constexpr size_t kMaxString = 1024;

// Known bits of the flag words.
constexpr uint16_t kConversationFlags = 0x003F;  // DMFL_*
constexpr uint16_t kReplyFlags = 0x000C;         // DMFL_NATIVERENDER | DMFL_RENDERRETRY
constexpr uint16_t kControlFlags = 0x003F;       // DC_*
constexpr uint16_t kSupportedOps = 0x0007;       // DO_COPYABLE | DO_MOVEABLE | DO_LINKABLE

enum class Kind : uint16_t {
  Hello = 1,            // a greeting that carries nothing; every header carries the version
  Offer = 2,            // source: a drag record that may be dropped on the peer
  DragOver = 3,         // source, request: the pointer is over the peer's window
  DragLeave = 4,        // source: the pointer left it
  Drop = 5,             // source, request: the drop
  Withdraw = 6,         // source: the offer is gone (no drop there)
  Render = 7,           // target, request: DM_RENDERPREPARE or DM_RENDER, a descriptor with it
  EndConversation = 8,  // target, request: DM_ENDCONVERSATION for one item
  Reply = 9,            // the answer to a request
  RenderComplete = 10,  // posted DM_RENDERCOMPLETE, either way
  Release = 11,         // target: it has freed its copy of the record
  Ping = 12,            // request: are you there
  // target: where the source's drag is over our windows (flags 1, x and y on our
  // screen) or that it left them (flags 0), for a desktop where only the target sees
  // the pointer over its own windows
  Pointer = 13,
};

const char* kindName(Kind kind);

struct Item {
  uint64_t hwndItem = 0;
  uint64_t itemId = 0;
  std::string type, rmf, containerName, sourceName, targetName;
  bool targetIsSource = false;  // hstrTargetName is the same handle as hstrSourceName
  int16_t cxOffset = 0, cyOffset = 0;
  uint16_t fsControl = 0;
  uint16_t fsSupportedOps = 0;

  bool operator==(const Item&) const = default;
};

// One message; the fields a kind does not carry stay at their defaults.
struct Message {
  Kind kind = Kind::Hello;
  uint32_t seq = 0;           // requests and Reply: the request's number; Ping
  uint32_t conversation = 0;  // the source's number for its offered record
  uint64_t window = 0;        // Offer: hwndSource; Render: hwndClient
  uint16_t operation = 0;     // usOperation
  int16_t x = 0, y = 0;       // Offer, DragOver, Drop: the pointer on the screen
  uint32_t msg = 0;           // Render: DM_RENDERPREPARE or DM_RENDER
  uint16_t item = 0;          // Render, EndConversation: index into the offer's items
  uint64_t transfer = 0;      // Render, RenderComplete: the target's number for it
  uint64_t itemId = 0;        // EndConversation: the item's ulItemID as offered
  uint16_t flags = 0;         // EndConversation, RenderComplete: DMFL_*; Render, Reply: fsReply;
                              // Pointer: 1 over, 0 left
  uint32_t targetInfo = 0;    // Render: ulTargetInfo
  uint64_t result = 0;        // Reply: the answer
  bool toSource = false;      // RenderComplete: about the sender's own transfer (a retry)
  std::string text;           // Render: hstrSelectedRMF
  std::vector<Item> items;    // Offer

  bool operator==(const Message&) const = default;
};

struct Header {
  uint32_t length = 0;
  Kind kind = Kind::Hello;
};

// The header of a frame: nullopt (and `why`) when the version, kind or length is not
// acceptable, so that a reader can drop the connection before reading the body.
std::optional<Header> decodeHeader(std::span<const uint8_t> bytes, std::string* why = nullptr);

// A whole frame, header and body; nullopt (and `why`) when anything in it is wrong.
std::optional<Message> decode(std::span<const uint8_t> frame, std::string* why = nullptr);

// The frame of a message; empty when decode() would refuse it (too many items, a
// string too long or with a NUL in it), so that a sender never puts out what its
// peer must drop.
std::vector<uint8_t> encode(const Message& m);

// One message of each kind, with the fields that kind carries. A request's `seq` is
// given when it is sent.
namespace make {
Message reply(uint32_t seq, uint64_t result, uint16_t flags = 0);
Message ping(uint32_t seq);
Message offer(uint32_t conversation, uint64_t window, uint16_t operation, int16_t x, int16_t y,
              std::vector<Item> items);
Message dragOver(uint32_t conversation, int16_t x, int16_t y, uint16_t operation);
Message dragLeave(uint32_t conversation);
Message drop(uint32_t conversation, int16_t x, int16_t y, uint16_t operation);
Message withdraw(uint32_t conversation);
// `window` is hwndClient, `rmf` hstrSelectedRMF, `flags` fsReply.
Message render(uint32_t conversation, uint32_t msg, uint16_t item, uint64_t transfer,
               uint64_t window, std::string rmf, uint32_t targetInfo, uint16_t operation,
               uint16_t flags);
Message endConversation(uint32_t conversation, uint16_t item, uint64_t itemId, uint16_t flags);
// `toSource`: about the receiver's transfer (a target's retry), not the sender's.
Message renderComplete(uint32_t conversation, uint64_t transfer, uint16_t flags,
                       bool toSource = false);
Message release(uint32_t conversation);
Message pointer(bool over, int16_t x, int16_t y);
}  // namespace make

}  // namespace pm::drag::wire
