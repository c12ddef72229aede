// The peers of the drag manager (peers.h): the endpoint, the links and their reading,
// the requests and their answers, the timer, the cutting off of a peer, and the
// routing of each message from a peer to the role it is for (remote_source.h,
// remote_target.h). Also the calls of peer_owned.h, which ask both roles in turn.
//
// A message from a peer reaches a role only after the link and wire.h checked it;
// each role checks it against its own tables. Sends nested deeper than kMaxNesting
// are answered with a refusal instead of being served.
#include "pm/drag/peers.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/base/trace.h"
#include "pm/drag/fail.h"
#include "pm/drag/peer_owned.h"
#include "pm/drag/peer_pointer.h"
#include "pm/drag/run_mark.h"

namespace pm::drag::remote {
namespace {

using wire::Kind;
using wire::Message;

// Programs that may be connected at once (the dead among them, until freed).
constexpr size_t kMaxPeers = 16;
// A process cut off twice within kStrikeMs is refused for kRefuseMs; the cut-offs of
// at most kMaxStrikes processes are remembered.
constexpr unsigned long kStrikeMs = 10000;
// A process cut off at 50000 and again at 57000 (7000 ms apart, within kStrikeMs) is refused until
// 87000.
constexpr unsigned long kRefuseMs = 30000;
constexpr size_t kMaxStrikes = 64;
// Connections taken each time the endpoint is reported readable.
constexpr int kAcceptsAtOnce = 8;

// Notes a cut-off of the process `pid` (never our own: the links of a test).
void strike(Remote& r, pid_t pid) {
  if (pid <= 0 || pid == getpid()) return;
  unsigned long now = nowMs();
  // An entry may go once its last cut-off is too old to pair with a new one and its refusal has
  // run out, since it then no longer affects any decision. If that frees no room, the lowest
  // process id is dropped, whatever its state.
  if (r.strikes.size() >= kMaxStrikes)
    std::erase_if(r.strikes, [&](const auto& e) {
      return now - e.second.last > kStrikeMs && now >= e.second.refused;
    });
  if (r.strikes.size() >= kMaxStrikes) r.strikes.erase(r.strikes.begin());
  Strikes& s = r.strikes[pid];
  // A `last` of 0 means the entry was made just now, so a first cut-off is only noted and starts
  // no refusal.
  if (s.last && now - s.last <= kStrikeMs) s.refused = now + kRefuseMs;
  s.last = now;
}

// Nothing has to lift a refusal: it lapses once the clock reaches `refused`, and the entry may
// stay in the table after that.
bool refused(const Remote& r, pid_t pid) {
  auto it = r.strikes.find(pid);
  return it != r.strikes.end() && nowMs() < it->second.refused;
}

// Whether anything of either side still names the peer.
bool referenced(const Remote& r, PeerId id) {
  // The proxies are left out on purpose: freeDead asks this to learn whether a freed peer's
  // proxies can go, so counting them would keep them for good.
  for (const auto& [i, c] : r.target.copies)
    if (c.peer == id) return true;
  for (const auto& [i, s] : r.target.sent)
    if (s.peer == id) return true;
  for (const auto& [i, o] : r.source.offered)
    if (o.peer == id) return true;
  for (const auto& [i, rec] : r.source.received)
    if (rec.peer == id) return true;
  return false;
}

// Has the back end report the peer's socket writable while its link holds a queue.
void watchWrites(Peer& p) {
  // Runs after each send and each flush, but the back end is called only when the wish changes.
  // Once the queue is empty the watch must end, or a socket with room would be reported again and
  // again.
  bool want = p.link.open() && p.link.queued() > 0;
  if (want == p.watchingWrite) return;
  pm::backend::current().watchWritable(p.link.fd(), want);
  p.watchingWrite = want;
}

bool anythingOpen(const Remote& r) { return target::open(r.target) || source::open(r.source); }

void onReply(PeerId id, Message m) {
  Remote& r = *state();
  auto key = std::make_pair(id, m.seq);
  // An awaited answer is only parked here; the request() that waits for it finds it by peer and
  // number. So nested requests each get their own answer, in whatever order the answers come.
  if (r.awaited.count(key)) {
    r.replies[key] = std::move(m);
    return;
  }
  // The silence already ended when readFrom set lastHeard; clearing the number lets tick send
  // another ping later.
  if (Peer* p = peerOf(r, id); p && p->ping == m.seq) {
    p->ping = 0;
    return;
  }
  if (!source::onOverAnswer(id, m)) trace("an answer to nothing is dropped");
}

void serve(PeerId id, Message m, link::Fd fd) {
  trace(std::string("from ") + std::to_string(id) + ": " + wire::kindName(m.kind));
  // At the limit, the kinds that can run window procedures and that a peer may be waiting on get
  // the result 0 at once, so that the peer is not left to run into its timeout. The other kinds
  // are served at any depth.
  bool nestedTooDeep = state()->nesting >= kMaxNesting;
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
      target::onOffer(id, m);
      break;
    case Kind::DragOver:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      target::onDragOver(id, m);
      break;
    case Kind::DragLeave:
      target::onDragLeave(id, m);
      break;
    case Kind::Drop:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      target::onDrop(id, m);
      break;
    case Kind::Withdraw:
      target::onWithdraw(id, m);
      break;
    case Kind::Render:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      source::onRender(id, m, std::move(fd));
      break;
    case Kind::EndConversation:
      if (nestedTooDeep) return reply(id, m.seq, 0);
      source::onEndConversation(id, m);
      break;
    case Kind::RenderComplete:
      // This kind travels both ways: toSource marks a target's retry, and without it the message
      // is the source's outcome for the target.
      if (m.toSource)
        source::onRetry(id, m);
      else
        target::onRenderComplete(id, m);
      break;
    case Kind::Release:
      source::onRelease(id, m);
      break;
    case Kind::Pointer:
      pointer::onPointer(id, m);
      break;
  }
}

void tick() {
  Remote* r = state();
  uint64_t expirations;
  // The timer's descriptor stays readable until it is read; the count of missed periods does not
  // matter, as the silence is measured by the clock.
  [[maybe_unused]] auto n = ::read(r->timer.get(), &expirations, sizeof expirations);
  unsigned long now = nowMs();
  auto limit = static_cast<unsigned long>(timeoutMs());
  // The ids are collected first because lose() and a failing sendTo() may erase peers, which must
  // not happen while the map is being walked.
  std::vector<PeerId> quiet, ping;
  for (auto& [id, p] : r->peers) {
    if (p.dead) continue;
    // With the default limit of 15000 ms, a peer silent for more than 7500 ms is pinged, once
    // until it answers, and one silent for more than 15000 ms is cut off.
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
    // Pings draw from the same numbers as requests, so onReply can tell the two kinds of answer
    // apart by number alone.
    p->ping = r->nextSeq++;
    sendTo(id, wire::make::ping(p->ping));
  }
  if ((r = state())) armTimer(*r);
}

}  // namespace

