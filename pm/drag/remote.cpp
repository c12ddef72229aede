// The conversations with other programs' drag managers (remote.h): the peers and
// their links, the proxies of their windows, the copies of their records on the
// target's side and the records offered to them on the source's, the transfers that
// cross, the bounded waits and the cutting off of a peer.
//
// Every message from a peer is checked against this session's own tables before it
// reaches a window: the conversation must be one with that peer, an item index must be
// within the offer, an item id must be the one offered for that item, a transfer must
// be one that crossed to or from that peer and not yet completed. Nothing a peer sends
// is used as an address. Window procedures run inside the deliveries below and may
// call back in, so no reference into the tables is kept across a delivery; entries
// are looked up again by key.
#include "pm/drag/remote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/hooks.h"
#include "pm/drag/draginfo.h"
#include "pm/drag/fail.h"
#include "pm/drag/strings.h"
#include "pm/drag/transfer.h"
#include "pm/drag/wire.h"

namespace pm::drag::remote {
namespace {

using wire::Kind;
using wire::Message;

// Proxy handles lie far above any window handle of the core (window.h).
constexpr HWND kProxyBase = 0x7e00'0000'0000'0000UL;
// How deep the sends of two programs may nest into each other.
constexpr int kMaxNesting = 8;
// Records of one peer that may be on offer to us at once.
constexpr size_t kMaxCopiesPerPeer = 4;
// Programs that may be connected at once.
constexpr size_t kMaxPeers = 16;

unsigned long nowMs() { return pm::backend::monotonicMs(); }

void trace(const std::string& text) {
  if (pm::trace::on(pm::trace::kDrag)) pm::trace::line(pm::trace::kDrag, "peer: " + text);
}

// A peer that was cut off stays in the table with dead set and its link closed. Ids only count
// upwards, so a late lookup by id can never reach another program; peerOf hides the dead ones.
struct Peer {
  link::Link link;
  // Set when the peer joins and again for every message it sends, whatever its kind; tick measures
  // the peer's silence from here.
  unsigned long lastHeard = 0;
  uint32_t ping = 0;  // the outstanding ping's number; 0: none
  bool dead = false;
};

// Entries are made by proxyFor and never removed, so a handle that a program still keeps goes on
// naming the same peer and window after that peer is gone.
struct Proxy {
  PeerId peer = 0;
  uint64_t value = 0;  // the window handle in the peer
};

// Target side: a peer's record on offer to us, and our copy of it.
struct Copy {
  PeerId peer = 0;
  uint32_t conversation = 0;
  std::vector<wire::Item> items;
  std::vector<HSTR> made;   // string handles the fill made
  // One flag for each item, set by send before the end goes out, so the same item cannot be ended
  // twice.
  std::vector<bool> ended;  // DM_ENDCONVERSATION went for the item
  bool offered = true;      // the peer's drag still runs
  bool dropped = false;     // the program has it as its conversation
  HWND over = 0;            // the window the pointer is over, sent DM_DRAGOVER
  // busy compares the frame of this window, so no further drag is let over that frame while the
  // dropped copy is in the table.
  HWND dropWindow = 0;
};

// Target side: one of our transfer elements that went to a peer.
struct Sent {
  PDRAGTRANSFER xfer = nullptr;
  PeerId peer = 0;
  uint32_t conversation = 0;
  uint16_t item = 0;
  HWND proxy = 0;          // the source's window, holding the element for the peer
  // Cleared just before each release of the proxy's hold. Refusal, completion and loss of the peer
  // can each come first, and the flag makes sure that only one of them releases it.
  bool holding = true;     // the proxy's hold is still on
  // Tells lose whether the program is waiting for a DM_RENDERCOMPLETE that can no longer come.
  bool rendering = false;  // the source took DM_RENDER
  bool completed = false;
};

// Source side: our record on offer to a peer.
struct Offered {
  PDRAGINFO info = nullptr;
  PeerId peer = 0;
  bool dropped = false;
  bool released = false;  // the peer let go of its copy (or is gone)
  // One flag for each item: rendered once a DM_RENDER was accepted for it, ended once its
  // DM_ENDCONVERSATION went. Their sizes are also the bound against which a peer's item index is
  // checked.
  std::vector<bool> rendered, ended;
  unsigned transfers = 0;  // our transfers made for its requests, still alive
  // The pointer phase.
  uint32_t overSeq = 0;  // the outstanding drag-over request
  bool queued = false;   // a newer position waits for its answer
  Message next;
  // Called with the target's answer to a drag-over, or with DOR_NODROP when the peer is lost.
  // Leaving or dropping clears it, so that an answer which comes too late calls nobody.
  std::function<void(MRESULT)> answered;
};

// Source side: a transfer we made for a peer's request.
struct Received {
  PeerId peer = 0;
  uint32_t conversation = 0;
  uint64_t peerTransfer = 0;
  uint16_t item = 0;
  link::Fd file;        // the target's file
  std::string scratch;  // where our program renders it first
  HSTR rmf = 0, name = 0;
  // The same rule as Sent::holding: cleared before the manager's one hold is released, whether by
  // refusal, completion or loss of the peer.
  bool managerHolds = true;
  bool completed = false;
};

// The tables of one session. They refer to each other by id, conversation number or record address
// rather than by reference, because entries come and go while window procedures run.
struct Remote : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragRemote;

  std::unique_ptr<link::Endpoint> endpoint;
  std::map<PeerId, Peer> peers;
  // The counters for peers, transfers, conversations and message numbers all start at 1, since 0
  // stands for none: adopt and offer return 0 on failure, and a ping or overSeq of 0 means nothing
  // is outstanding.
  PeerId nextPeer = 1;
  std::map<HWND, Proxy> proxies;
  HWND nextProxy = kProxyBase + 1;
  std::map<const DRAGINFO*, Copy> copies;
  std::map<uint64_t, Sent> sent;
  uint64_t nextTransfer = 1;
  std::map<uint32_t, Offered> offered;
  uint32_t nextConversation = 1;
  std::map<const DRAGTRANSFER*, Received> received;
  uint32_t nextSeq = 1;
  // Answers to request, kept by peer and message number until the waiting call picks them up. With
  // nested requests an outer answer may arrive during the inner wait, and it stays here until the
  // outer wait looks again.
  std::map<std::pair<PeerId, uint32_t>, Message> replies;
  std::set<std::pair<PeerId, uint32_t>> awaited;
  int nesting = 0;
  unsigned long ended = 0;  // conversations that ran and are over
  link::Fd timer;
  bool ticking = false;

