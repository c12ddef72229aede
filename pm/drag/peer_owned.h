// The one way the records (draginfo.cpp) and transfers (transfer.cpp) of this program
// learn that something belongs to a conversation with another program, and hand it
// over: a window handle that is a peer's proxy, a record that is a copy of a peer's
// or one of ours on offer to a peer, a transfer element that crossed.
//
// Each call is safe on anything: what does not belong to a peer is left alone (the
// answer is false, or nothing happens), and without a session nothing belongs to one.
#pragma once

#include "pm/pmdrag.h"

namespace pm::drag::remote {

// Whether the handle is a proxy of a peer's window; messages to it go to the peer.
bool isProxy(HWND hwnd);
// DrgSendTransferMsg and DrgPostTransferMsg to a proxy.
MRESULT send(HWND proxy, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL post(HWND proxy, ULONG msg, PDRAGTRANSFER xfer, ULONG fl);

// The first access of a copy of a peer's record: its item slots are filled.
void fillCopy(PDRAGINFO copy);
// This program has let go of the record: a dropped copy's release goes to its peer
// and the copy is forgotten; an offered record of ours ends when no side holds it.
// True when the record is not the caller's to destroy (it stays for a peer, or it
// is gone already).
bool letGoOfRecord(PDRAGINFO info);
// A transfer element has ended: what crossed with it is forgotten.
void transferEnded(const DRAGTRANSFER* xfer);

}  // namespace pm::drag::remote
