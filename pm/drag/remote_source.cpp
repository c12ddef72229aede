// The source's side of a conversation with another program (remote_source.h).
//
// Every message from the peer is checked against this side's tables before it reaches
// a window: the conversation must be one offered to that peer and dropped, an item
// index within the offer, an item id the one offered for that item, a transfer one
// made for that peer. Window procedures run inside the deliveries and may call back
// in, so entries are looked up again by key after each one.
#include "pm/drag/remote_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <set>

#include "pm/drag/copy_bytes.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/fail.h"
#include "pm/drag/peers.h"
#include "pm/drag/run_mark.h"
#include "pm/drag/strings.h"
#include "pm/drag/transfer.h"

namespace pm::drag::remote::source {
namespace {

using wire::Message;

Side& side() { return state()->source; }

bool rendered(ItemState s) { return s == ItemState::Rendering || s == ItemState::Ended; }
bool ended(ItemState s) { return s == ItemState::Ended || s == ItemState::EndedUnrendered; }
ItemState renderingOf(ItemState s) {
  return s == ItemState::EndedUnrendered ? ItemState::Ended : ItemState::Rendering;
}
ItemState endOf(ItemState s) {
  return s == ItemState::Rendering ? ItemState::Ended : ItemState::EndedUnrendered;
}
// Whether the drop went: the conversation is open, or was until the peer let go.
bool wasDropped(const Offered& o) { return o.state != OfferState::Offered; }

// A descriptor the target sent for its file: taken only when it is a regular file of
// ours, empty, open for writing.
bool acceptableFile(const link::Fd& fd) {
  if (!fd) return false;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_size != 0)
    return false;
  int mode = fcntl(fd.get(), F_GETFL);
  return mode >= 0 && ((mode & O_ACCMODE) == O_WRONLY || (mode & O_ACCMODE) == O_RDWR);
}

// A name for the program to render into, in a private directory of ours:
// "pm-render-MARK-XXXXXX" (run_mark.h), made by `make`, which gets the full path to
// fill in and fails with EEXIST when the name is taken.
template <class Make>
std::string freshName(const std::string& dir, Make make) {
  static std::mt19937 random{std::random_device{}()};
  const std::string& mark = mark::inName();
  for (int attempt = 0; attempt < 16; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%06x", static_cast<unsigned>(random() & 0xffffff));
    std::string path =
        dir + "/pm-render-" + (mark.empty() ? std::to_string(getpid()) : mark) + tail;
    if (make(path)) return path;
    if (errno != EEXIST) break;
  }
  return {};
}

// A new empty file of ours, in our private runtime directory, for the program to
// render into; empty when none can be made.
std::string scratchFile() {
  std::string dir = link::runtimeDirectory();
  if (dir.empty()) return {};
  return freshName(dir, [](const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  });
}

// A second name, in one of our private directories, for the target's file itself, so
// that the program renders straight into it: a hard link made through /proc/self/fd,
// which reaches exactly the inode of the descriptor and opens no path the peer chose.
// It can be made only in a directory on the file's file system (the runtime
// directory, or the one below the temporary directory); empty when there is none.
std::string nameFor(const link::Fd& file) {
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return {};
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file.get());
  auto linkIn = [&](const std::string& dir) -> std::string {
    struct stat d {};
    if (dir.empty() || stat(dir.c_str(), &d) != 0 || d.st_dev != st.st_dev) return {};
    std::string path = freshName(dir, [&](const std::string& p) {
      return linkat(AT_FDCWD, proc, AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    struct stat l {};
    if (path.empty() || (lstat(path.c_str(), &l) == 0 && l.st_dev == st.st_dev &&
                         l.st_ino == st.st_ino && S_ISREG(l.st_mode)))
      return path;
    ::unlink(path.c_str());
    return {};
  };
  std::string runtime = link::runtimeDirectory();
  std::string name = linkIn(runtime);
  if (name.empty() && link::temporaryDirectory(false) != runtime)
    name = linkIn(link::temporaryDirectory(true));
  return name;
}

// Writes what the program rendered into the scratch file through the target's
// descriptor; false when not all of it got there.
bool copyOut(const std::string& scratch, const link::Fd& file) {
  link::Fd in(::open(scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return in && file && copyBytes(in.get(), file.get());
}

// The item handles of a record of ours that a peer dropped: the peer deleted only its
// copies' handles, so ours go with the record.
void destroyDropped(PDRAGINFO info) {
  const DRAGITEM* items = draginfo::slots(info);
  std::set<HSTR> handles;
  for (ULONG i = 0; i < draginfo::itemCount(info); ++i)
    for (HSTR h : {items[i].hstrType, items[i].hstrRMF, items[i].hstrContainerName,
                   items[i].hstrSourceName, items[i].hstrTargetName})
      if (h) handles.insert(h);
  for (HSTR h : handles) strings::erase(h);
  draginfo::destroy(info);
}

// Ends a record of ours that no side holds any longer.
void settleOffered(uint32_t conversation) {
  Remote* r = state();
  auto o = r->source.offered.find(conversation);
  if (o == r->source.offered.end()) return;
  Offered& of = o->second;
  if (of.state == OfferState::Dropped) return;
  if (of.transfers > 0 || draginfo::holds(of.info) > 0) return;
  PDRAGINFO info = of.info;
  bool dropped = of.state == OfferState::Released;
  r->source.offered.erase(o);
  if (dropped) {
    ++r->ended;
    destroyDropped(info);
  }
}

// Makes the transfer for a peer's first request about one of its transfers.
PDRAGTRANSFER newTransfer(Remote& r, PeerId id, const Message& m, DRAGITEM* item) {
  PDRAGTRANSFER xfer = transfer::allocForPeer();
  if (!xfer) return nullptr;
  Received rec;
  rec.peer = id;
  rec.conversation = m.conversation;
  rec.peerTransfer = m.transfer;
  rec.item = m.item;
  rec.rmf = strings::add(m.text);
  xfer->hwndClient = proxyFor(r, id, m.window);
  xfer->pditem = item;
  xfer->hstrSelectedRMF = rec.rmf;
  xfer->ulTargetInfo = m.targetInfo;
  xfer->usOperation = m.operation;
  r.source.received[xfer] = std::move(rec);
  return xfer;
}

// The target's file taken for a DM_RENDER, and the name of ours the program renders
// to: the file itself under a name of ours when one can be made, or else a scratch
// file whose bytes are copied into the target's at the completion.
void takeFile(Received& rec, PDRAGTRANSFER xfer, link::Fd fd) {
  std::string name;
  if (acceptableFile(fd)) {
    name = nameFor(fd);
    rec.direct = !name.empty();
    if (name.empty()) name = scratchFile();
    trace(rec.direct ? "the program renders into the target's file, under a name of ours"
                     : "the program renders into a scratch file");
    if (!name.empty()) {
      rec.file = std::move(fd);
      rec.scratch = name;
    }
  } else {
    trace("the target's file is not acceptable; the rendering will fail");
  }
  rec.name = strings::add(name);
  xfer->hstrRenderToName = rec.name;
}

}  // namespace

Side::~Side() {
  for (auto& [xfer, rec] : received)
    if (!rec.scratch.empty()) ::unlink(rec.scratch.c_str());
}

void onRender(PeerId id, const Message& m, link::Fd fd) {
  Remote* r = state();
  auto o = r->source.offered.find(m.conversation);
  if (o == r->source.offered.end() || o->second.peer != id || !wasDropped(o->second) ||
      m.item >= o->second.items.size()) {
    lose(id, "a rendering request for no item of its conversation");
    return;
  }
  if (m.msg == DM_RENDER && rendered(o->second.items[m.item])) {
    trace("a second rendering of an item is refused");
    return reply(id, m.seq, 0);
  }
  PDRAGTRANSFER xfer = nullptr;
  for (auto& [x, rec] : r->source.received)
    if (rec.peer == id && rec.peerTransfer == m.transfer) {
      if (rec.item != m.item || rec.conversation != m.conversation || m.msg != DM_RENDER ||
          rec.file) {
        trace("a rendering request that reuses a transfer is refused");
        return reply(id, m.seq, 0);
      }
      xfer = const_cast<PDRAGTRANSFER>(x);
    }
  DRAGITEM* item = draginfo::slots(o->second.info) + m.item;
  if (!xfer) {
    xfer = newTransfer(*r, id, m, item);
    if (!xfer) return reply(id, m.seq, 0);
    ++o->second.transfers;
  }
  if (m.msg == DM_RENDER) {
    o->second.items[m.item] = renderingOf(o->second.items[m.item]);
    takeFile(r->source.received[xfer], xfer, std::move(fd));
  }
  xfer->fsReply = 0;
  HWND target = item->hwndItem;
  MRESULT answer = WinIsWindow(0, target) ? transfer::deliver(target, m.msg, xfer) : nullptr;
  USHORT reply_flags = transfer::live(xfer) ? xfer->fsReply : 0;
  reply(id, m.seq, reinterpret_cast<uint64_t>(answer), reply_flags);
  // A source that refused will not complete: the peer needs the transfer no longer.
  if (m.msg == DM_RENDER && !answer) {
    if ((r = state()) && r->source.received.count(xfer)) transfer::release(xfer, 0);
  }
  if ((r = state())) armTimer(*r);
}

void onEndConversation(PeerId id, const Message& m) {
  auto o = side().offered.find(m.conversation);
  if (o == side().offered.end() || o->second.peer != id || !wasDropped(o->second) ||
      m.item >= o->second.items.size()) {
    lose(id, "an end of no item of its conversation");
    return;
  }
  const DRAGITEM* item = draginfo::slots(o->second.info) + m.item;
  if (m.itemId != item->ulItemID) {
    lose(id, "an end with an item id that is not the item's");
    return;
  }
  if (ended(o->second.items[m.item])) {
    trace("a second end of an item is dropped");
    return reply(id, m.seq, 0);
  }
  o->second.items[m.item] = endOf(o->second.items[m.item]);
  HWND hwndItem = item->hwndItem;
  ULONG itemId = item->ulItemID;
  MRESULT answer = WinIsWindow(0, hwndItem) ? WinSendMsg(hwndItem, DM_ENDCONVERSATION,
                                                         MPFROMLONG(itemId), MPFROMLONG(m.flags))
                                            : nullptr;
  reply(id, m.seq, reinterpret_cast<uint64_t>(answer));
  if (Remote* r = state()) armTimer(*r);
}

void onRelease(PeerId id, const Message& m) {
  auto o = side().offered.find(m.conversation);
  if (o == side().offered.end() || o->second.peer != id || o->second.state != OfferState::Dropped) {
    trace("a release out of place is dropped");
    return;
  }
  o->second.state = OfferState::Released;
  settleOffered(m.conversation);
  if (Remote* r = state()) armTimer(*r);
}

void onRetry(PeerId id, const Message& m) {
  for (auto& [xfer, rec] : side().received) {
    if (rec.peer != id || rec.peerTransfer != m.transfer || rec.conversation != m.conversation)
      continue;
    auto o = side().offered.find(rec.conversation);
    if (o == side().offered.end()) return;
    const DRAGITEM* item = draginfo::slots(o->second.info) + rec.item;
    WinPostMsg(item->hwndItem, DM_RENDERCOMPLETE, MPFROMP(const_cast<PDRAGTRANSFER>(xfer)),
               MPFROMLONG(m.flags));
    return;
  }
  trace("a retry of an unknown transfer is dropped");
}

bool onOverAnswer(PeerId id, const Message& m) {
  for (auto& [conv, o] : side().offered) {
    if (o.peer != id || o.overSeq != m.seq || !m.seq) continue;
    o.overSeq = 0;
    auto answered = o.answered;
    std::optional<Message> next = std::move(o.next);
    o.next.reset();
    uint32_t conversation = conv;
    if (answered) answered(reinterpret_cast<MRESULT>(m.result));
    if (next) dragOver(conversation, next->x, next->y, next->operation, answered);
    return true;
  }
  return false;
}

void peerLost(PeerId id) {
  std::vector<uint32_t> convs;
  for (auto& [conv, o] : side().offered)
    if (o.peer == id) convs.push_back(conv);
  for (uint32_t conv : convs) {
    auto o = side().offered.find(conv);
    if (o == side().offered.end()) continue;
    if (o->second.answered) {
      auto answered = o->second.answered;
      o->second.answered = nullptr;
      o->second.overSeq = 0;
      answered(MRFROM2SHORT(DOR_NODROP, 0));
    }
    o = side().offered.find(conv);
    if (o == side().offered.end()) continue;
    for (size_t i = 0; i < o->second.items.size(); ++i) {
      o = side().offered.find(conv);
      if (o == side().offered.end() || !wasDropped(o->second) || ended(o->second.items[i]))
        continue;
      o->second.items[i] = endOf(o->second.items[i]);
      const DRAGITEM* item = draginfo::slots(o->second.info) + i;
      if (WinIsWindow(0, item->hwndItem))
        WinSendMsg(item->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(item->ulItemID),
                   MPFROMLONG(DMFL_TARGETFAIL));
    }
    o = side().offered.find(conv);
    if (o == side().offered.end()) continue;
    if (o->second.state == OfferState::Dropped) o->second.state = OfferState::Released;
    settleOffered(conv);
  }
  // The manager's holds on the transfers made for the peer go.
  std::vector<const DRAGTRANSFER*> mine;
  for (auto& [xfer, rec] : side().received)
    if (rec.peer == id) mine.push_back(xfer);
  for (const DRAGTRANSFER* xfer : mine)
    if (side().received.count(xfer)) transfer::release(xfer, 0);
}

bool open(const Side& side) {
  for (const auto& [i, o] : side.offered)
    if (o.state == OfferState::Dropped) return true;
  return !side.received.empty();
}

bool busy(const Side& side, HWND frame) {
  for (const auto& [conv, o] : side.offered) {
    if (o.state != OfferState::Dropped) continue;
    const DRAGITEM* items = draginfo::slots(o.info);
    for (size_t i = 0; i < o.items.size(); ++i)
      if (!ended(o.items[i]) && frameOf(items[i].hwndItem) == frame) return true;
  }
  return false;
}

std::optional<BOOL> complete(HWND proxy, PDRAGTRANSFER xfer, ULONG fl) {
  Remote* r = state();
  auto it = r->source.received.find(xfer);
  if (it == r->source.received.end()) return std::nullopt;
  const Proxy px = r->proxies[proxy];
  bool alive = peerOf(*r, px.peer) != nullptr;
  Received& rec = it->second;
  if (rec.peer != px.peer || xfer->hwndClient != proxy || rec.completed)
    return fail(PMERR_INVALID_PARAMETERS, FALSE);
  rec.completed = true;
  auto flags = static_cast<uint16_t>(static_cast<uint16_t>(fl) & wire::kConversationFlags);
  if ((flags & DMFL_RENDEROK) && !(alive && (rec.direct || copyOut(rec.scratch, rec.file))))
    flags = static_cast<uint16_t>((flags & ~DMFL_RENDEROK) | DMFL_RENDERFAIL);
  Message m = wire::make::renderComplete(rec.conversation, rec.peerTransfer, flags);
  if (!rec.scratch.empty()) ::unlink(rec.scratch.c_str());
  rec.scratch.clear();
  rec.file = link::Fd();
  transfer::release(xfer, 0);
  if (alive) sendTo(px.peer, m);
  return TRUE;
}

std::optional<bool> letGo(PDRAGINFO info) {
  for (auto& [conv, o] : side().offered) {
    if (o.info != info) continue;
    if (o.state == OfferState::Dropped) return true;
    if (o.transfers > 0) return true;
    uint32_t c = conv;
    settleOffered(c);  // destroys it (after deleting the item handles) when dropped
    Remote* r = state();
    return r && !r->source.offered.count(c) && !draginfo::live(info);
  }
  return std::nullopt;
}

void transferEnded(const DRAGTRANSFER* xfer) {
  Remote* r = state();
  auto it = r->source.received.find(xfer);
  if (it == r->source.received.end()) return;
  Received rec = std::move(it->second);
  r->source.received.erase(it);
  strings::erase(rec.rmf);
  if (rec.name) strings::erase(rec.name);
  if (!rec.scratch.empty()) ::unlink(rec.scratch.c_str());
  auto o = r->source.offered.find(rec.conversation);
  if (o != r->source.offered.end() && o->second.peer == rec.peer && o->second.transfers > 0) {
    --o->second.transfers;
    settleOffered(rec.conversation);
  }
  armTimer(*r);
}

}  // namespace pm::drag::remote::source

// --- the drag over a peer's window (remote.h) ------------------------------------

namespace pm::drag::remote {

using source::OfferState;

uint32_t offer(PeerId peer, PDRAGINFO info) {
  Remote* r = state();
  if (!r || !peerOf(*r, peer) || !draginfo::live(info)) return 0;
  const DRAGITEM* items = draginfo::slots(info);
  auto text = [](HSTR h) {
    auto t = strings::text(h);
    return t ? std::string(*t) : std::string();
  };
  std::vector<wire::Item> offered;
  for (ULONG i = 0; i < draginfo::itemCount(info); ++i) {
    wire::Item it;
    it.hwndItem = items[i].hwndItem;
    it.itemId = items[i].ulItemID;
    it.type = text(items[i].hstrType);
    it.rmf = text(items[i].hstrRMF);
    it.containerName = text(items[i].hstrContainerName);
    it.sourceName = text(items[i].hstrSourceName);
    it.targetIsSource = items[i].hstrTargetName == items[i].hstrSourceName;
    it.targetName = text(items[i].hstrTargetName);
    it.cxOffset = items[i].cxOffset;
    it.cyOffset = items[i].cyOffset;
    it.fsControl = items[i].fsControl & wire::kControlFlags;
    it.fsSupportedOps = items[i].fsSupportedOps & wire::kSupportedOps;
    offered.push_back(std::move(it));
  }
  size_t count = offered.size();
  uint32_t conversation = r->source.nextConversation++;
  if (!sendTo(peer, wire::make::offer(conversation, info->hwndSource, info->usOperation,
                                      info->xDrop, info->yDrop, std::move(offered))))
    return 0;
  source::Offered o;
  o.info = info;
  o.peer = peer;
  o.items.assign(count, source::ItemState::Waiting);
  state()->source.offered[conversation] = std::move(o);
  return conversation;
}

void dragOver(uint32_t conversation, SHORT x, SHORT y, USHORT operation,
              std::function<void(MRESULT)> answered) {
  Remote* r = state();
  if (!r) return;
  auto o = r->source.offered.find(conversation);
  if (o == r->source.offered.end()) return;
  wire::Message m = wire::make::dragOver(conversation, x, y, operation);
  o->second.answered = std::move(answered);
  if (o->second.overSeq) {  // one at a time: the newest waits for the answer
    o->second.next = m;
    return;
  }
  m.seq = r->nextSeq++;
  o->second.overSeq = m.seq;
  sendTo(o->second.peer, m);
}

void awaitAnswer(uint32_t conversation) {
  Remote* r = state();
  if (!r) return;
  auto o = r->source.offered.find(conversation);
  if (o == r->source.offered.end() || !o->second.overSeq) return;
  waitUntil(o->second.peer, [&] {
    auto it = state()->source.offered.find(conversation);
    return it == state()->source.offered.end() || !it->second.overSeq;
  });
}

void dragLeave(uint32_t conversation) {
  Remote* r = state();
  if (!r) return;
  auto o = r->source.offered.find(conversation);
  if (o == r->source.offered.end()) return;
  o->second.next.reset();
  o->second.answered = nullptr;
  o->second.overSeq = 0;
  sendTo(o->second.peer, wire::make::dragLeave(conversation));
}

HWND drop(uint32_t conversation, SHORT x, SHORT y, USHORT operation) {
  Remote* r = state();
  if (!r) return 0;
  auto o = r->source.offered.find(conversation);
  if (o == r->source.offered.end()) return 0;
  PeerId peer = o->second.peer;
  o->second.state = OfferState::Dropped;
  o->second.next.reset();
  o->second.answered = nullptr;
  o->second.overSeq = 0;
  auto answer = request(peer, wire::make::drop(conversation, x, y, operation));
  r = state();
  o = r->source.offered.find(conversation);
  bool begun = false;
  if (o != r->source.offered.end())
    for (source::ItemState s : o->second.items) begun = begun || source::rendered(s);
  if (answer && answer->result) {
    armTimer(*r);
    return proxyFor(*r, peer, answer->result);
  }
  // Not taken. A conversation that began all the same (the source was asked to
  // render) stays the source's: its items end, as failed when the peer is gone.
  if (begun) {
    armTimer(*r);
    return proxyFor(*r, peer, 0);
  }
  if (o != r->source.offered.end()) {
    o->second.state = OfferState::Offered;
    if (peerOf(*r, peer))
      withdraw(conversation);
    else
      r->source.offered.erase(o);
  }
  return 0;
}

void withdraw(uint32_t conversation) {
  Remote* r = state();
  if (!r) return;
  auto o = r->source.offered.find(conversation);
  if (o == r->source.offered.end() || o->second.state != OfferState::Offered) return;
  PeerId peer = o->second.peer;
  r->source.offered.erase(o);
  sendTo(peer, wire::make::withdraw(conversation));
}

}  // namespace pm::drag::remote
