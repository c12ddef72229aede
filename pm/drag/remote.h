// The drag manager's side of a rendering conversation with another program.
//
// Two programs' managers talk over a link (link.h) in the messages of wire.h. The
// program on each side sees what it sees when both frames are its own: the target
// works on a copy of the source's DRAGINFO (filled at its first access, with string
// handles of its own), and sends and posts its messages with DrgSendTransferMsg and
// DrgPostTransferMsg; the source gets a DRAGTRANSFER of its own for each request, with
// string handles of its own. Window handles, item ids and transfers that come from a
// peer stay opaque: a peer's window is a proxy handle here (isProxy), which no local
// window can have, and an item id is only compared with the one the source offered.
//
// Sent messages (DM_RENDERPREPARE, DM_RENDER, DM_ENDCONVERSATION, and the drop) wait
// for the peer's answer, bounded, and serve what the peer sends meanwhile, so that a
// send nested in the other side's handling does not deadlock. Posted ones
// (DM_RENDERCOMPLETE) are queued at the receiver as usual.
//
// The render file: the target opens the file its program named, and hands the open
// descriptor over with the request. The source never opens a path the peer chose:
// its transfer names a second name of that very file, a hard link made in one of
// our private directories through /proc/self/fd (so it reaches exactly the inode of
// the descriptor), and the program renders straight into it; the name is deleted
// when the program posts its DM_RENDERCOMPLETE. Where no such name can be made (no
// private directory of ours on the file's file system) the transfer names a new
// empty file of ours instead, and at a successful completion the manager writes its
// bytes through the target's descriptor (a completion that cannot be written whole
// goes out as DMFL_RENDERFAIL) and deletes it. Both carry the run's mark
// (run_mark.h). The descriptor is taken only when it is a regular, empty file of our
// user, open for writing.
//
// A peer that closes its link, sends what does not fit the conversation in a way that
// breaks it, or stops answering for the timeout (PM_PEER_TIMEOUT_MS, default 15000,
// at most 30000) is cut off: the target gets a failed DM_RENDERCOMPLETE for each item
// that was being rendered, the source a DM_ENDCONVERSATION with DMFL_TARGETFAIL for
// each item not yet ended, and a proxy of that peer then acts as a source that refuses
// (DM_RENDER answers FALSE with DMFL_RENDERRETRY; a DM_RENDERCOMPLETE posted to it
// comes back to the transfer's client as DMFL_RENDERFAIL). Messages that are merely
// out of place (a second completion of a transfer, a second end of an item) are
// dropped.
//
// A window that is in an open conversation with another program, or whose frame is,
// refuses drops (busy): its program keeps one conversation per frame.
//
// The records and transfers that belong to a peer are reached from draginfo.cpp and
// transfer.cpp through peer_owned.h only; the code is split by role: peers.h (the
// links, requests and waits, cutting a peer off), remote_source.h and
// remote_target.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pm/drag/link.h"
#include "pm/pmdrag.h"

namespace pm::drag::remote {

using PeerId = uint32_t;

// Whether the window, or its frame, is in an open conversation with another program.
bool busy(HWND hwnd);

// The milliseconds a peer may keep us waiting.
int timeoutMs();

// Opens the endpoint when the back end shares its desktop (at WinInitialize).
void startSession();
// A descriptor of ours has input.
void descriptorReady(int fd);

// Takes a connected link as a peer; 0 when there is no session.
PeerId adopt(link::Link link);
// The peer whose endpoint is `leaf` and whose process is `pid`, connected when it is
// not yet; 0 when it cannot be reached.
PeerId peerAt(const std::string& leaf, pid_t pid);
bool alive(PeerId peer);
// The peers held: connected, or cut off and not yet freed.
size_t peersHeld();
// Whether a conversation with another program is open on either side, and how many
// have ended in this session (as source and as target).
bool conversationsOpen();
unsigned long conversationsEnded();

// The source's side of a drag over a peer's window: the offer of our record, the
// pointer positions (one request outstanding; `answered` hears each answer, a
// MRESULT of the peer's window under the pointer), the leaving, and the drop, which
// waits for the peer's handling of it and gives the proxy of the window that took
// it, or 0. An offer that was not dropped is withdrawn at the drag's end.
uint32_t offer(PeerId peer, PDRAGINFO info);
void dragOver(uint32_t conversation, SHORT x, SHORT y, USHORT operation,
              std::function<void(MRESULT)> answered);
void dragLeave(uint32_t conversation);
// Waits, bounded, until the peer has answered every position sent.
void awaitAnswer(uint32_t conversation);
HWND drop(uint32_t conversation, SHORT x, SHORT y, USHORT operation);
void withdraw(uint32_t conversation);

}  // namespace pm::drag::remote