// The members are destroyed after this body, so the back end stops watching each descriptor before
// its owner goes.
Remote::~Remote() {
  auto& be = pm::backend::current();
  for (auto& [id, p] : peers)
    if (p.link.fd() >= 0) be.unwatch(p.link.fd());
  if (endpoint && endpoint->open()) be.unwatch(endpoint->fd());
  if (timer) be.unwatch(timer.get());
}

Remote* state() { return base::sessionState<Remote>(); }

Remote* existing() {
  base::Session* s = base::session();
  return s ? s->existing<Remote>() : nullptr;
}

unsigned long nowMs() { return pm::backend::monotonicMs(); }

void trace(const std::string& text) {
  if (pm::trace::on(pm::trace::kDrag)) pm::trace::line(pm::trace::kDrag, "peer: " + text);
}

// Climbs until the parent is null, the desktop or the object window. The bound of 64 steps ends
// the walk even if the chain of parents does not; a null handle comes back as null.
HWND frameOf(HWND hwnd) {
  HWND top = hwnd;
  for (int i = 0; i < 64 && top; ++i) {
    HWND parent = WinQueryWindow(top, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP || parent == HWND_OBJECT) return top;
    top = parent;
  }
  return top;
}

// The search keeps one handle for each pair of peer and window. New handles only count upwards, so
// a handle whose proxy was removed is not given to another window.
HWND proxyFor(Remote& r, PeerId peer, uint64_t value) {
  for (const auto& [h, p] : r.proxies)
    if (p.peer == peer && p.value == value) return h;
  HWND h = r.nextProxy++;
  r.proxies[h] = {peer, value};
  return h;
}

