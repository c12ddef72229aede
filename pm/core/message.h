// Message delivery: sending (a direct, re-entrant call of the receiver's procedure),
// the session's posted-message queue, and what is known about the delivery under way.
// The platform runs on one thread, the one that called WinInitialize; the queue and
// the delivery state are the session's, and so that thread's.
//
// Invariants:
// - The queue is FIFO; messages of a destroyed window are purged from it before the
//   window's handle can be reused.
// - `depth` counts the window procedures active: 1 inside a message
//   dispatched from a loop or sent from outside any procedure, one more per nested
//   send.
#pragma once

#include <optional>

#include "pm/pmwin.h"

namespace pm::core {

enum class Via { Sent, Posted, Input };

struct Delivery {
  Via via = Via::Sent;
  int depth = 0;  // 0: no window procedure is running
};

// How the message being handled right now arrived.
Delivery currentDelivery();

// Calls the window's procedure with tracing and depth accounting. `from` names the
// window that posted a queued message (QMSG.reserved); for sent messages the sender
// is the window whose procedure is running.
MRESULT deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, HWND from = 0);
// The window whose procedure is running, 0 outside any.
HWND currentReceiver();

// The session's queue (WinCreateMsgQueue makes it; one per session).
bool hasQueue();
HMQ queueHandle();
HMQ createQueue(HAB hab);
void destroyQueue();
void post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
bool queueEmpty();
// The head of the queue without removing it.
std::optional<QMSG> peekHead();
std::optional<QMSG> popHead();
// First message matching the filter (window and range as WinGetMsg takes them).
std::optional<QMSG> take(HWND hwndFilter, ULONG first, ULONG last, bool remove);
void purge(HWND hwnd);

}  // namespace pm::core
