// The peers of this session's drag manager, as the source's and the target's sides
// (remote_source.h, remote_target.h) use them: the links and the proxies of the
// peers' windows, the sent requests and the bounded waits for their answers, the
// answers to the peer's requests, the timer that pings a quiet peer, and the cutting
// off of a peer. The session's state of both roles lives here, in one slot.
//
// Invariants: a peer that was cut off is dead: nothing is sent to it and nothing it
// sent is served; it still counts towards the peers connected at once until it is
// freed, which happens as soon as no wait for an answer is under way (ids are never
// taken again). A proxy handle always names the same peer and window; the proxies
// of a freed peer go once nothing of either side refers to that peer. Nothing sent
// to a peer waits for its socket: what it cannot take yet is queued on its link
// and written out as the back end reports the socket writable. A process that was
// cut off twice in a short time is refused for a while. Window procedures run
// inside the deliveries of either side and may call back in, so no reference into
// the tables is kept across a send, a wait or a delivery: entries are looked up again
// by key (state() may even be gone).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "pm/base/state.h"
#include "pm/drag/link.h"
#include "pm/drag/remote.h"
#include "pm/drag/remote_source.h"
#include "pm/drag/remote_target.h"
#include "pm/drag/wire.h"
#include "pm/pmdrag.h"

namespace pm::drag::remote {

// Proxy handles lie far above any window handle of the core (window.h).
constexpr HWND kProxyBase = 0x7e00'0000'0000'0000UL;
// How deep the sends of two programs may nest into each other.
constexpr int kMaxNesting = 8;

struct Peer {
  link::Link link;
  unsigned long lastHeard = 0;
  uint32_t ping = 0;  // the outstanding ping's number; 0: none
  bool dead = false;
  bool watchingWrite = false;  // the back end reports the socket writable
};

// The cut-offs of one process (by its id), for refusing one that keeps coming back.
struct Strikes {
  unsigned long last = 0;     // when it was last cut off
  unsigned long refused = 0;  // refused until then
};

struct Proxy {
  PeerId peer = 0;
  uint64_t value = 0;  // the window handle in the peer
};

struct Remote : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragRemote;

  std::unique_ptr<link::Endpoint> endpoint;
  std::map<PeerId, Peer> peers;
  PeerId nextPeer = 1;
  std::map<pid_t, Strikes> strikes;
  std::set<PeerId> freed;  // freed peers whose proxies may still be referred to
  std::map<HWND, Proxy> proxies;
  HWND nextProxy = kProxyBase + 1;
  uint32_t nextSeq = 1;
  std::map<std::pair<PeerId, uint32_t>, wire::Message> replies;
  std::set<std::pair<PeerId, uint32_t>> awaited;
  int nesting = 0;
  unsigned long ended = 0;  // conversations that ran and are over
  link::Fd timer;
  bool ticking = false;

  target::Side target;
  source::Side source;

  ~Remote() override;
};

// The session's state, made on first use; null without a session.
Remote* state();
// Without making it: the calls of the manager that every program makes.
Remote* existing();

void trace(const std::string& text);
unsigned long nowMs();

// The top-level window of `hwnd`.
HWND frameOf(HWND hwnd);
// The proxy of the peer's window `value`, made at first use.
HWND proxyFor(Remote& r, PeerId peer, uint64_t value);
// The live peer, or null.
Peer* peerOf(Remote& r, PeerId id);

// Sends a message; false (and the peer cut off when the send failed) when it did not go.
bool sendTo(PeerId id, const wire::Message& m, int attach = -1);
// Sends a request and waits for its answer. Nullopt when the peer went, or was cut
// off for not answering.
std::optional<wire::Message> request(PeerId id, wire::Message m, int attach = -1);
void reply(PeerId id, uint32_t seq, uint64_t result, uint16_t flags = 0);

bool readFrom(PeerId id);
// Cuts a peer off and ends everything of it as failed, on both sides; the peer is
// freed at once, or when the outermost wait ends.
void lose(PeerId id, std::string why);
// Frees the dead peers when no wait is under way.
void freeDead(Remote& r);
// Starts or stops the timer as conversations open and close; called after every
// change of either side's state.
void armTimer(Remote& r);

// Waits, bounded, until done() holds, serving what the peer sends meanwhile; a peer
// that does not let it come about in time is cut off. False when it went.
template <class Done>
bool waitUntil(PeerId id, Done done) {
  Remote* r = state();
  if (!r || r->nesting >= kMaxNesting) return false;
  ++r->nesting;
  auto deadline = nowMs() + static_cast<unsigned long>(timeoutMs());
  bool ok = false;
  for (;;) {
    if (!state()) return false;
    if (done()) {
      ok = true;
      break;
    }
    Peer* p = peerOf(*state(), id);
    if (!p) break;
    if (!p->link.open()) {
      lose(id, p->link.closeReason());
      break;
    }
    unsigned long now = nowMs();
    if (now >= deadline) {
      lose(id, "no answer in time");
      break;
    }
    if (p->link.waitReadable(static_cast<int>(deadline - now))) readFrom(id);
  }
  if ((r = state()) && --r->nesting == 0) freeDead(*r);
  return ok;
}

}  // namespace pm::drag::remote
