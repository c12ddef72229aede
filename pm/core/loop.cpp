// The thread's message loop: pumpOnce, WinGetMsg and PmDispatchPending.
//
// Consecutive pointer motions that are already queued with the back end are merged
// into the last one, so a slow window procedure never falls behind the pointer. An
// event read ahead while merging waits in `lookahead` and comes next.
#include "pm/core/loop.h"

#include <optional>
#include <vector>

#include "pm/core/error.h"
#include "pm/core/focus.h"
#include "pm/core/input.h"
#include "pm/core/message.h"
#include "pm/core/paint.h"
#include "pm/pmtest.h"
#include "pm/pmwin.h"

namespace pm::core {
namespace {

using pm::backend::Event;
using pm::backend::EventKind;

struct LoopState {
  std::optional<Event> lookahead;
  std::vector<std::function<bool(const Event&)>> filters;
  std::function<void()> idle;
  bool inIdle = false;
  unsigned long clockOffset = 0;
};

LoopState& state() {
  static LoopState s;
  return s;
}

bool inputReady() { return state().lookahead || pm::backend::current().pending(); }

bool nextInput(Event& e) {
  LoopState& s = state();
  pm::backend::Backend& be = pm::backend::current();
  if (s.lookahead) {
    e = *s.lookahead;
    s.lookahead.reset();
  } else if (!be.nextEvent(e, 0)) {
    return false;
  }
  if (e.kind == EventKind::Motion) {
    Event n;
    while (be.pending() && be.nextEvent(n, 0)) {
      if (n.kind == EventKind::Motion && n.mods == e.mods) {
        e = n;
        continue;
      }
      s.lookahead = n;
      break;
    }
  }
  if (e.timeMs == 0) e.timeMs = nowMs();
  return true;
}

bool handleInput() {
  Event e;
  if (!nextInput(e)) return false;
  noteInput(e);
  LoopState& s = state();
  if (!s.filters.empty()) {
    // Copied: the filter may push or pop filters while it runs.
    auto filter = s.filters.back();
    if (filter(e)) return true;
  }
  translateInput(e);
  return true;
}

bool handleReady(bool queueCounts = true) {
  if (inputReady()) return handleInput();
  if (queueCounts && !queueEmpty()) return false;
  if (runDeferredActivation()) return true;
  return paintNext();
}

// False when no display is open: then nothing can ever arrive.
bool waitForSomething(bool idleSet) {
  if (!pm::backend::isOpen()) return false;
  Event e;
  if (pm::backend::current().nextEvent(e, idleSet ? 20 : -1)) state().lookahead = e;
  return true;
}

}  // namespace

unsigned long nowMs() { return pm::backend::monotonicMs() + state().clockOffset; }

namespace {

enum class Step { Nothing, Handled, Posted };

// With `queueCounts` false the queue holds only messages the caller's filter does not
// want: they neither hold back painting nor end the wait.
Step stepNonPosted(bool wait, bool queueCounts = true) {
  if (handleReady(queueCounts)) return Step::Handled;
  if (queueCounts && !queueEmpty()) return Step::Posted;
  if (!wait) return Step::Nothing;
  LoopState& s = state();
  if (s.idle && !s.inIdle) {
    s.inIdle = true;
    auto idle = s.idle;
    idle();
    s.inIdle = false;
    if (queueCounts && !queueEmpty()) return Step::Posted;
    if (handleReady(queueCounts)) return Step::Handled;
  }
  if (!waitForSomething(s.idle != nullptr)) return Step::Nothing;
  if (queueCounts && !queueEmpty()) return Step::Posted;
  return handleReady(queueCounts) ? Step::Handled : Step::Nothing;
}

bool dispatchHead() {
  auto head = peekHead();
  if (!head || head->msg == WM_QUIT) return false;
  popHead();
  if (head->hwnd) deliver(head->hwnd, head->msg, head->mp1, head->mp2, Via::Posted, head->reserved);
  return true;
}

}  // namespace

bool pumpOnce(bool wait) {
  if (!queueEmpty()) return dispatchHead();
  switch (stepNonPosted(wait)) {
    case Step::Handled:
      return true;
    case Step::Posted:
      return dispatchHead();
    case Step::Nothing:
      return false;
  }
  return false;
}

bool quitPending() { return take(0, WM_QUIT, WM_QUIT, false).has_value(); }

void pushInputFilter(std::function<bool(const Event&)> filter) {
  state().filters.push_back(std::move(filter));
}

void popInputFilter() {
  if (!state().filters.empty()) state().filters.pop_back();
}

void setIdleHandler(std::function<void()> handler) { state().idle = std::move(handler); }

void postQuit() {
  if (hasQueue()) post(0, WM_QUIT, nullptr, nullptr);
}

void resetLoop() {
  LoopState& s = state();
  s.lookahead.reset();
  s.filters.clear();
  s.inIdle = false;
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  if (!hasQueue()) {
    setLastError(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  for (;;) {
    if (auto m = take(hwndFilter, first, last, true)) {
      if (pqmsg) *pqmsg = *m;
      return m->msg != WM_QUIT ? TRUE : FALSE;
    }
    bool filtered = hwndFilter || first || last;
    if (stepNonPosted(true, !filtered) == Step::Nothing && !pm::backend::isOpen()) {
      // Nothing can ever arrive: end the loop rather than spin.
      if (pqmsg) *pqmsg = QMSG{0, WM_QUIT, nullptr, nullptr, 0, {0, 0}, 0};
      return FALSE;
    }
  }
}

ULONG PmDispatchPending(HAB) {
  ULONG n = 0;
  while (pumpOnce(false)) ++n;
  return n;
}

void PmInputAdvanceClock(ULONG ms) { state().clockOffset += ms; }

}  // extern "C"