// A dead peer looks the same to callers as an unknown one. The pointer holds only until the peer
// is freed, so look it up again after anything that can call lose().
Peer* peerOf(Remote& r, PeerId id) {
  auto it = r.peers.find(id);
  return it == r.peers.end() || it->second.dead ? nullptr : &it->second;
}

void armTimer(Remote& r) {
  bool want = anythingOpen(r);
  // Only a change touches the timer; a conversation that opens while others run does not restart
  // the period.
  if (want == r.ticking) return;
  if (!r.timer) {
    r.timer = link::Fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    // `ticking` stays false here, so the next call tries again to make the timer.
    if (!r.timer) return;
    pm::backend::current().watch(r.timer.get());
  }
  // A quarter of the timeout, so silence is noticed soon after either limit: 15000 gives 3750 ms,
  // set below as 3 s and 750000000 ns. A timeout of 40 would give 10 and is raised to 20.
  long period = std::max(20, timeoutMs() / 4);
  // Left all zero, this disarms the timer; the descriptor is kept and watched for the next
  // conversation.
  itimerspec tick{};
  if (want) {
    tick.it_interval.tv_sec = period / 1000;
    tick.it_interval.tv_nsec = (period % 1000) * 1000000L;
    tick.it_value = tick.it_interval;
  }
  timerfd_settime(r.timer.get(), 0, &tick, nullptr);
  r.ticking = want;
}

bool sendTo(PeerId id, const Message& m, int attach) {
  Remote* r = state();
  Peer* p = r ? peerOf(*r, id) : nullptr;
  if (!p) return false;
  // A failed send ends the peer, so callers must expect its entries on both sides to be gone when
  // this returns false.
  if (!p->link.send(m, attach)) {
    lose(id, p->link.closeReason().empty() ? "sending failed" : p->link.closeReason());
    return false;
  }
  watchWrites(*p);
  return true;
}