  // The body runs before the members are destroyed, so each descriptor is unwatched while it is
  // still open. Scratch files have no other owner and would stay on disk if they were not unlinked
  // here.
  ~Remote() override {
    for (auto& [xfer, rec] : received)
      if (!rec.scratch.empty()) ::unlink(rec.scratch.c_str());
    auto& be = pm::backend::current();
    for (auto& [id, p] : peers)
      if (p.link.open()) be.unwatch(p.link.fd());
    if (endpoint && endpoint->open()) be.unwatch(endpoint->fd());
    if (timer) be.unwatch(timer.get());
  }
};

Remote* state() { return base::sessionState<Remote>(); }
// Without making it: the calls of the manager that every program makes.
Remote* existing() {
  base::Session* s = base::session();
  return s ? s->existing<Remote>() : nullptr;
}

// Climbs the parents to the window directly below the desktop or the object window. A window
// without a parent is its own frame, and the bound of 64 steps ends the climb even if the parent
// chain is damaged.
HWND frameOf(HWND hwnd) {
  HWND top = hwnd;
  for (int i = 0; i < 64 && top; ++i) {
    HWND parent = WinQueryWindow(top, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP || parent == HWND_OBJECT) return top;
    top = parent;
  }
  return top;
}

// The same peer and window give the same handle each time. Other code relies on this when it
// compares a stored hwndItem with a proxy handle, so a second handle for one window would break
// those checks.
HWND proxyFor(Remote& r, PeerId peer, uint64_t value) {
  for (const auto& [h, p] : r.proxies)
    if (p.peer == peer && p.value == value) return h;
  HWND h = r.nextProxy++;
  r.proxies[h] = {peer, value};
  return h;
}

Peer* peerOf(Remote& r, PeerId id) {
  auto it = r.peers.find(id);
  return it == r.peers.end() || it->second.dead ? nullptr : &it->second;
}

// Only conversations past the drop, unfinished transfers to a peer and transfers made for a peer
// count. A drag that is still hovering does not, so it does not keep the timer running.
bool anythingOpen(const Remote& r) {
  for (const auto& [i, c] : r.copies)
    if (c.dropped) return true;
  for (const auto& [i, s] : r.sent)
    if (!s.completed) return true;
  for (const auto& [i, o] : r.offered)
    if (o.dropped && !o.released) return true;
  return !r.received.empty();
}

// Starts or stops the timer to match anythingOpen and does nothing when it already does. It has to
// be called after each change that may open or close the last conversation, or peers would go
// unwatched or the timer would tick for nothing.
void armTimer(Remote& r) {
  bool want = anythingOpen(r);
  if (want == r.ticking) return;
  if (!r.timer) {
    r.timer = link::Fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!r.timer) return;
    pm::backend::current().watch(r.timer.get());
  }
  // Four ticks to a timeout. With the default of 15000 ms the period is 3750 ms, set as 3 s and
  // 750000000 ns; the floor of 20 ms keeps a tiny timeout from giving a zero period, which would
  // disarm the timer.
  long period = std::max(20, timeoutMs() / 4);
  itimerspec tick{};
  if (want) {
    // When nothing is open the value stays all zero, which disarms a timerfd.
    tick.it_interval.tv_sec = period / 1000;
    tick.it_interval.tv_nsec = (period % 1000) * 1000000L;
    tick.it_value = tick.it_interval;
  }
  timerfd_settime(r.timer.get(), 0, &tick, nullptr);
  r.ticking = want;
}

void lose(PeerId id, const std::string& why);

// A failed send cuts the peer off at once, and lose runs window procedures. Callers must therefore
// treat every pointer into the tables as stale after this call and look their entries up again.
bool sendTo(PeerId id, const Message& m, int attach = -1) {
  Remote* r = state();
  Peer* p = r ? peerOf(*r, id) : nullptr;
  if (!p) return false;
  if (!p->link.send(m, attach, timeoutMs())) {
    lose(id, p->link.closeReason().empty() ? "sending failed" : p->link.closeReason());
    return false;
  }
  return true;
}

void serve(PeerId id, Message m, link::Fd fd);

// Reads and serves what the peer has sent; false when it is gone.
bool readFrom(PeerId id) {
  Remote* r = state();
  Peer* p = r ? peerOf(*r, id) : nullptr;
  if (!p) return false;
  // A closed link is only noted here. What had arrived before the close is served first, so a last
  // answer or release still counts.
  bool open = p->link.readAvailable();
  for (;;) {
    // Serving the message before may have cut this peer off, so it is looked up again on each
    // turn.
    p = peerOf(*state(), id);
    if (!p) return false;
    std::string why;
    auto m = p->link.next(&why);
    if (!m) {
      // No message and no reason means that nothing complete is left to read; a reason means that
      // the bytes broke the protocol, and the peer is cut off for it.
      if (!why.empty()) {
        lose(id, "sent a message that is not acceptable: " + why);
        return false;
      }
      break;
    }
    p->lastHeard = nowMs();
    link::Fd fd;
    // Only a DM_RENDER request may bring a descriptor. For other messages fd stays empty and the
    // link keeps whatever came with them.
    if (m->kind == Kind::Render && m->msg == DM_RENDER) fd = p->link.takeDescriptor();
    serve(id, std::move(*m), std::move(fd));
  }
  if (!open) {
    Peer* gone = peerOf(*state(), id);
    lose(id, gone ? gone->link.closeReason() : "gone");
    return false;
  }
  return true;
}

// Waits, bounded, until done() holds, serving what the peer sends meanwhile; a peer
// that does not let it come about in time is cut off. False when it went.
template <class Done>
bool waitUntil(PeerId id, Done done) {
  Remote* r = state();
  // At the nesting limit the wait is refused without cutting the peer off. request tests the same
  // limit before it sends, so no request goes out that nobody would wait for.
  if (!r || r->nesting >= kMaxNesting) return false;
  ++r->nesting;
  auto deadline = nowMs() + static_cast<unsigned long>(timeoutMs());
  bool ok = false;
  for (;;) {
    if (!state()) return false;
    // Tested before the peer is looked up, so an answer that arrived just before the peer went is
    // still used.
    if (done()) {
      ok = true;
      break;
    }
    Peer* p = peerOf(*state(), id);
    if (!p) break;
    unsigned long now = nowMs();
    if (now >= deadline) {
      lose(id, "no answer in time");
      break;
    }
    // Waits at most for the time left, then serves whatever came. That may be other requests, not
    // only the answer, so the loop starts again with done().
    if (p->link.waitReadable(static_cast<int>(deadline - now))) readFrom(id);
  }
  // The session may have ended during a delivery, so the count is lowered only if there is still a
  // state to hold it.
  if ((r = state())) --r->nesting;
  return ok;
}

// Sends a request and waits for its answer. Nullopt when the peer went, or was cut
// off for not answering.
std::optional<Message> request(PeerId id, Message m, int attach = -1) {
  Remote* r = state();
  if (!r || !peerOf(*r, id) || r->nesting >= kMaxNesting) return std::nullopt;
  m.seq = r->nextSeq++;
  auto key = std::make_pair(id, m.seq);
  // Entered before the message is sent, because onReply keeps an answer only if its number is
  // awaited.
  r->awaited.insert(key);
  std::optional<Message> answer;
  if (sendTo(id, m, attach)) {
    waitUntil(id, [&] {
      Remote* s = state();
      auto it = s->replies.find(key);
      if (it == s->replies.end()) return false;
      answer = std::move(it->second);
      s->replies.erase(it);
      return true;
    });
  }
  if ((r = state())) {
    // Removes both entries also when no answer was taken, so that neither table grows with
    // requests that failed.
    r->awaited.erase(key);
    r->replies.erase(key);
  }
  return answer;
}

// Answers under the number of the request, which is how the other side matches it. A result of 0
// serves as the refusal for every kind of request.
void reply(PeerId id, uint32_t seq, uint64_t result, uint16_t flags = 0) {
  Message m;
  m.kind = Kind::Reply;
  m.seq = seq;
  m.result = result;
  m.flags = flags;
  sendTo(id, m);
}

// Conversation numbers are chosen by the peer that offers, so two peers may use the same one. Only
// peer and number together name a copy.
Copy* copyOf(Remote& r, PeerId peer, uint32_t conversation) {
  for (auto& [info, c] : r.copies)
    if (c.peer == peer && c.conversation == conversation) return &c;
  return nullptr;
}

const DRAGINFO* copyInfo(Remote& r, PeerId peer, uint32_t conversation) {
  for (auto& [info, c] : r.copies)
    if (c.peer == peer && c.conversation == conversation) return info;
  return nullptr;
}

// Ends a copy whose program holds nothing of it: the string handles made for it are erased, then
// the record itself is destroyed. Only a copy that was dropped counts as a conversation that ran.
void endCopy(Remote& r, const DRAGINFO* info) {
  auto it = r.copies.find(info);
  if (it == r.copies.end()) return;
  if (it->second.dropped) ++r.ended;
  for (HSTR h : it->second.made) strings::erase(h);
  r.copies.erase(it);
  draginfo::destroy(info);
}

// The drag-over and drop of a peer's drag reach our window under the point.
HWND windowAt(SHORT x, SHORT y) {
  POINTL pt{x, y};
  HWND w = WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
  // The bare desktop counts as no window, so a peer cannot drop on it.
  return w == HWND_DESKTOP ? 0 : w;
}

