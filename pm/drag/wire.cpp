// Encoding and checking of the drag managers' socket messages (wire.h).
//
// The fields of each kind are listed once, in `fields`, which runs over a Reader to
// decode and over a Writer to encode, so that the two can never disagree on the
// layout. A Reader never reads past its span: each read checks the bytes left and
// marks the reader failed instead. The checks that go beyond the layout (which values
// a field may hold) are in `check`, applied to every decoded message.
#include "pm/drag/wire.h"

#include <cstring>
#include <utility>

#include "pm/pmdrag.h"

namespace pm::drag::wire {
namespace {

// Decodes one frame's fields with a failure that sticks: once a check fails, integer reads yield
// zero, strings stay as they were and the position stands still. That lets `fields` run to its end
// without testing each read, and `decode` asks ok() once afterwards. The reader holds a span and
// no copy, so the bytes must outlive it.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  const std::string& why() const { return why_; }
  // Keeps the first reason given, as whatever goes wrong later only follows from it.
  void fail(const char* why) {
    if (ok_) why_ = why;
    ok_ = false;
  }

  void u8(bool& v) {
    uint64_t x = 0;
    take(1, x);
    // Without this a byte of 2 would decode as true and encode again as 1, so two different frames
    // would stand for one message.
    if (ok_ && x > 1) fail("a yes-or-no byte holds another value");
    v = x != 0;
  }
  void u16(uint16_t& v) { number(2, v); }
  void i16(int16_t& v) {
    uint16_t u = 0;
    number(2, u);
    // The two bytes are the two's complement form: FF FF reads as 0xFFFF and becomes -1, which a
    // pointer position left of the screen's origin needs.
    v = static_cast<int16_t>(u);
  }
  void u32(uint32_t& v) { number(4, v); }
  void u64(uint64_t& v) { number(8, v); }

  void str(std::string& s) {
    uint16_t n = 0;
    number(2, n);
    if (!ok_) return;
    if (n > kMaxString) return fail("a string is too long");
    // Compares with what is left rather than adding `n` to the position; since pos_ never passes
    // the size, the subtraction cannot wrap. A length of zero passes and gives an empty string.
    if (bytes_.size() - pos_ < n) return fail("a string runs past the end");
    const char* p = reinterpret_cast<const char*>(bytes_.data() + pos_);
    if (std::memchr(p, '\0', n)) return fail("a string holds a NUL");
    s.assign(p, n);
    pos_ += n;
  }

  // The number of elements to come; the caller reads them.
  template <class T>
  bool count(std::vector<T>& v) {
    uint16_t n = 0;
    number(2, n);
    if (!ok_) return false;
    // The bound comes before the resize, so two bytes from a peer can make at most kMaxItems
    // elements. Zero is refused too, which means an offer holds at least one item.
    if (n == 0 || n > kMaxItems) {
      fail("the item count is out of range");
      return false;
    }
    v.resize(n);
    return true;
  }

 private:
  template <class T>
  void number(size_t n, T& v) {
    uint64_t x = 0;
    take(n, x);
    // The cast drops nothing, because each caller asks for as many bytes as its type has.
    v = static_cast<T>(x);
  }
  void take(size_t n, uint64_t& x) {
    // Cleared before the failure test, so that a field read after a failure becomes zero instead
    // of keeping an older value.
    x = 0;
    if (!ok_) return;
    if (bytes_.size() - pos_ < n) return fail("the message is cut short");
    // Lowest byte first: 34 12 gives 0x34 | 0x12 << 8 = 0x1234. Each byte is widened to 64 bits
    // before the shift, since shifting an int by up to 56 would be undefined.
    for (size_t i = 0; i < n; ++i) x |= uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += n;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
  std::string why_;
};

// The counterpart of Reader, with the same method names so that `fields` compiles against either;
// the parameters are const because the message is. A bad value only clears ok_ and writing goes
// on, so the bytes mean nothing until `encode` has looked at ok().
class Writer {
 public:
  bool ok() const { return ok_; }
  // Hands out the buffer itself: `encode` reserves the header in it before the body and fills it
  // in afterwards.
  std::vector<uint8_t>& bytes() { return out_; }

  void u8(const bool& v) { put(v ? 1 : 0, 1); }
  void u16(const uint16_t& v) { put(v, 2); }
  void i16(const int16_t& v) { put(static_cast<uint16_t>(v), 2); }
  void u32(const uint32_t& v) { put(v, 4); }
  void u64(const uint64_t& v) { put(v, 8); }