// Reads and serves what the peer has sent; false when it is gone.
bool readFrom(PeerId id) {
  Remote* r = state();
  Peer* p = r ? peerOf(*r, id) : nullptr;
  if (!p) return false;
  // A closed link does not end the reading here: what arrived before the close is still served,
  // and only then is the peer cut off below.
  bool open = p->link.readAvailable();
  for (;;) {
    // Serving a message may run window procedures that lose the peer or nest another readFrom, so
    // the peer is looked up afresh for each message.
    p = peerOf(*state(), id);
    if (!p) return false;
    std::string why;
    auto m = p->link.next(&why);
    // No message and no reason means that nothing complete is left to serve; a reason means the
    // data broke the rules.
    if (!m) {
      if (!why.empty()) {
        lose(id, "sent a message that is not acceptable: " + why);
        return false;
      }
      break;
    }
    // Set before serving, so any acceptable message, not only a ping's answer, counts as a sign of
    // life.
    p->lastHeard = nowMs();
    link::Fd fd;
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

std::optional<Message> request(PeerId id, Message m, int attach) {
  Remote* r = state();
  // At the nesting limit nothing is sent and the peer is kept: a nullopt does not by itself mean
  // that it is gone.
  if (!r || !peerOf(*r, id) || r->nesting >= kMaxNesting) return std::nullopt;
  m.seq = r->nextSeq++;
  auto key = std::make_pair(id, m.seq);
  // Must come before the wait, since onReply parks only the answers listed here.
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
  // Also runs after a failed wait, so that an answer nobody waits for any longer is not parked.
  if ((r = state())) {
    r->awaited.erase(key);
    r->replies.erase(key);
  }
  return answer;
}

void reply(PeerId id, uint32_t seq, uint64_t result, uint16_t flags) {
  sendTo(id, wire::make::reply(seq, result, flags));
}

// `why` is a copy because callers pass the link's own close reason, which must outlast the closing
// of that link.
void lose(PeerId id, std::string why) {
  Remote* r = state();
  if (!r) return;
  auto pit = r->peers.find(id);
  if (pit == r->peers.end() || pit->second.dead) return;
  trace(std::to_string(id) + " is cut off: " + why);
  Peer& p = pit->second;
  // Set before the roles are told: whatever they call back, sendTo and a second lose() for this
  // peer then return at once.
  p.dead = true;
  // A peer that closed the link itself gets no strike; only cut-offs from our side count towards a
  // refusal.
  if (!p.link.closedByPeer()) strike(*r, p.link.peerPid());
  // Unwatched before the close, as the system may give the number to another descriptor right
  // afterwards.
  if (p.link.fd() >= 0) pm::backend::current().unwatch(p.link.fd());
  p.link.close();
  target::peerLost(id);
  source::peerLost(id);
  if ((r = state())) {
    armTimer(*r);
    // Inside a wait, callers further up the stack may still hold a pointer to this peer; the
    // outermost waitUntil frees it then.
    if (r->nesting == 0) freeDead(*r);
  }
}

// Works in two steps: dead peers go with their parked answers, then the proxies of each freed id
// go once no table refers to it. An id still referred to stays in `freed` and is tried again at
// the next call.
void freeDead(Remote& r) {
  for (auto it = r.peers.begin(); it != r.peers.end();) {
    if (!it->second.dead) {
      ++it;
      continue;
    }
    PeerId id = it->first;
    it = r.peers.erase(it);
    std::erase_if(r.replies, [id](const auto& e) { return e.first.first == id; });
    r.freed.insert(id);
  }
  for (auto it = r.freed.begin(); it != r.freed.end();) {
    if (referenced(r, *it)) {
      ++it;
      continue;
    }
    PeerId id = *it;
    std::erase_if(r.proxies, [id](const auto& e) { return e.second.peer == id; });
    it = r.freed.erase(it);
  }
}

int timeoutMs() {
  // Read once, so later changes of the variable have no effect. Unset, zero, negative or not a
  // number gives 15000; 45000 is cut to 30000.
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

bool busy(HWND hwnd) {
  Remote* r = existing();
  if (!r || !hwnd) return false;
  // Both roles are asked about the top-level window, so a child counts as busy whenever its frame
  // does.
  HWND frame = frameOf(hwnd);
  return target::busy(r->target, frame) || source::busy(r->source, frame);
}

MRESULT send(HWND proxy, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return target::send(proxy, msg, mp1, mp2);
}

BOOL post(HWND proxy, ULONG msg, PDRAGTRANSFER xfer, ULONG fl) {
  // Only DM_RENDERCOMPLETE can be posted to a proxy; other messages fail before either role is
  // asked.
  if (msg != DM_RENDERCOMPLETE) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  // The source's outcome, to the target; or a target's retry, to the item's source.
  if (auto done = source::complete(proxy, xfer, fl)) return *done;
  if (auto done = target::retry(proxy, xfer, fl)) return *done;
  return fail(PMERR_INVALID_PARAMETERS, FALSE);
}

void fillCopy(PDRAGINFO info) { target::fillCopy(info); }

bool letGoOfRecord(PDRAGINFO info) {
  if (!existing()) return false;
  // An empty optional means the role does not know the record, which differs from a plain false.
  // When neither knows it, the result is false and the caller destroys it.
  if (auto kept = target::letGo(info)) return *kept;
  return source::letGo(info).value_or(false);
}

void transferEnded(const DRAGTRANSFER* xfer) {
  if (!existing()) return;
  target::transferEnded(xfer);
  source::transferEnded(xfer);
}

void startSession() {
  if (!pm::backend::current().sharesDesktop()) return;
  Remote* r = state();
  // An endpoint that failed to open is kept as well, so a second call does not try again; this is
  // why other places also test open().
  if (!r || r->endpoint) return;
  r->endpoint = std::make_unique<link::Endpoint>();
  if (!r->endpoint->open()) {
    trace("no endpoint: other programs cannot take part in drags");
    return;
  }
  pm::backend::current().watch(r->endpoint->fd());
  pm::backend::current().setDragEndpoint(r->endpoint->leaf());
  // What copies that were killed left in our private directories.
  std::string runtime = link::runtimeDirectory();
  mark::removeLeftovers(runtime);
  std::string temporary = link::temporaryDirectory(false);
  // Both may be the same directory, which then needs only one pass.
  if (temporary != runtime) mark::removeLeftovers(temporary);
}

void descriptorReady(int fd) {
  Remote* r = existing();
  if (!r) return;
  if (r->endpoint && r->endpoint->open() && fd == r->endpoint->fd()) {
    // A few at a time: a process that reconnects as fast as it is turned away must
    // not keep the loop here; the back end reports the rest next time round.
    for (int i = 0; i < kAcceptsAtOnce && r && r->endpoint; ++i) {
      auto l = r->endpoint->accept();
      if (!l) break;
      adopt(std::move(*l));
      r = state();
    }
    return;
  }
  if (r->timer && fd == r->timer.get()) return tick();
  for (auto& [id, p] : r->peers)
    if (!p.dead && p.link.fd() == fd) {
      // Copied, because the peer and its map entry may be gone after the flush or the reading.
      PeerId peer = id;
      // The descriptor alone does not tell whether it is readable or writable, so the queue is
      // written out first and then the socket is read.
      if (p.link.queued() > 0 && !p.link.flush()) return lose(peer, p.link.closeReason());
      watchWrites(p);
      readFrom(peer);
      if ((r = state()) && r->nesting == 0) freeDead(*r);
      // The map may have changed during the call, so the loop must not go on.
      return;
    }
  pm::backend::current().unwatch(fd);  // not ours any more
}

PeerId adopt(link::Link l) {
  Remote* r = state();
  if (!r || !l.open()) return 0;
  // Dead peers not yet freed count too. Each refusal here returns 0, which is no peer's id, as ids
  // start at 1.
  if (r->peers.size() >= kMaxPeers) {
    trace("too many programs connected; one more is turned away");
    return 0;
  }
  if (refused(*r, l.peerPid())) {
    trace("a program cut off twice just now is turned away for a while");
    return 0;
  }
  PeerId id = r->nextPeer++;
  Peer p;
  p.link = std::move(l);
  // Starts the silence now; left at 0, the next tick would take the new peer for one long quiet
  // and cut it off.
  p.lastHeard = nowMs();
  int fd = p.link.fd();
  r->peers.emplace(id, std::move(p));
  pm::backend::current().watch(fd);
  trace("peer " + std::to_string(id) + " joins");
  return id;
}

PeerId peerAt(const std::string& leaf, pid_t pid) {
  Remote* r = state();
  if (!r) return 0;
  // One link serves a process in both roles, whichever side opened it; `leaf` matters only when
  // there is no live link yet.
  for (auto& [id, p] : r->peers)
    if (!p.dead && p.link.peerPid() == pid) return id;
  auto l = link::connectTo(leaf, pid);
  return l ? adopt(std::move(*l)) : 0;
}

bool alive(PeerId peer) {
  Remote* r = existing();
  return r && peerOf(*r, peer);
}

size_t peersHeld() {
  Remote* r = existing();
  // Includes dead peers that a wait still keeps from being freed.
  return r ? r->peers.size() : 0;
}

bool conversationsOpen() {
  Remote* r = existing();
  // The same test that decides in armTimer whether the timer runs.
  return r && anythingOpen(*r);
}

unsigned long conversationsEnded() {
  Remote* r = existing();
  return r ? r->ended : 0;
}

}  // namespace pm::drag::remote
