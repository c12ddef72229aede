// Sending, posting and the session's message queue.
//
// WinSendMsg calls the receiver's current procedure directly, so a procedure can be
// re-entered by a message it causes itself. Posted messages wait in the session's one
// FIFO queue (the platform runs on one thread) until a loop takes them; the queue
// wakes the back end when it gets one.
#include "pm/core/message.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <deque>

#include "pm/base/state.h"
#include "pm/core/accounting.h"
#include "pm/core/error.h"
#include "pm/core/fault.h"
#include "pm/core/numbering.h"
#include "pm/core/trace.h"
#include "pm/core/window.h"

namespace pm::core {
namespace {

struct Queue {
  HMQ hmq = 0;
  HAB hab = 0;
  std::deque<QMSG> messages;
};

struct Delivering {
  Via via = Via::Sent;
  int depth = 0;
  HWND hwnd = 0;
};

// The queue, once WinCreateMsgQueue made it, and the delivery under way.
struct Messages : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Queue;
  std::unique_ptr<Queue> queue;
  Delivering current;

  ~Messages() override {
    if (queue) accounting::remove("queue", reinterpret_cast<const void*>(queue->hmq));
  }
};

Messages* messages() { return base::sessionState<Messages>(); }

Queue* queue() {
  Messages* m = messages();
  return m ? m->queue.get() : nullptr;
}

bool matches(const QMSG& m, HWND hwnd, ULONG first, ULONG last) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  if (first <= last) return m.msg >= first && m.msg <= last;
  return m.msg >= first || m.msg <= last;  // a wrapped range excludes the middle
}

}  // namespace

Delivery currentDelivery() {
  Messages* m = messages();
  return m ? Delivery{m->current.via, m->current.depth} : Delivery{};
}

HWND currentReceiver() {
  Messages* m = messages();
  return m ? m->current.hwnd : 0;
}

MRESULT deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Via via, HWND from) {
  Window* w = lookup(hwnd);
  if (!w || !w->proc) return nullptr;
  // A window was found, so a session is open.
  base::Session& session = *base::session();
  const unsigned long serial = session.serial;
  Delivering& current = session.get<Messages>().current;
  // What was under way before comes back however the procedure returns, a failure
  // that unwinds through it (no memory left) included; unless the session ended
  // inside the procedure, which took `current` with it.
  struct Restore {
    unsigned long serial;
    Delivering& current;
    Delivering saved;
    ~Restore() {
      if (const base::Session* now = base::session(); now && now->serial == serial) current = saved;
    }
  } restore{serial, current, current};
  current.via = via;
  current.depth = restore.saved.depth + 1;
  current.hwnd = hwnd;
  if (session.traceChannels & pm::trace::kMsg)
    trace(hwnd, msg, mp1, mp2, via, current.depth, via == Via::Sent ? restore.saved.hwnd : from);
  return w->proc(hwnd, msg, mp1, mp2);
}

bool hasQueue() { return queue() != nullptr; }
HMQ queueHandle() { return queue() ? queue()->hmq : 0; }

HMQ createQueue(HAB hab) {
  Messages* m = messages();
  if (!m) return 0;
  m->queue = std::make_unique<Queue>();
  Queue* q = m->queue.get();
  q->hab = hab;
  q->hmq = numbering().nextQueue++;
  accounting::add("queue", reinterpret_cast<const void*>(q->hmq), "message queue");
  return q->hmq;
}

void destroyQueue() {
  Messages* m = messages();
  if (!m || !m->queue) return;
  accounting::remove("queue", reinterpret_cast<const void*>(m->queue->hmq));
  m->queue.reset();
}

void post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = 0;
  Messages* all = messages();
  m.reserved = all->current.hwnd;
  all->queue->messages.push_back(m);
  pm::backend::current().wake();
}

bool queueEmpty() { return !queue() || queue()->messages.empty(); }

std::optional<QMSG> peekHead() {
  if (queueEmpty()) return std::nullopt;
  return queue()->messages.front();
}

std::optional<QMSG> popHead() {
  if (queueEmpty()) return std::nullopt;
  QMSG m = queue()->messages.front();
  queue()->messages.pop_front();
  return m;
}

std::optional<QMSG> take(HWND hwnd, ULONG first, ULONG last, bool remove) {
  if (queueEmpty()) return std::nullopt;
  auto& ms = queue()->messages;
  for (auto it = ms.begin(); it != ms.end(); ++it) {
    // WM_QUIT passes every filter, so that a loop waiting for some windows still ends.
    if (it->msg != WM_QUIT && !matches(*it, hwnd, first, last)) continue;
    QMSG m = *it;
    if (remove) ms.erase(it);
    return m;
  }
  return std::nullopt;
}

void purge(HWND hwnd) {
  if (!queue() || !hwnd) return;
  auto& ms = queue()->messages;
  ms.erase(std::remove_if(ms.begin(), ms.end(),
                          [&](const QMSG& m) { return m.hwnd == hwnd && m.msg != WM_QUIT; }),
           ms.end());
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) try {
  return deliver(hwnd, msg, mp1, mp2, Via::Sent);
} catch (...) {
  return pm::core::failedEntry<MRESULT>({});
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) try {
  if (pm::fault::injected("WinPostMsg")) return FALSE;
  if (!hasQueue()) {
    setLastError(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  if (hwnd) {
    Window* w = lookup(hwnd);
    if (!w) return FALSE;
  }
  post(hwnd, msg, mp1, mp2);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) try {
  if (!hasQueue() || hmq != queueHandle()) {
    setLastError(PMERR_INVALID_HMQ);
    return FALSE;
  }
  post(0, msg, mp1, mp2);
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinInSendMsg(HAB) try {
  Delivery d = currentDelivery();
  return d.depth > 0 && d.via == Via::Sent ? TRUE : FALSE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) try {
  auto m = take(hwndFilter, first, last, (fl & PM_REMOVE) != 0);
  if (!m) return FALSE;
  if (pqmsg) *pqmsg = *m;
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) try {
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  return deliver(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2, Via::Posted, pqmsg->reserved);
} catch (...) {
  return pm::core::failedEntry<MRESULT>({});
}

}  // extern "C"
