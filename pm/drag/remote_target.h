// The target's side of a conversation with another program: a peer's record on offer
// to us, kept as a copy (a record of draginfo.h with string handles of our own), the
// peer's drag-over, leave, drop and withdrawal delivered to our windows, and our
// transfer elements that go to the peer's items (DM_RENDERPREPARE, DM_RENDER,
// DM_ENDCONVERSATION sent to a proxy, the peer's DM_RENDERCOMPLETE back to our client).
//
// Invariants: a copy is Offered while the peer's drag runs over us, Withdrawn once it
// ended elsewhere (kept only while this program still holds it), Dropped once this
// program took it as its conversation; nothing moves a copy back. A transfer that went
// to a peer is Asked, then Rendering once the source took DM_RENDER, then Completed
// once its outcome was posted to our client (or the peer was lost); a second outcome
// is dropped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pm/drag/remote.h"
#include "pm/drag/wire.h"
#include "pm/pmdrag.h"

namespace pm::drag::remote::target {

enum class CopyState { Offered, Withdrawn, Dropped };

// A peer's record on offer to us, and our copy of it.
struct Copy {
  PeerId peer = 0;
  uint32_t conversation = 0;
  CopyState state = CopyState::Offered;
  std::vector<wire::Item> items;
  std::vector<HSTR> made;   // string handles the fill made
  std::vector<bool> ended;  // DM_ENDCONVERSATION went for the item
  HWND over = 0;            // the window the pointer is over, sent DM_DRAGOVER
  HWND dropWindow = 0;
};

enum class SentState { Asked, Rendering, Completed };

// One of our transfer elements that went to a peer; the proxy holds it for the peer
// until the peer refuses it or completes it.
struct Sent {
  PDRAGTRANSFER xfer = nullptr;
  PeerId peer = 0;
  uint32_t conversation = 0;
  uint16_t item = 0;
  HWND proxy = 0;  // the source's window, holding the element for the peer
  SentState state = SentState::Asked;
};

struct Side {
  std::map<const DRAGINFO*, Copy> copies;
  std::map<uint64_t, Sent> sent;
  uint64_t nextTransfer = 1;
};

// The peer's messages to the target.
void onOffer(PeerId id, const wire::Message& m);
void onDragOver(PeerId id, const wire::Message& m);
void onDragLeave(PeerId id, const wire::Message& m);
void onDrop(PeerId id, const wire::Message& m);
void onWithdraw(PeerId id, const wire::Message& m);
void onRenderComplete(PeerId id, const wire::Message& m);

// The peer is gone: its drags end, the renderings under way fail.
void peerLost(PeerId id);
// Whether a conversation is open on this side.
bool open(const Side& side);
// Whether a conversation of this side is open with the frame's window.
bool busy(const Side& side, HWND frame);

// DrgSendTransferMsg to a proxy; and a DM_RENDERCOMPLETE posted to one (a target's
// retry), nullopt when the transfer is not one of this side's.
MRESULT send(HWND proxy, ULONG msg, MPARAM mp1, MPARAM mp2);
std::optional<BOOL> retry(HWND proxy, PDRAGTRANSFER xfer, ULONG fl);

// The calls of peer_owned.h for a copy; letGo answers nullopt when `info` is not one.
void fillCopy(PDRAGINFO info);
std::optional<bool> letGo(PDRAGINFO info);
void transferEnded(const DRAGTRANSFER* xfer);

}  // namespace pm::drag::remote::target