void leaveOver(PDRAGINFO info) {
  Remote* r = state();
  auto it = r->copies.find(info);
  if (it == r->copies.end() || !it->second.over) return;
  HWND over = it->second.over;
  // Cleared before the delivery, so that a call back into the manager from the window procedure
  // does not send a second DM_DRAGLEAVE.
  it->second.over = 0;
  if (WinIsWindow(0, over)) {
    // The holds are counted before the delivery and trimmed back after it, so a program that opens
    // the record during the message and does not free it does not keep the copy alive.
    ULONG held = draginfo::holds(info);
    WinSendMsg(over, DM_DRAGLEAVE, MPFROMP(info), nullptr);
    draginfo::trimHolds(info, held);
  }
}

// --- the target's side of the messages -------------------------------------------

void onOffer(PeerId id, const Message& m) {
  Remote& r = *state();
  size_t mine = 0;
  // Only copies not yet dropped count towards the limit of four. Conversations that the program is
  // still working through do not block new drags from the same peer.
  for (const auto& [i, c] : r.copies) mine += c.peer == id && !c.dropped;
  if (copyOf(r, id, m.conversation) || mine >= kMaxCopiesPerPeer) {
    trace("an offer out of place is dropped");
    return;
  }
  PDRAGINFO info = draginfo::allocCopy(static_cast<ULONG>(m.items.size()));
  if (!info) return;
  info->hwndSource = proxyFor(r, id, m.window);
  info->usOperation = m.operation;
  info->xDrop = m.x;
  info->yDrop = m.y;
  Copy c;
  c.peer = id;
  c.conversation = m.conversation;
  // The items are only stored with the entry here; fillCopy makes the string handles and proxies
  // from them when the record is filled.
  c.items = m.items;
  c.ended.assign(m.items.size(), false);
  r.copies[info] = std::move(c);
  trace("offer of " + std::to_string(m.items.size()) + " items");
}

// DM_DRAGOVER (or the drop's check) at the point: the window's answer, or no drop.
MRESULT overAt(PDRAGINFO info, const Message& m) {
  Remote* r = state();
  HWND w = windowAt(m.x, m.y);
  // The pointer has moved to another window, or to none, so the old one gets its DM_DRAGLEAVE
  // before the new one hears of the drag. That delivery may end the copy, hence the new lookup.
  if (w != r->copies[info].over) leaveOver(info);
  r = state();
  auto it = r->copies.find(info);
  if (it == r->copies.end() || !w || busy(w)) return MRFROM2SHORT(DOR_NODROP, 0);
  // Noted before DM_DRAGOVER goes out, so that a withdrawal or loss of the peer served during the
  // delivery still sends this window its leave.
  it->second.over = w;
  info->xDrop = m.x;
  info->yDrop = m.y;
  info->usOperation = m.operation;
  ULONG held = draginfo::holds(info);
  MRESULT answer = WinSendMsg(w, DM_DRAGOVER, MPFROMP(info), MPFROM2SHORT(m.x, m.y));
  draginfo::trimHolds(info, held);
  return answer;
}

void onDragOver(PeerId id, const Message& m) {
  Remote& r = *state();
  auto info = const_cast<PDRAGINFO>(copyInfo(r, id, m.conversation));
  // An unknown, withdrawn or already dropped copy still gets an answer, because the source sends
  // no newer position until the outstanding one is answered.
  if (!info || !r.copies[info].offered || r.copies[info].dropped)
    return reply(id, m.seq, 0);  // DOR_NODROP
  MRESULT answer = overAt(info, m);
  reply(id, m.seq, reinterpret_cast<uint64_t>(answer));
}

void onDragLeave(PeerId id, const Message& m) {
  Remote& r = *state();
  auto info = const_cast<PDRAGINFO>(copyInfo(r, id, m.conversation));
  if (info) leaveOver(info);
}

void onDrop(PeerId id, const Message& m) {
  Remote* r = state();
  auto info = const_cast<PDRAGINFO>(copyInfo(*r, id, m.conversation));
  if (!info || !r->copies[info].offered || r->copies[info].dropped) return reply(id, m.seq, 0);
  HWND w = windowAt(m.x, m.y);
  // The window is asked once more at the drop point, since the last drag-over may have been
  // elsewhere. Anything but DOR_DROP turns the drop into a leave and an answer of 0.
  MRESULT answer = overAt(info, m);
  r = state();
  auto it = r->copies.find(info);
  if (it == r->copies.end() || SHORT1FROMMR(answer) != DOR_DROP) {
    if (it != r->copies.end()) leaveOver(info);
    return reply(id, m.seq, 0);
  }
  // All four fields change before DM_DROP is sent, because the program may render and end items
  // inside that message and send accepts an end only for a dropped copy. With over cleared, the
  // window gets no leave after its drop.
  it->second.over = 0;
  it->second.dropped = true;
  it->second.offered = false;
  it->second.dropWindow = w;
  trace("drop on " + std::to_string(w));
  WinSendMsg(w, DM_DROP, MPFROMP(info), nullptr);
  // The window handle is the answer, and the source's drop makes a proxy of it for its caller.
  reply(id, m.seq, w);
  // A program that took nothing of the drop keeps nothing of it.
  if ((r = state()) && r->copies.count(info) && draginfo::holds(info) == 0) {
    Message rel;
    rel.kind = Kind::Release;
    rel.conversation = m.conversation;
    sendTo(id, rel);
    // Sending may have cut the peer off and run window procedures, so the state is fetched again;
    // endCopy does nothing if the entry has gone.
    if ((r = state())) endCopy(*r, info);
  }
  if ((r = state())) armTimer(*r);
}

void onWithdraw(PeerId id, const Message& m) {
  Remote& r = *state();
  auto info = const_cast<PDRAGINFO>(copyInfo(r, id, m.conversation));
  // After the drop the copy belongs to the program's conversation, and a withdrawal can no longer
  // take it away.
  if (!info || r.copies[info].dropped) return;
  leaveOver(info);
  Remote& again = *state();
  if (!again.copies.count(info)) return;
  // A program that still holds the record keeps it. With offered off, keepsRecord no longer
  // answers that the drag goes on, so the entry goes when the program lets go.
  again.copies[info].offered = false;
  if (draginfo::holds(info) == 0) endCopy(again, info);
}

void onRenderComplete(PeerId id, const Message& m) {
  Remote& r = *state();
  // The message runs both ways: with toSource it is a target's retry about a transfer in received,
  // otherwise a source's outcome for a transfer in sent. The number was chosen by the target in
  // both cases.
  if (m.toSource) {
    // A target's retry, about a transfer it sent us.
    for (auto& [xfer, rec] : r.received) {
      if (rec.peer != id || rec.peerTransfer != m.transfer || rec.conversation != m.conversation)
        continue;
      auto o = r.offered.find(rec.conversation);
      if (o == r.offered.end()) return;
      // The window comes from our own record by the stored index, not from the message.
      const DRAGITEM* item = draginfo::slots(o->second.info) + rec.item;
      WinPostMsg(item->hwndItem, DM_RENDERCOMPLETE, MPFROMP(const_cast<PDRAGTRANSFER>(xfer)),
                 MPFROMLONG(m.flags));
      return;
    }
    trace("a retry of an unknown transfer is dropped");
    return;
  }
  auto it = r.sent.find(m.transfer);
  if (it == r.sent.end() || it->second.peer != id || it->second.conversation != m.conversation ||
      it->second.completed) {
    trace("a completion out of place is dropped");
    return;
  }
  Sent& s = it->second;
  // Set first, so that a repeated completion is dropped by the check above.
  s.completed = true;
  PDRAGTRANSFER xfer = s.xfer;
  // Read before the release: that may be the last hold, after which neither the transfer nor its
  // entry in sent can be used. For the same reason the post below asks whether the transfer still
  // lives.
  HWND client = xfer->hwndClient;
  if (s.holding) {
    s.holding = false;
    transfer::release(xfer, s.proxy);  // the source is done with it
  }
  if (transfer::live(xfer))
    WinPostMsg(client, DM_RENDERCOMPLETE, MPFROMP(xfer), MPFROMLONG(m.flags));
  armTimer(*state());
}

