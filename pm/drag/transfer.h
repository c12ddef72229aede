// Transfers (DRAGTRANSFER arrays) of a rendering conversation and who may use them.
//
// A target allocates one array per drop and fills one element per item; the element
// then travels to the item's source as mp1 of DrgSendTransferMsg/DrgPostTransferMsg.
// Each element has its own holds: its allocator's, and one for each window that
// received it in a transfer message, except the element's own side, the window named
// in its hwndClient (the target, to which the source answers). Every side gives its
// hold back once with DrgFreeDragtransfer; an element ends when no hold is left, and
// the array when all its elements have ended (accounted as "dragtransfer", one entry
// per array).
//
// So in the usual conversation (target allocates, DM_RENDER sent to the source, the
// source posts DM_RENDERCOMPLETE back to hwndClient and frees, the target frees) an
// element lives exactly until both sides have given it back. A window gains a hold on
// an element at most once, however many messages carry it.
//
// Elements are recognised by looking the parameter up among live elements; any other
// value (DM_ENDCONVERSATION carries an item id) passes through untouched.
//
// A message to a window of another program (remote.h) goes through the remote side:
// a sent one gives that window a hold like any receiver, which the remote side gives
// back when the other program is done with the element; the element the other
// program's request arrives with is made here by the manager (allocForPeer), holding
// it for the peer until the remote side lets go.
#pragma once

#include "pm/pmdrag.h"

namespace pm::drag::transfer {

// Whether `p` is the start of a live element.
bool live(const void* p);

// Holds on a live element (0 when it is not live).
ULONG holds(const DRAGTRANSFER* p);

// Sends `msg` with the element to a window of ours, which gains its hold first (as
// DrgSendTransferMsg does, without its fault injection).
MRESULT deliver(HWND hwnd, ULONG msg, PDRAGTRANSFER xfer);

// A one-element array that the manager holds for a peer's request.
PDRAGTRANSFER allocForPeer();
// Gives back the hold of `receiver` (a window that gained one through a message), or
// with `receiver` 0 the allocator's; false when it has none.
bool release(const DRAGTRANSFER* p, HWND receiver);

}  // namespace pm::drag::transfer