  void str(const std::string& s) {
    // A size above 65535 would be cut to 16 bits by the put below, but the flag is already down
    // then and `encode` throws the buffer away.
    if (s.size() > kMaxString || s.find('\0') != std::string::npos) ok_ = false;
    put(s.size(), 2);
    out_.insert(out_.end(), s.begin(), s.end());
  }

  template <class T>
  bool count(const std::vector<T>& v) {
    // The same range that Reader::count accepts. A false result makes `fields` skip the items.
    if (v.empty() || v.size() > kMaxItems) ok_ = false;
    put(v.size(), 2);
    return ok_;
  }

 private:
  void put(uint64_t x, size_t n) {
    for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }

  std::vector<uint8_t> out_;
  bool ok_ = true;
};

// The layout of each kind's body. M is Message or const Message.
template <class IO, class M>
void fields(IO& io, M& m) {
  // The order and width of these calls are the wire format, so a change to them breaks peers that
  // still speak the same kVersion. There is no default label, which lets a compiler that warns
  // about unhandled enumerators point at a new kind without a layout.
  switch (m.kind) {
    case Kind::Hello:
      break;
    case Kind::Offer:
      io.u32(m.conversation);
      io.u64(m.window);
      io.u16(m.operation);
      io.i16(m.x);
      io.i16(m.y);
      // When decoding, count() has already sized the vector, and the loop fills the elements in
      // place; when encoding, it walks those that are there.
      if (io.count(m.items)) {
        for (auto& it : m.items) {
          io.u64(it.hwndItem);
          io.u64(it.itemId);
          io.str(it.type);
          io.str(it.rmf);
          io.str(it.containerName);
          io.str(it.sourceName);
          io.u8(it.targetIsSource);
          // The flag has to come before this test, as a decoder knows it only once it is read. A
          // shared name travels once, and `check` copies it back into targetName.
          if (!it.targetIsSource) io.str(it.targetName);
          io.i16(it.cxOffset);
          io.i16(it.cyOffset);
          io.u16(it.fsControl);
          io.u16(it.fsSupportedOps);
        }
      }
      break;
    case Kind::DragOver:
    case Kind::Drop:
      io.u32(m.seq);
      io.u32(m.conversation);
      io.i16(m.x);
      io.i16(m.y);
      io.u16(m.operation);
      break;
    case Kind::DragLeave:
    case Kind::Withdraw:
    case Kind::Release:
      io.u32(m.conversation);
      break;
    case Kind::Render:
      io.u32(m.seq);
      io.u32(m.conversation);
      io.u32(m.msg);
      io.u16(m.item);
      io.u64(m.transfer);
      io.u64(m.window);
      io.str(m.text);
      io.u32(m.targetInfo);
      io.u16(m.operation);
      io.u16(m.flags);
      break;
    case Kind::EndConversation:
      io.u32(m.seq);
      io.u32(m.conversation);
      io.u16(m.item);
      io.u64(m.itemId);
      io.u16(m.flags);
      break;
    case Kind::Reply:
      io.u32(m.seq);
      io.u64(m.result);
      io.u16(m.flags);
      break;
    case Kind::RenderComplete:
      io.u32(m.conversation);
      io.u64(m.transfer);
      io.u16(m.flags);
      io.u8(m.toSource);
      break;
    case Kind::Ping:
      io.u32(m.seq);
      break;
    case Kind::Pointer:
      io.i16(m.x);
      io.i16(m.y);
      io.u16(m.flags);
      break;
  }
}

// Runs on the raw number, before it is cast to Kind. It relies on the kinds being numbered without
// gaps from 1 and on Pointer being the last; a kind added after it must take its place here.
bool knownKind(uint16_t k) { return k >= 1 && k <= static_cast<uint16_t>(Kind::Pointer); }

// Zero passes beside the DO_* values; any other number makes `check` refuse the message.
bool knownOperation(uint16_t op) {
  switch (op) {
    case 0:
    case DO_COPY:
    case DO_LINK:
    case DO_MOVE:
    case DO_CREATE:
    case DO_DEFAULT:
    case DO_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// What a well-formed message may hold beyond its layout; masks the flag words. Null
// when it is fine, else why not.
const char* check(Message& m) {
  switch (m.kind) {
    case Kind::Offer:
      if (!m.window) return "an offer without a source window";
      if (!knownOperation(m.operation)) return "an unknown operation";
      for (auto& it : m.items) {
        if (!it.hwndItem) return "an item without a window";
        if (it.targetIsSource) it.targetName = it.sourceName;
        // Unknown bits are dropped and the item is kept: 0x0047 & 0x003F leaves 0x0007.
        it.fsControl &= kControlFlags;
        it.fsSupportedOps &= kSupportedOps;
      }
      break;
    case Kind::DragOver:
    case Kind::Drop:
      if (!knownOperation(m.operation)) return "an unknown operation";
      break;
    case Kind::Render:
      if (m.msg != DM_RENDER && m.msg != DM_RENDERPREPARE) return "not a rendering message";
      if (!m.transfer) return "a rendering request without a transfer";
      if (!m.window) return "a rendering request without a client window";
      if (!knownOperation(m.operation)) return "an unknown operation";
      m.flags &= kReplyFlags;
      break;
    case Kind::EndConversation:
    case Kind::RenderComplete:
      m.flags &= kConversationFlags;
      break;
    case Kind::Reply:
      m.flags &= kReplyFlags;
      break;
    case Kind::Pointer:
      // Here a stray bit refuses the message instead of being masked, since 2 masked to 0 would
      // read as the pointer having left.
      if (m.flags > 1) return "a pointer report that is neither over nor left";
      break;
    // Hello, DragLeave, Withdraw, Release and Ping have no limits beyond their layout.
    default:
      break;
  }
  return nullptr;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Hello:
      return "Hello";
    case Kind::Offer:
      return "Offer";
    case Kind::DragOver:
      return "DragOver";
    case Kind::DragLeave:
      return "DragLeave";
    case Kind::Drop:
      return "Drop";
    case Kind::Withdraw:
      return "Withdraw";
    case Kind::Render:
      return "Render";
    case Kind::EndConversation:
      return "EndConversation";
    case Kind::Reply:
      return "Reply";
    case Kind::RenderComplete:
      return "RenderComplete";
    case Kind::Release:
      return "Release";
    case Kind::Ping:
      return "Ping";
    case Kind::Pointer:
      return "Pointer";
  }
  return "?";
}

std::optional<Header> decodeHeader(std::span<const uint8_t> bytes, std::string* why) {
  auto refuse = [&](const char* text) {
    if (why) *why = text;
    return std::nullopt;
  };
  if (bytes.size() < kHeaderSize) return refuse("the header is cut short");
  // The size test above covers the 4 + 2 + 2 bytes read here, so this reader cannot fail and its
  // ok() is not asked. Bytes after the header are ignored.
  Reader r(bytes.first(kHeaderSize));
  uint32_t length = 0;
  uint16_t kind = 0, version = 0;
  r.u32(length);
  r.u16(kind);
  r.u16(version);
  // The version is tested first, because the kind and length mean something only within a known
  // protocol version.
  if (version != kVersion) return refuse("another protocol version");
  if (!knownKind(kind)) return refuse("an unknown kind of message");
  if (length > kMaxBody) return refuse("the message is too long");
  return Header{length, static_cast<Kind>(kind)};
}

std::optional<Message> decode(std::span<const uint8_t> frame, std::string* why) {
  auto header = decodeHeader(frame, why);
  if (!header) return std::nullopt;
  auto refuse = [&](const std::string& text) {
    if (why) *why = text;
    return std::nullopt;
  };
  // decodeHeader has made sure of at least kHeaderSize bytes, so the subtraction cannot wrap. The
  // match must be exact: a frame with surplus bytes is refused like a short one.
  if (frame.size() - kHeaderSize != header->length)
    return refuse("the frame's length does not match its header");
  Message m;
  m.kind = header->kind;
  Reader r(frame.subspan(kHeaderSize));
  fields(r, m);
  // Asked before atEnd(), since a failed reader usually stops short of the end and would be
  // reported with the wrong reason.
  if (!r.ok()) return refuse(r.why());
  if (!r.atEnd()) return refuse("bytes follow the message");
  // Runs last because it needs every field in place, and it also changes the message: flag words
  // are masked and shared target names filled in.
  if (const char* bad = check(m)) return refuse(bad);
  return m;
}

std::vector<uint8_t> encode(const Message& m) {
  Writer w;
  // Leaves room for the header, whose length field is known only when the body has been written.
  w.bytes().resize(kHeaderSize);
  fields(w, m);
  std::vector<uint8_t>& out = w.bytes();
  if (!w.ok() || out.size() - kHeaderSize > kMaxBody) return {};
  // A Ping has a body of 4 bytes, so its header is 04 00 00 00, 0C 00, 01 00 and the whole frame
  // is 12 bytes long.
  put32(out.data(), static_cast<uint32_t>(out.size() - kHeaderSize));
  out[4] = static_cast<uint8_t>(static_cast<uint16_t>(m.kind));
  out[5] = static_cast<uint8_t>(static_cast<uint16_t>(m.kind) >> 8);
  out[6] = static_cast<uint8_t>(kVersion);
  out[7] = static_cast<uint8_t>(kVersion >> 8);
  // What the layout cannot tell (a message number, a missing window) the checks of
  // the receiver's side do.
  if (!decode(out)) return {};
  // The trial decode above serves only as a test and its masked result is dropped, so unknown flag
  // bits are still in this frame and go when the receiver decodes it.
  return out;
}

namespace make {

namespace {
// Everything not set by a maker keeps its default, so a request leaves here with `seq` 0 until it
// is sent.
Message of(Kind kind, uint32_t conversation = 0) {
  Message m;
  m.kind = kind;
  m.conversation = conversation;
  return m;
}
Message at(Kind kind, uint32_t conversation, int16_t x, int16_t y, uint16_t operation) {
  Message m = of(kind, conversation);
  m.x = x;
  m.y = y;
  m.operation = operation;
  return m;
}
}  // namespace

// `seq` must repeat the number of the request being answered, which is why the caller gives it
// here.
Message reply(uint32_t seq, uint64_t result, uint16_t flags) {
  Message m = of(Kind::Reply);
  m.seq = seq;
  m.result = result;
  m.flags = flags;
  return m;
}

Message ping(uint32_t seq) {
  Message m = of(Kind::Ping);
  m.seq = seq;
  return m;
}

// Nothing is checked at this point; an empty item list or a zero window shows up as an empty frame
// from `encode`.
Message offer(uint32_t conversation, uint64_t window, uint16_t operation, int16_t x, int16_t y,
              std::vector<Item> items) {
  Message m = at(Kind::Offer, conversation, x, y, operation);
  m.window = window;
  m.items = std::move(items);
  return m;
}

Message dragOver(uint32_t conversation, int16_t x, int16_t y, uint16_t operation) {
  return at(Kind::DragOver, conversation, x, y, operation);
}

Message dragLeave(uint32_t conversation) { return of(Kind::DragLeave, conversation); }

Message drop(uint32_t conversation, int16_t x, int16_t y, uint16_t operation) {
  return at(Kind::Drop, conversation, x, y, operation);
}

Message withdraw(uint32_t conversation) { return of(Kind::Withdraw, conversation); }

// `encode` gives an empty frame if `transfer` or `window` is zero or `msg` is neither of the two
// rendering messages.
Message render(uint32_t conversation, uint32_t msg, uint16_t item, uint64_t transfer,
               uint64_t window, std::string rmf, uint32_t targetInfo, uint16_t operation,
               uint16_t flags) {
  Message m = of(Kind::Render, conversation);
  m.msg = msg;
  m.item = item;
  m.transfer = transfer;
  m.window = window;
  m.text = std::move(rmf);
  m.targetInfo = targetInfo;
  m.operation = operation;
  m.flags = flags;
  return m;
}

Message endConversation(uint32_t conversation, uint16_t item, uint64_t itemId, uint16_t flags) {
  Message m = of(Kind::EndConversation, conversation);
  m.item = item;
  m.itemId = itemId;
  m.flags = flags;
  return m;
}

Message renderComplete(uint32_t conversation, uint64_t transfer, uint16_t flags, bool toSource) {
  Message m = of(Kind::RenderComplete, conversation);
  m.transfer = transfer;
  m.flags = flags;
  m.toSource = toSource;
  return m;
}

Message release(uint32_t conversation) { return of(Kind::Release, conversation); }

Message pointer(bool over, int16_t x, int16_t y) {
  Message m = of(Kind::Pointer);
  m.x = x;
  m.y = y;
  // The only two values that `check` lets through for this kind. The position is sent in both
  // cases.
  m.flags = over ? 1 : 0;
  return m;
}

}  // namespace make

}  // namespace pm::drag::wire