// --- the source's side -----------------------------------------------------------

// A descriptor the target sent for its file: taken only when it is a regular file of
// ours, empty, open for writing.
bool acceptableFile(const link::Fd& fd) {
  if (!fd) return false;
  struct stat st {};
  // The checks look at the open descriptor rather than at a name, so they hold for the very file
  // that copyOut writes to later.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_size != 0)
    return false;
  int mode = fcntl(fd.get(), F_GETFL);
  return mode >= 0 && ((mode & O_ACCMODE) == O_WRONLY || (mode & O_ACCMODE) == O_RDWR);
}

// A new empty file of ours, in our private runtime directory, for the program to
// render into; empty when none can be made.
std::string scratchFile() {
  std::string dir = link::runtimeDirectory();
  if (dir.empty()) return {};
  // mkostemp replaces the six X in place, so path holds the real name afterwards. The descriptor
  // is closed again because the program opens the file by its name.
  std::string path = dir + "/pm-render-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

// Writes what the program rendered into the scratch file through the target's
// descriptor; false when not all of it got there.
bool copyOut(const std::string& scratch, const link::Fd& file) {
  link::Fd in(::open(scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in || !file) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // A write may take only part of the buffer. If 65536 bytes were read and the first write takes
    // 40000, the next starts at offset 40000 with the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(file.get(), buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as failure too, since retrying it could loop for ever.
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Serves DM_RENDERPREPARE and DM_RENDER. The peer's request is rebuilt as a transfer of our own,
// whose item points into our record and whose client is a proxy, and is then delivered to the
// item's window. The outcome comes later through post.
void onRender(PeerId id, const Message& m, link::Fd fd) {
  Remote* r = state();
  auto o = r->offered.find(m.conversation);
  if (o == r->offered.end() || o->second.peer != id || !o->second.dropped ||
      m.item >= o->second.rendered.size()) {
    lose(id, "a rendering request for no item of its conversation");
    return;
  }
  // An item is rendered at most once in a conversation. A repeat is refused with 0 but does not
  // cost the peer its link.
  if (m.msg == DM_RENDER && o->second.rendered[m.item]) {
    trace("a second rendering of an item is refused");
    return reply(id, m.seq, 0);
  }
  PDRAGTRANSFER xfer = nullptr;
  // A known transfer number is valid only as the DM_RENDER that follows a DM_RENDERPREPARE, for
  // the same item and conversation and before a file was attached. The transfer made for the first
  // message is then used again.
  for (auto& [x, rec] : r->received)
    if (rec.peer == id && rec.peerTransfer == m.transfer) {
      if (rec.item != m.item || rec.conversation != m.conversation || m.msg != DM_RENDER ||
          rec.file) {
        trace("a rendering request that reuses a transfer is refused");
        return reply(id, m.seq, 0);
      }
      xfer = const_cast<PDRAGTRANSFER>(x);
    }
  PDRAGINFO info = o->second.info;
  DRAGITEM* item = draginfo::slots(info) + m.item;
  if (!xfer) {
    xfer = transfer::allocForPeer();
    if (!xfer) return reply(id, m.seq, 0);
    Received rec;
    rec.peer = id;
    rec.conversation = m.conversation;
    rec.peerTransfer = m.transfer;
    rec.item = m.item;
    rec.rmf = strings::add(m.text);
    xfer->hwndClient = proxyFor(*r, id, m.window);
    xfer->pditem = item;
    xfer->hstrSelectedRMF = rec.rmf;
    xfer->ulTargetInfo = m.targetInfo;
    xfer->usOperation = m.operation;
    // Entered before the delivery, because the program may complete the transfer inside the
    // message and post finds it through this table.
    r->received[xfer] = std::move(rec);
    // Keeps settleOffered from destroying the record while this transfer's pditem points into it;
    // transferEnded takes the count back.
    ++o->second.transfers;
  }
  Received& rec = r->received[xfer];
  if (m.msg == DM_RENDER) {
    o->second.rendered[m.item] = true;
    std::string name;
    if (acceptableFile(fd)) {
      name = scratchFile();
      if (!name.empty()) {
        // The program gets the name of the scratch file and never the target's file. If no
        // acceptable file came, rec.file stays empty and post turns even a reported success into
        // DMFL_RENDERFAIL.
        rec.file = std::move(fd);
        rec.scratch = name;
      }
    } else {
      trace("the target's file is not acceptable; the rendering will fail");
    }
    rec.name = strings::add(name);
    xfer->hstrRenderToName = rec.name;
  }
  // Cleared so that flags left by an earlier DM_RENDERPREPARE on the same transfer are not sent
  // back as the answer to this message.
  xfer->fsReply = 0;
  HWND target = item->hwndItem;
  MRESULT answer = WinIsWindow(0, target) ? transfer::deliver(target, m.msg, xfer) : nullptr;
  // The window procedure may have freed the transfer, so its flags are read only if it still
  // lives.
  USHORT reply_flags = transfer::live(xfer) ? xfer->fsReply : 0;
  reply(id, m.seq, reinterpret_cast<uint64_t>(answer), reply_flags);
  // A source that refused will not complete: the peer needs the transfer no longer.
  if (m.msg == DM_RENDER && !answer) {
    // Looked up again, since the transfer may have ended or been completed during the delivery,
    // with the manager's hold already released.
    if ((r = state()) && r->received.count(xfer) && r->received[xfer].managerHolds) {
      r->received[xfer].managerHolds = false;
      transfer::release(xfer, 0);
    }
  }
  if ((r = state())) armTimer(*r);
}

void onEndConversation(PeerId id, const Message& m) {
  Remote* r = state();
  auto o = r->offered.find(m.conversation);
  if (o == r->offered.end() || o->second.peer != id || !o->second.dropped ||
      m.item >= o->second.ended.size()) {
    lose(id, "an end of no item of its conversation");
    return;
  }
  const DRAGITEM* item = draginfo::slots(o->second.info) + m.item;
  // The index alone is not enough: the id must also be the one offered for that item. A mismatch
  // means that the peer's tables do not agree with ours, and it is cut off.
  if (m.itemId != item->ulItemID) {
    lose(id, "an end with an item id that is not the item's");
    return;
  }
  if (o->second.ended[m.item]) {
    trace("a second end of an item is dropped");
    return reply(id, m.seq, 0);
  }
  // Marked before the delivery, so that a repeat served meanwhile, or the loss of the peer, does
  // not end the item a second time.
  o->second.ended[m.item] = true;
  HWND hwndItem = item->hwndItem;
  ULONG itemId = item->ulItemID;
  MRESULT answer = WinIsWindow(0, hwndItem) ? WinSendMsg(hwndItem, DM_ENDCONVERSATION,
                                                         MPFROMLONG(itemId), MPFROMLONG(m.flags))
                                            : nullptr;
  reply(id, m.seq, reinterpret_cast<uint64_t>(answer));
  if ((r = state())) armTimer(*r);
}

// Ends a record of ours that no side holds any longer.
void settleOffered(uint32_t conversation) {
  Remote* r = state();
  auto o = r->offered.find(conversation);
  if (o == r->offered.end()) return;
  Offered& of = o->second;
  // A dropped record waits for the peer's release. After that it still waits for our own transfers
  // and holds, and whichever goes last calls in here again.
  if (of.dropped && !of.released) return;
  if (of.transfers > 0 || draginfo::holds(of.info) > 0) return;
  PDRAGINFO info = of.info;
  // A record that was never dropped is only forgotten here: its handles and memory stay with the
  // program that made it.
  bool dropped = of.dropped;
  r->offered.erase(o);
  if (dropped) {
    ++r->ended;
    // The peer deleted only its copies' handles.
    const DRAGITEM* items = draginfo::slots(info);
    // A set, because one handle may stand in several fields or items, for instance when target and
    // source name are the same handle. Each is then erased once.
    std::set<HSTR> handles;
    for (ULONG i = 0; i < draginfo::itemCount(info); ++i)
      for (HSTR h : {items[i].hstrType, items[i].hstrRMF, items[i].hstrContainerName,
                     items[i].hstrSourceName, items[i].hstrTargetName})
        if (h) handles.insert(h);
    for (HSTR h : handles) strings::erase(h);
    draginfo::destroy(info);
  }
}

void onRelease(PeerId id, const Message& m) {
  Remote* r = state();
  auto o = r->offered.find(m.conversation);
  if (o == r->offered.end() || o->second.peer != id || !o->second.dropped || o->second.released) {
    trace("a release out of place is dropped");
    return;
  }
  o->second.released = true;
  // Ends the record at once if none of our transfers or holds is left; otherwise transferEnded or
  // keepsRecord does it later.
  settleOffered(m.conversation);
  if ((r = state())) armTimer(*r);
}

void onReply(PeerId id, Message m) {
  Remote& r = *state();
  auto key = std::make_pair(id, m.seq);
  // Three things can be waiting for an answer: a blocked request, a ping and a drag-over. The
  // request comes first, and its answer is only stored, since waitUntil further up the stack picks
  // it up.
  if (r.awaited.count(key)) {
    r.replies[key] = std::move(m);
    return;
  }
  if (Peer* p = peerOf(r, id); p && p->ping == m.seq) {
    p->ping = 0;
    return;
  }
  for (auto& [conv, o] : r.offered) {
    // The test for a number of 0 matters because overSeq is 0 when nothing is outstanding, and
    // such an answer would otherwise match an idle offer.
    if (o.peer != id || o.overSeq != m.seq || !m.seq) continue;
    o.overSeq = 0;
    // Copied out before the call, because the callback may change or end this offer.
    auto answered = o.answered;
    bool queued = o.queued;
    Message next = o.next;
    o.queued = false;
    if (answered) answered(reinterpret_cast<MRESULT>(m.result));
    if (queued) dragOver(conv, next.x, next.y, next.operation, answered);
    return;
  }
  trace("an answer to nothing is dropped");
}

void serve(PeerId id, Message m, link::Fd fd) {
  trace(std::string("from ") + std::to_string(id) + ": " + wire::kindName(m.kind));
  Remote* r = state();
  // At the limit, requests that would run a window procedure and answer it are refused with 0, so
  // the peer is not left waiting. Messages without an answer, and pings, are still served:
  // skipping them would leave the tables wrong.
  bool nestedTooDeep = r->nesting >= kMaxNesting;
  switch (m.kind) {
    case Kind::Hello:
      break;
    case Kind::Ping:
      reply(id, m.seq, 0);
      break;
    case Kind::Reply:
      onReply(id, std::move(m));
      break;
    case Kind::Offer:
      onOffer(id, m);
      break;
    case Kind::DragOver:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      onDragOver(id, m);
      break;
    case Kind::DragLeave:
      onDragLeave(id, m);
      break;
    case Kind::Drop:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      onDrop(id, m);
      break;
    case Kind::Withdraw:
      onWithdraw(id, m);
      break;
    case Kind::Render:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      onRender(id, m, std::move(fd));
      break;
    case Kind::EndConversation:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      onEndConversation(id, m);
      break;
    case Kind::RenderComplete:
      onRenderComplete(id, m);
      break;
    case Kind::Release:
      onRelease(id, m);
      break;
  }
}

// Cuts a peer off and ends everything of it as failed.
void lose(PeerId id, const std::string& why) {
  Remote* r = state();
  if (!r) return;
  auto pit = r->peers.find(id);
  // Makes the cut-off happen once, even when a send during the clean-up below fails or a caller
  // reports the same peer again.
  if (pit == r->peers.end() || pit->second.dead) return;
  trace(std::to_string(id) + " is cut off: " + why);
  // Set before anything else, so that sends to this peer from the window procedures below simply
  // fail.
  pit->second.dead = true;
  // Unwatched while still open: once closed, the same descriptor number may be given to something
  // else.
  if (pit->second.link.open()) pm::backend::current().unwatch(pit->second.link.fd());
  pit->second.link.close();

  // Target side: the drags on offer end, the renderings under way fail.
  std::vector<const DRAGINFO*> copies;
  for (auto& [info, c] : r->copies)
    if (c.peer == id) copies.push_back(info);
  // The keys were gathered first because each delivery can change the table; every entry is then
  // looked up again and skipped if it has gone.
  for (const DRAGINFO* info : copies) {
    leaveOver(const_cast<PDRAGINFO>(info));
    r = state();
    auto it = r->copies.find(info);
    if (it == r->copies.end()) continue;
    it->second.offered = false;
    // A copy that the program holds or that was dropped stays, so its pointers remain valid until
    // the program frees the record.
    if (!it->second.dropped && draginfo::holds(info) == 0) endCopy(*r, info);
  }
  std::vector<uint64_t> sentIds;
  for (auto& [tid, s] : state()->sent)
    if (s.peer == id && !s.completed) sentIds.push_back(tid);
  for (uint64_t tid : sentIds) {
    r = state();
    auto it = r->sent.find(tid);
    if (it == r->sent.end()) continue;
    Sent& s = it->second;
    s.completed = true;
    PDRAGTRANSFER xfer = s.xfer;
    // Read before the release, which may remove the entry. A request still waiting for its answer
    // has this off: there send itself returns the refusal, so no completion is posted as well.
    bool rendering = s.rendering;
    if (s.holding) {
      s.holding = false;
      transfer::release(xfer, s.proxy);
    }
    if (rendering && transfer::live(xfer))
      WinPostMsg(xfer->hwndClient, DM_RENDERCOMPLETE, MPFROMP(xfer), MPFROMLONG(DMFL_RENDERFAIL));
  }

  // Source side: each item not yet ended ends as failed.
  std::vector<uint32_t> convs;
  for (auto& [conv, o] : state()->offered)
    if (o.peer == id) convs.push_back(conv);
  for (uint32_t conv : convs) {
    r = state();
    auto o = r->offered.find(conv);
    if (o == r->offered.end()) continue;
    // The drag may be counting on this callback for its answer. It is taken out of the entry
    // before the call, so it cannot run twice.
    if (o->second.answered) {
      auto answered = o->second.answered;
      o->second.answered = nullptr;
      o->second.overSeq = 0;
      answered(MRFROM2SHORT(DOR_NODROP, 0));
    }
    r = state();
    o = r->offered.find(conv);
    if (o == r->offered.end()) continue;
    for (size_t i = 0; i < o->second.ended.size(); ++i) {
      r = state();
      o = r->offered.find(conv);
      if (o == r->offered.end() || !o->second.dropped || o->second.ended[i]) continue;
      // Marked first, as in onEndConversation. The item's window hears DMFL_TARGETFAIL, so the
      // source's program can finish with the item as if the target had reported failure.
      o->second.ended[i] = true;
      const DRAGITEM* item = draginfo::slots(o->second.info) + i;
      if (WinIsWindow(0, item->hwndItem))
        WinSendMsg(item->hwndItem, DM_ENDCONVERSATION, MPFROMLONG(item->ulItemID),
                   MPFROMLONG(DMFL_TARGETFAIL));
    }
    r = state();
    o = r->offered.find(conv);
    if (o == r->offered.end()) continue;
    // Nothing more can come from the peer, so the release is taken as given. The record may still
    // wait for transfers, which the loop below lets go of; transferEnded then settles it.
    o->second.released = true;
    settleOffered(conv);
  }
  std::vector<const DRAGTRANSFER*> mine;
  for (auto& [xfer, rec] : state()->received)
    if (rec.peer == id && rec.managerHolds) mine.push_back(xfer);
  for (const DRAGTRANSFER* xfer : mine) {
    r = state();
    auto it = r->received.find(xfer);
    if (it == r->received.end()) continue;
    it->second.managerHolds = false;
    transfer::release(xfer, 0);
  }
  if ((r = state())) armTimer(*r);
}

void tick() {
  Remote* r = state();
  uint64_t expirations;
  // Reading resets the expiration count; without it the descriptor would stay readable and be
  // reported again and again.
  [[maybe_unused]] auto n = ::read(r->timer.get(), &expirations, sizeof expirations);
  unsigned long now = nowMs();
  auto limit = static_cast<unsigned long>(timeoutMs());
  // Ids are gathered first, since cutting off and sending run window procedures that may change
  // the table. With a limit of 15000 ms, silence of more than 7500 ms brings a ping if none is
  // outstanding, and more than 15000 ms the cut-off.
  std::vector<PeerId> quiet, ping;
  for (auto& [id, p] : r->peers) {
    if (p.dead) continue;
    if (now - p.lastHeard > limit)
      quiet.push_back(id);
    else if (now - p.lastHeard > limit / 2 && !p.ping)
      ping.push_back(id);
  }
  for (PeerId id : quiet) lose(id, "stopped answering");
  for (PeerId id : ping) {
    r = state();
    Peer* p = peerOf(*r, id);
    if (!p) continue;
    Message m;
    m.kind = Kind::Ping;
    m.seq = p->ping = r->nextSeq++;
    sendTo(id, m);
  }
  if ((r = state())) armTimer(*r);
}

}  // namespace

// Read from the environment once and then fixed. Unset, non-numeric, zero or negative values give
// 15000 and larger ones are capped at 30000; a setting of 200, say, makes the timer tick every 50
// ms.
int timeoutMs() {
  static int value = [] {
    const char* s = std::getenv("PM_PEER_TIMEOUT_MS");
    long v = s ? std::strtol(s, nullptr, 10) : 0;
    if (v <= 0) return 15000;
    return static_cast<int>(std::min(v, 30000L));
  }();
  return value;
}

bool isProxy(HWND hwnd) {
  Remote* r = existing();
  return r && r->proxies.count(hwnd);
}

// Works by frame, so a conversation in one child window makes the whole frame busy. It is busy as
// target while a dropped copy is in the table, and as source while a dropped item has not ended.
bool busy(HWND hwnd) {
  Remote* r = existing();
  if (!r || !hwnd) return false;
  HWND frame = frameOf(hwnd);
  for (const auto& [info, c] : r->copies)
    if (c.dropped && c.dropWindow && frameOf(c.dropWindow) == frame) return true;
  for (const auto& [conv, o] : r->offered) {
    if (!o.dropped || o.released) continue;
    const DRAGITEM* items = draginfo::slots(o.info);
    for (size_t i = 0; i < o.ended.size(); ++i)
      if (!o.ended[i] && frameOf(items[i].hwndItem) == frame) return true;
  }
  return false;
}

// Fills the slots of a copy from the items stored by onOffer; any other record is left alone.
// Windows become proxies, and each string handle made here is noted in made so that it can be
// erased with the copy.
void fillCopy(PDRAGINFO info) {
  Remote* r = existing();
  if (!r) return;
  auto it = r->copies.find(info);
  if (it == r->copies.end()) return;
  Copy& c = it->second;
  DRAGITEM* slots = draginfo::slots(info);
  auto add = [&](const std::string& text) {
    HSTR h = strings::add(text);
    c.made.push_back(h);
    return h;
  };
  for (size_t i = 0; i < c.items.size(); ++i) {
    const wire::Item& w = c.items[i];
    DRAGITEM& d = slots[i];
    d.hwndItem = proxyFor(*r, c.peer, w.hwndItem);
    d.ulItemID = static_cast<ULONG>(w.itemId);
    d.hstrType = add(w.type);
    d.hstrRMF = add(w.rmf);
    d.hstrContainerName = add(w.containerName);
    d.hstrSourceName = add(w.sourceName);
    // Source and target name share one handle where they did in the source program. It is then in
    // made only once and is erased only once.
    d.hstrTargetName = w.targetIsSource ? d.hstrSourceName : add(w.targetName);
    d.cxOffset = w.cxOffset;
    d.cyOffset = w.cyOffset;
    d.fsControl = w.fsControl;
    d.fsSupportedOps = w.fsSupportedOps;
  }
}

// True tells the caller to leave the record alone, because a peer or transfer still needs it or
// because it was destroyed in here. False leaves the record to the caller, with this module's
// entry for a copy already removed.
bool keepsRecord(PDRAGINFO info) {
  Remote* r = existing();
  if (!r) return false;
  if (auto it = r->copies.find(info); it != r->copies.end()) {
    Copy& c = it->second;
    if (!c.dropped && c.offered) return true;  // the drag goes on over us
    if (c.dropped) {
      Message rel;
      rel.kind = Kind::Release;
      rel.conversation = c.conversation;
      sendTo(c.peer, rel);
      // A failed send runs lose and with it window procedures, so the copy may have gone in the
      // meantime.
      if (!(r = state()) || !r->copies.count(info)) return true;
    }
    if (r->copies[info].dropped) ++r->ended;
    for (HSTR h : r->copies[info].made) strings::erase(h);
    r->copies.erase(info);
    armTimer(*r);
    return false;
  }
  for (auto& [conv, o] : r->offered) {
    if (o.info != info) continue;
    if (o.dropped && !o.released) return true;
    if (o.transfers > 0) return true;
    // conv refers to the key inside the entry that settleOffered may erase, so the number is
    // copied first.
    uint32_t c = conv;
    settleOffered(c);  // destroys it (after deleting the item handles) when dropped
    if ((r = state()) && !r->offered.count(c) && !draginfo::live(info)) return true;
    return false;
  }
  return false;
}

void transferEnded(const DRAGTRANSFER* xfer) {
  Remote* r = existing();
  if (!r) return;
  for (auto it = r->sent.begin(); it != r->sent.end(); ++it)
    if (it->second.xfer == xfer) {
      r->sent.erase(it);
      break;
    }
  auto it = r->received.find(xfer);
  if (it == r->received.end()) return;
  // Moved out before the entry is erased: the handles and the scratch file are cleaned up from
  // rec, and the target's descriptor closes with it.
  Received rec = std::move(it->second);
  r->received.erase(it);
  strings::erase(rec.rmf);
  if (rec.name) strings::erase(rec.name);
  if (!rec.scratch.empty()) ::unlink(rec.scratch.c_str());
  auto o = r->offered.find(rec.conversation);
  if (o != r->offered.end() && o->second.peer == rec.peer && o->second.transfers > 0) {
    // This may have been the last thing that kept a released record, so settling is tried at once.
    --o->second.transfers;
    settleOffered(rec.conversation);
  }
  armTimer(*r);
}

// Carries a message for a proxy to its peer and waits for the answer. The handle must be one that
// isProxy accepts. Anything but the two render messages and DM_ENDCONVERSATION is refused.
MRESULT send(HWND proxy, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Remote* r = state();
  const Proxy px = r->proxies[proxy];
  bool alive = peerOf(*r, px.peer) != nullptr;

  if (msg == DM_RENDER || msg == DM_RENDERPREPARE) {
    auto xfer = static_cast<PDRAGTRANSFER>(PVOIDFROMMP(mp1));
    if (!transfer::live(xfer)) return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
    // The item must lie in a copy of that peer's record and name this window.
    const DRAGINFO* info = nullptr;
    size_t index = 0;
    for (auto& [i, c] : r->copies) {
      // The program's item pointer becomes an index by its place in a copy of this peer's record:
      // a pointer to slots + 2 crosses as 2. A pointer outside such a copy is refused, and no
      // address is sent.
      const DRAGITEM* slots = draginfo::slots(i);
      if (c.peer != px.peer || xfer->pditem < slots || xfer->pditem >= slots + c.items.size())
        continue;
      info = i;
      index = static_cast<size_t>(xfer->pditem - slots);
    }
    if (!info || xfer->pditem->hwndItem != proxy) {
      transfer::release(xfer, proxy);
      return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
    }
    // A transfer keeps its number from DM_RENDERPREPARE to DM_RENDER, which is how the source
    // finds the one it has already made.
    uint64_t tid = 0;
    for (auto& [id, s] : r->sent)
      if (s.xfer == xfer) tid = id;
    if (!tid) {
      tid = r->nextTransfer++;
      Sent s;
      s.xfer = xfer;
      s.peer = px.peer;
      s.conversation = r->copies[info].conversation;
      s.item = static_cast<uint16_t>(index);
      s.proxy = proxy;
      r->sent[tid] = s;
    }
    // The end for a peer that is gone or does not answer: nothing was rendered, the program may
    // retry a DM_RENDER, and the proxy's hold is released unless lose has done so already.
    auto refuse = [&]() -> MRESULT {
      Remote* st = state();
      auto it = st->sent.find(tid);
      if (msg == DM_RENDER && transfer::live(xfer)) xfer->fsReply |= DMFL_RENDERRETRY;
      if (it != st->sent.end() && it->second.holding) {
        it->second.holding = false;
        transfer::release(xfer, proxy);
      }
      return nullptr;
    };
    if (!alive) return refuse();
    link::Fd file;
    if (msg == DM_RENDER) {
      auto name = strings::text(xfer->hstrRenderToName);
      if (name && !name->empty()) {
        std::string path(*name);
        // The file must exist already, as there is no O_CREAT. O_NONBLOCK keeps the open from
        // hanging on a FIFO and O_NOFOLLOW refuses a symbolic link as the last part; the test
        // below then keeps only regular files.
        int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
          file = link::Fd(fd);
        else if (fd >= 0)
          ::close(fd);
      }
    }
    Message m;
    m.kind = Kind::Render;
    m.conversation = r->sent[tid].conversation;
    m.msg = msg;
    m.item = static_cast<uint16_t>(index);
    m.transfer = tid;
    m.window = xfer->hwndClient;
    auto rmf = strings::text(xfer->hstrSelectedRMF);
    m.text = rmf ? std::string(*rmf).substr(0, wire::kMaxString) : std::string();
    m.targetInfo = static_cast<uint32_t>(xfer->ulTargetInfo);
    m.operation = xfer->usOperation;
    m.flags = xfer->fsReply & wire::kReplyFlags;
    auto answer = request(px.peer, m, file ? file.get() : -1);
    if (!answer) return refuse();
    // Other messages were served during the wait, so the transfer may have ended before its answer
    // came.
    if (transfer::live(xfer)) xfer->fsReply = answer->flags;
    if (!answer->result) {
      Remote* st = state();
      auto it = st->sent.find(tid);
      // Only a refused DM_RENDER ends the proxy's hold. After a refused DM_RENDERPREPARE the
      // transfer may still be used for the DM_RENDER that follows.
      if (msg == DM_RENDER && it != st->sent.end() && it->second.holding) {
        it->second.holding = false;
        transfer::release(xfer, proxy);
      }
      return nullptr;
    }
    if (msg == DM_RENDER) {
      Remote* st = state();
      if (auto it = st->sent.find(tid); it != st->sent.end()) it->second.rendering = true;
      armTimer(*st);
    }
    return reinterpret_cast<MRESULT>(answer->result);
  }

  if (msg == DM_ENDCONVERSATION) {
    ULONG itemId = LONGFROMMP(mp1);
    for (auto& [info, c] : r->copies) {
      if (c.peer != px.peer || !c.dropped) continue;
      const DRAGITEM* slots = draginfo::slots(info);
      for (size_t i = 0; i < c.items.size(); ++i) {
        // Takes the first item not yet ended that fits. If two items share window and id, the
        // first call ends index 0 and the second index 1; a third finds nothing and fails.
        if (c.ended[i] || slots[i].hwndItem != proxy || slots[i].ulItemID != itemId) continue;
        c.ended[i] = true;
        if (!alive) return nullptr;
        Message m;
        m.kind = Kind::EndConversation;
        m.conversation = c.conversation;
        m.item = static_cast<uint16_t>(i);
        // Sends the id as it was offered rather than the ULONG in the record, since the source
        // compares it with its own.
        m.itemId = c.items[i].itemId;
        m.flags = static_cast<uint16_t>(LONGFROMMP(mp2)) & wire::kConversationFlags;
        auto answer = request(px.peer, m);
        return answer ? reinterpret_cast<MRESULT>(answer->result) : nullptr;
      }
    }
    return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
  }
  return fail(PMERR_INVALID_PARAMETERS, MRESULT{nullptr});
}

// Passes on DM_RENDERCOMPLETE without waiting for an answer. A transfer in received carries the
// source's outcome to its target, and one in sent carries a target's retry to its source.
BOOL post(HWND proxy, ULONG msg, PDRAGTRANSFER xfer, ULONG fl) {
  Remote* r = state();
  if (msg != DM_RENDERCOMPLETE) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  const Proxy px = r->proxies[proxy];
  bool alive = peerOf(*r, px.peer) != nullptr;
  // The source's outcome, to the target.
  if (auto it = r->received.find(xfer); it != r->received.end()) {
    Received& rec = it->second;
    if (rec.peer != px.peer || xfer->hwndClient != proxy || rec.completed)
      return fail(PMERR_INVALID_PARAMETERS, FALSE);
    rec.completed = true;
    Message m;
    m.kind = Kind::RenderComplete;
    m.conversation = rec.conversation;
    m.transfer = rec.peerTransfer;
    m.flags = static_cast<uint16_t>(fl) & wire::kConversationFlags;
    // Success is passed on only after the rendered bytes have reached the target's file. If the
    // peer is gone or the copy falls short, DMFL_RENDEROK is replaced by DMFL_RENDERFAIL.
    if ((m.flags & DMFL_RENDEROK) && !(alive && copyOut(rec.scratch, rec.file)))
      m.flags = (m.flags & ~DMFL_RENDEROK) | DMFL_RENDERFAIL;
    if (!rec.scratch.empty()) ::unlink(rec.scratch.c_str());
    rec.scratch.clear();
    // Closed before the outcome is sent, so nothing here can still write to the file once the
    // target hears of it.
    rec.file = link::Fd();
    if (rec.managerHolds) {
      rec.managerHolds = false;
      // This may end the transfer and erase its entry, so rec is not used from here on; the
      // message was built beforehand.
      transfer::release(xfer, 0);
    }
    if (alive) sendTo(px.peer, m);
    return TRUE;
  }
  // A target's retry, to the item's source.
  for (auto& [tid, s] : r->sent) {
    if (s.xfer != xfer || s.proxy != proxy) continue;
    if (!alive) {
      // As this program's source would: the rendering failed.
      WinPostMsg(xfer->hwndClient, DM_RENDERCOMPLETE, MPFROMP(xfer), MPFROMLONG(DMFL_RENDERFAIL));
      return TRUE;
    }
    Message m;
    m.kind = Kind::RenderComplete;
    m.toSource = true;
    m.conversation = s.conversation;
    m.transfer = tid;
    m.flags = static_cast<uint16_t>(fl) & wire::kConversationFlags;
    sendTo(px.peer, m);
    return TRUE;
  }
  return fail(PMERR_INVALID_PARAMETERS, FALSE);
}

void startSession() {
  if (!pm::backend::current().sharesDesktop()) return;
  Remote* r = state();
  // An endpoint that exists, even one that failed to open, makes a second call do nothing.
  if (!r || r->endpoint) return;
  r->endpoint = std::make_unique<link::Endpoint>();
  if (!r->endpoint->open()) {
    trace("no endpoint: other programs cannot take part in drags");
    return;
  }
  pm::backend::current().watch(r->endpoint->fd());
  pm::backend::current().setDragEndpoint(r->endpoint->leaf());
}

void descriptorReady(int fd) {
  Remote* r = existing();
  if (!r) return;
  if (r->endpoint && r->endpoint->open() && fd == r->endpoint->fd()) {
    // Takes every connection that is waiting. adopt may turn one away, and its link then closes as
    // it goes out of scope.
    while (auto l = r->endpoint->accept()) {
      adopt(std::move(*l));
      r = state();
    }
    return;
  }
  if (r->timer && fd == r->timer.get()) return tick();
  // The loop returns straight after readFrom, because serving messages may change the table that
  // it walks.
  for (auto& [id, p] : r->peers)
    if (!p.dead && p.link.fd() == fd) {
      readFrom(id);
      return;
    }
  pm::backend::current().unwatch(fd);  // not ours any more
}

PeerId adopt(link::Link l) {
  Remote* r = state();
  if (!r || !l.open()) return 0;
  size_t connected = 0;
  // Dead entries stay in the table, so only live peers count towards the limit.
  for (const auto& [id, p] : r->peers) connected += !p.dead;
  if (connected >= kMaxPeers) {
    trace("too many programs connected; one more is turned away");
    return 0;
  }
  PeerId id = r->nextPeer++;
  Peer p;
  p.link = std::move(l);
  p.lastHeard = nowMs();
  // Read before the link moves into the table, for the watch below.
  int fd = p.link.fd();
  r->peers.emplace(id, std::move(p));
  pm::backend::current().watch(fd);
  trace("peer " + std::to_string(id) + " joins");
  return id;
}

PeerId peerAt(const std::string& leaf, pid_t pid) {
  Remote* r = state();
  if (!r) return 0;
  // A link with that process is used again whichever side opened it, so two programs that drag
  // both ways share one connection.
  for (auto& [id, p] : r->peers)
    if (!p.dead && p.link.peerPid() == pid) return id;
  auto l = link::connectTo(leaf, pid);
  return l ? adopt(std::move(*l)) : 0;
}

bool alive(PeerId peer) {
  Remote* r = existing();
  return r && peerOf(*r, peer);
}

bool conversationsOpen() {
  Remote* r = existing();
  return r && anythingOpen(*r);
}

unsigned long conversationsEnded() {
  Remote* r = existing();
  return r ? r->ended : 0;
}

// Sends our record to a peer and returns the conversation number, or 0 if it could not be sent. No
// answer is awaited. The record must stay alive while it is on offer, since the entry only points
// to it.
uint32_t offer(PeerId peer, PDRAGINFO info) {
  Remote* r = state();
  if (!r || !peerOf(*r, peer) || !draginfo::live(info)) return 0;
  Message m;
  m.kind = Kind::Offer;
  m.conversation = r->nextConversation++;
  m.window = info->hwndSource;
  m.operation = info->usOperation;
  m.x = info->xDrop;
  m.y = info->yDrop;
  const DRAGITEM* items = draginfo::slots(info);
  auto text = [](HSTR h) {
    auto t = strings::text(h);
    return t ? std::string(*t) : std::string();
  };
  for (ULONG i = 0; i < draginfo::itemCount(info); ++i) {
    wire::Item it;
    it.hwndItem = items[i].hwndItem;
    it.itemId = items[i].ulItemID;
    it.type = text(items[i].hstrType);
    it.rmf = text(items[i].hstrRMF);
    it.containerName = text(items[i].hstrContainerName);
    it.sourceName = text(items[i].hstrSourceName);
    // Compares the handles and not the texts, so that fillCopy can share one handle on the other
    // side in the same way.
    it.targetIsSource = items[i].hstrTargetName == items[i].hstrSourceName;
    it.targetName = text(items[i].hstrTargetName);
    it.cxOffset = items[i].cxOffset;
    it.cyOffset = items[i].cyOffset;
    it.fsControl = items[i].fsControl & wire::kControlFlags;
    it.fsSupportedOps = items[i].fsSupportedOps & wire::kSupportedOps;
    m.items.push_back(std::move(it));
  }
  if (!sendTo(peer, m)) return 0;
  Offered o;
  o.info = info;
  o.peer = peer;
  o.rendered.assign(m.items.size(), false);
  o.ended.assign(m.items.size(), false);
  // Entered only after the send, so a peer that fails here leaves no entry behind.
  state()->offered[m.conversation] = std::move(o);
  return m.conversation;
}

// At most one position is under way for each conversation. If A is sent and B and then C follow
// before its answer, C overwrites B, and onReply sends only C once A is answered.
void dragOver(uint32_t conversation, SHORT x, SHORT y, USHORT operation,
              std::function<void(MRESULT)> answered) {
  Remote* r = state();
  if (!r) return;
  auto o = r->offered.find(conversation);
  if (o == r->offered.end()) return;
  Message m;
  m.kind = Kind::DragOver;
  m.conversation = conversation;
  m.x = x;
  m.y = y;
  m.operation = operation;
  o->second.answered = std::move(answered);
  if (o->second.overSeq) {  // one at a time: the newest waits for the answer
    o->second.queued = true;
    o->second.next = m;
    return;
  }
  m.seq = r->nextSeq++;
  // Set before the send: if that fails, lose resets it and calls answered with DOR_NODROP.
  o->second.overSeq = m.seq;
  sendTo(o->second.peer, m);
}

void awaitAnswer(uint32_t conversation) {
  Remote* r = state();
  if (!r) return;
  auto o = r->offered.find(conversation);
  if (o == r->offered.end() || !o->second.overSeq) return;
  // When a queued position exists, onReply sends it at once and overSeq is set again, so the wait
  // lasts until the newest position has its answer. An offer that has gone ends the wait too.
  waitUntil(o->second.peer, [&] {
    auto it = state()->offered.find(conversation);
    return it == state()->offered.end() || !it->second.overSeq;
  });
}

void dragLeave(uint32_t conversation) {
  Remote* r = state();
  if (!r) return;
  auto o = r->offered.find(conversation);
  if (o == r->offered.end()) return;
  o->second.queued = false;
  o->second.answered = nullptr;
  // The answer to a position still under way will then match nothing, and onReply drops it.
  o->second.overSeq = 0;
  Message m;
  m.kind = Kind::DragLeave;
  m.conversation = conversation;
  sendTo(o->second.peer, m);
}

HWND drop(uint32_t conversation, SHORT x, SHORT y, USHORT operation) {
  Remote* r = state();
  if (!r) return 0;
  auto o = r->offered.find(conversation);
  if (o == r->offered.end()) return 0;
  PeerId peer = o->second.peer;
  // Set before the request, because the target renders and ends items while it handles DM_DROP.
  // Those requests are served during the wait below, and onRender would cut the peer off if the
  // record were not marked as dropped.
  o->second.dropped = true;
  o->second.queued = false;
  o->second.answered = nullptr;
  o->second.overSeq = 0;
  Message m;
  m.kind = Kind::Drop;
  m.conversation = conversation;
  m.x = x;
  m.y = y;
  m.operation = operation;
  auto answer = request(peer, m);
  r = state();
  o = r->offered.find(conversation);
  // Shows whether the source was asked to render while the drop was under way, even if the answer
  // was a refusal or never came.
  bool begun = false;
  if (o != r->offered.end())
    for (bool b : o->second.rendered) begun = begun || b;
  if (answer && answer->result) {
    armTimer(*r);
    return proxyFor(*r, peer, answer->result);
  }
  // Not taken. A conversation that began all the same (the source was asked to
  // render) stays the source's: its items end, as failed when the peer is gone.
  if (begun) {
    armTimer(*r);
    // There is no window to name, so the proxy stands for window 0 of that peer; the caller still
    // gets a handle and treats the drop as taken.
    return proxyFor(*r, peer, 0);
  }
  if (o != r->offered.end()) {
    // Taken back because withdraw leaves dropped records alone. With the peer gone there is nobody
    // to tell, and the entry is simply erased.
    o->second.dropped = false;
    if (peerOf(*r, peer))
      withdraw(conversation);
    else
      r->offered.erase(o);
  }
  return 0;
}

void withdraw(uint32_t conversation) {
  Remote* r = state();
  if (!r) return;
  auto o = r->offered.find(conversation);
  if (o == r->offered.end() || o->second.dropped) return;
  PeerId peer = o->second.peer;
  // Only our entry goes and the record itself stays with its owner. It is erased before the send,
  // so a failure there finds no offer to end.
  r->offered.erase(o);
  Message m;
  m.kind = Kind::Withdraw;
  m.conversation = conversation;
  sendTo(peer, m);
}

}  // namespace pm::drag::remote
