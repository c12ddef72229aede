// The source's side of a conversation with another program: our record on offer to a
// peer, the pointer positions asked one at a time, the drop, and the transfers made
// here for the peer's requests (DM_RENDERPREPARE, DM_RENDER, DM_ENDCONVERSATION
// delivered to our items, our program's DM_RENDERCOMPLETE written out and sent back).
//
// Invariants: an offer is Offered during the pointer phase, Dropped once the drop
// went (the conversation is open), Released once the peer let go of its copy or is
// gone; a record of ours ends only when it is Released (or never dropped), no
// transfer of it is alive and this program holds it no longer. Each item is rendered
// at most once and ended at most once. The program renders under a name of ours and
// never into a path the peer chose (the target's file under a second name, or a
// scratch file); that name is deleted when the transfer completes or ends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pm/drag/link.h"
#include "pm/drag/remote.h"
#include "pm/drag/wire.h"
#include "pm/pmdrag.h"

namespace pm::drag::remote::source {

enum class OfferState { Offered, Dropped, Released };

// Where one item of an offer stands; an end may come before a rendering was asked,
// and a rendering may still be asked after such an end.
enum class ItemState { Waiting, Rendering, Ended, EndedUnrendered };

// Our record on offer to a peer.
struct Offered {
  PDRAGINFO info = nullptr;
  PeerId peer = 0;
  OfferState state = OfferState::Offered;
  std::vector<ItemState> items;
  unsigned transfers = 0;  // our transfers made for its requests, still alive
  // The pointer phase.
  uint32_t overSeq = 0;               // the outstanding drag-over request
  std::optional<wire::Message> next;  // a newer position that waits for its answer
  std::function<void(MRESULT)> answered;
};

// A transfer we made for a peer's request; the manager holds it for the peer (as
// its allocator) until the program completes or refuses it, or the peer goes.
struct Received {
  PeerId peer = 0;
  uint32_t conversation = 0;
  uint64_t peerTransfer = 0;
  uint16_t item = 0;
  link::Fd file;        // the target's file
  std::string scratch;  // the name our program renders to
  bool direct = false;  // that name is the target's file's own (a hard link of ours)
  HSTR rmf = 0, name = 0;
  bool completed = false;  // our program posted DM_RENDERCOMPLETE
};

struct Side {
  std::map<uint32_t, Offered> offered;
  uint32_t nextConversation = 1;
  std::map<const DRAGTRANSFER*, Received> received;

  Side() = default;
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  ~Side();
};

// The peer's messages to the source.
void onRender(PeerId id, const wire::Message& m, link::Fd fd);
void onEndConversation(PeerId id, const wire::Message& m);
void onRelease(PeerId id, const wire::Message& m);
// A target's retry, about a transfer it sent us.
void onRetry(PeerId id, const wire::Message& m);
// An answer to a drag-over; false when it answers none.
bool onOverAnswer(PeerId id, const wire::Message& m);

// The peer is gone: each item not yet ended ends as failed.
void peerLost(PeerId id);
bool open(const Side& side);
bool busy(const Side& side, HWND frame);

// DM_RENDERCOMPLETE posted to a proxy by our program; nullopt when the transfer is
// not one of this side's.
std::optional<BOOL> complete(HWND proxy, PDRAGTRANSFER xfer, ULONG fl);

// The calls of peer_owned.h for a record of ours; letGo answers nullopt when `info`
// is not on offer.
std::optional<bool> letGo(PDRAGINFO info);
void transferEnded(const DRAGTRANSFER* xfer);

}  // namespace pm::drag::remote::source
