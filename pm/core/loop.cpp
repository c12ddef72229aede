// The thread's message loop: pumpOnce, WinGetMsg and PmDispatchPending.
//
// Consecutive pointer motions that are already queued with the back end are merged
// into the last one, so a slow window procedure never falls behind the pointer. An
// event read ahead while merging waits in `lookahead` and comes next.
//
// The read-ahead and the modal loops' input filters are the session's; the input
// clock and the idle handler (through which the automation script, which starts
// before the first session, runs its commands) are the process's.
#include "pm/core/loop.h"
#include "pm/core/entry.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "pm/backend/event_text.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/ending.h"
#include "pm/core/error.h"
#include "pm/core/focus.h"
#include "pm/core/hooks.h"
#include "pm/core/input.h"
#include "pm/core/message.h"
#include "pm/core/paint.h"
#include "pm/pmtest.h"
#include "pm/pmwin.h"

namespace pm::core {
namespace {

using pm::backend::Event;
using pm::backend::EventKind;

struct Timer {
  HWND hwnd;
  ULONG id;
  unsigned long due;  // nowMs()
};

struct LoopState : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Loop;
  std::optional<Event> lookahead;
  std::vector<std::function<bool(const Event&)>> filters;
  std::vector<Timer> timers;
};

struct LoopHooks : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Loop;
  std::function<void()> idle;
  bool inIdle = false;
  unsigned long clockOffset = 0;
};

// The loop runs inside a session only (pumpOnce checks).
LoopState& loopOfSession() { return *base::sessionState<LoopState>(); }
LoopHooks& hooks() { return base::processState<LoopHooks>(); }

bool inputReady() { return loopOfSession().lookahead || pm::backend::current().pending(); }

bool nextInput(Event& e) {
  LoopState& s = loopOfSession();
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
  if (e.kind == EventKind::DisplayLost) {
    endSession(Ending::DisplayLost);
    return true;
  }
  if (e.kind == EventKind::Readable) {
    if (!accessDescriptorReady(e.fd)) dragDescriptorReady(e.fd);
    return true;
  }
  noteInput(e);
  LoopState& s = loopOfSession();
  if (!s.filters.empty()) {
    // Copied: the filter may push or pop filters while it runs.
    auto filter = s.filters.back();
    if (filter(e)) {
      if (pm::trace::on(pm::trace::kInput))
        pm::trace::line(pm::trace::kInput, pm::backend::describe(e) + ", to the modal loop");
      return true;
    }
  }
  if (pm::trace::on(pm::trace::kInput))
    pm::trace::line(pm::trace::kInput, pm::backend::describe(e));
  translateInput(e);
  return true;
}

bool handleReady(bool queueCounts = true) {
  if (inputReady()) return handleInput();
  if (queueCounts && !queueEmpty()) return false;
  if (runDeferredActivation()) return true;
  return paintNext();
}

// Posts WM_TIMER for every timer whose time has come; true when it posted one.
bool postDueTimers() {
  LoopState& s = loopOfSession();
  if (s.timers.empty()) return false;
  const unsigned long now = nowMs();
  std::vector<Timer> due;
  std::erase_if(s.timers, [&](const Timer& t) {
    if (static_cast<long>(now - t.due) < 0) return false;
    due.push_back(t);
    return true;
  });
  bool posted = false;
  for (const Timer& t : due) {
    if (!find(t.hwnd)) continue;
    post(t.hwnd, WM_TIMER, MPFROMLONG(t.id), nullptr);
    posted = true;
  }
  return posted;
}

// How long the loop may wait before the next timer is due (-1: no timer).
int msToNextTimer() {
  const LoopState& s = loopOfSession();
  if (s.timers.empty()) return -1;
  const unsigned long now = nowMs();
  long least = LONG_MAX;
  for (const Timer& t : s.timers) least = std::min(least, static_cast<long>(t.due - now));
  return static_cast<int>(std::clamp(least, 0L, static_cast<long>(INT_MAX)));
}

// False when no display is open: then nothing can ever arrive.
bool waitForSomething(bool idleSet) {
  if (!pm::backend::isOpen() || sessionEnded()) return false;
  Event e;
  int wait = idleSet ? 20 : -1;
  if (int t = msToNextTimer(); t >= 0 && (wait < 0 || t < wait)) wait = t;
  if (pm::backend::current().nextEvent(e, wait)) loopOfSession().lookahead = e;
  return true;
}

}  // namespace

unsigned long nowMs() { return pm::backend::monotonicMs() + hooks().clockOffset; }

namespace {

enum class Step { Nothing, Handled, Posted };

// With `queueCounts` false the queue holds only messages the caller's filter does not
// want: they neither hold back painting nor end the wait.
Step stepNonPosted(bool wait, bool queueCounts = true) {
  if (postDueTimers() && queueCounts) return Step::Posted;
  if (handleReady(queueCounts)) return Step::Handled;
  if (queueCounts && !queueEmpty()) return Step::Posted;
  if (!wait) return Step::Nothing;
  LoopHooks& s = hooks();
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
  if (!base::session()) return false;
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

bool quitPending() { return sessionEnded() || take(0, WM_QUIT, WM_QUIT, false).has_value(); }

void pushInputFilter(std::function<bool(const Event&)> filter) {
  loopOfSession().filters.push_back(std::move(filter));
}

void popInputFilter() {
  if (LoopState* s = base::sessionState<LoopState>(); s && !s->filters.empty())
    s->filters.pop_back();
}

void setIdleHandler(std::function<void()> handler) { hooks().idle = std::move(handler); }

void startTimer(HWND hwnd, ULONG id, unsigned long ms) {
  LoopState* s = base::sessionState<LoopState>();
  if (!s) return;
  stopTimer(hwnd, id);
  s->timers.push_back({hwnd, id, nowMs() + ms});
}

void stopTimer(HWND hwnd, ULONG id) {
  if (LoopState* s = base::sessionState<LoopState>())
    std::erase_if(s->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

void postQuit() {
  if (hasQueue()) post(0, WM_QUIT, nullptr, nullptr);
}

}  // namespace pm::core

using namespace pm::core;

extern "C" {

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) try {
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
    Step step = stepNonPosted(true, !filtered);
    // Nothing can ever arrive (no back end, or the session ended inside a window
    // procedure): end the loop rather than spin.
    if ((step == Step::Nothing && (!pm::backend::isOpen() || sessionEnded())) || !hasQueue()) {
      if (pqmsg) *pqmsg = QMSG{0, WM_QUIT, nullptr, nullptr, 0, {0, 0}, 0};
      return FALSE;
    }
  }
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

ULONG PmDispatchPending(HAB) try {
  ULONG n = 0;
  while (pumpOnce(false)) ++n;
  return n;
} catch (...) {
  return pm::core::failedEntry<ULONG>({});
}

void PmInputAdvanceClock(ULONG ms) try { hooks().clockOffset += ms; } catch (...) {
  pm::core::failedEntry();
}

}  // extern "C"
