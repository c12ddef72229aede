// The anchor block and the message queue: the life of a program's connection to the
// window manager, and the system values and alarm that come with it.
//
// WinInitialize opens the session (pm/base/state.h) and the back end, creates the
// desktop, and through the hooks of pm/core/hooks.h has the frame and the standard
// controls registered and the automation script started. WinDestroyMsgQueue destroys
// the windows still left (each gets its WM_DESTROY). WinTerminate writes the
// accounting report (PM_LEAKS=1) and ends the session, which tears down all of its
// state in one defined order, the back end last, so that a later WinInitialize
// starts from nothing.
// While the session is open the stop signals end it instead of killing the process
// (pm/backend/stop_signals.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pm/backend/open.h"
#include "pm/backend/stop_signals.h"
#include "pm/base/state.h"
#include "pm/base/trace.h"
#include "pm/core/accounting.h"
#include "pm/core/ending.h"
#include "pm/core/entry.h"
#include "pm/core/error.h"
#include "pm/core/events.h"
#include "pm/core/fault.h"
#include "pm/core/focus.h"
#include "pm/core/hooks.h"
#include "pm/core/input.h"
#include "pm/core/loop.h"
#include "pm/core/message.h"
#include "pm/core/numbering.h"
#include "pm/core/window.h"
#include "pm/desktop/settings.h"
#include "pm/pmtest.h"

namespace {

bool envOn(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

void destroyAllWindows() {
  using namespace pm::core;
  for (Window* root : {desktop(), objectWindow()}) {
    while (!root->children.empty()) {
      HWND h = root->children.front()->hwnd;
      WinDestroyWindow(h);
      if (find(h)) break;  // could not go; give up rather than loop
    }
  }
}

}  // namespace

using namespace pm::core;

extern "C" {

HAB WinInitialize(ULONG) try {
  if (pm::fault::injected("WinInitialize")) return NULLHANDLE;
  if (HAB open = anchorBlock()) return open;
  pm::base::Session& session = pm::base::openSession();
  resetEnding();
  const char* trace = std::getenv("PM_TRACE");
  session.traceChannels = trace ? pm::trace::parse(trace) : 0;
  if (!pm::backend::open()) {
    pm::base::closeSession();
    setLastError(PMERR_NOT_IN_A_PM_SESSION);
    return NULLHANDLE;
  }
  pm::backend::stop_signals::install();
  auto screen = pm::backend::current().screenSize();
  HAB hab = numbering().nextAnchorBlock++;
  initWindows(hab, screen.x, screen.y);
  registerControlClasses(hab);
  startDragSession();
  startAccessSession();
  startAutomation();
  return hab;
} catch (...) {
  return pm::core::failedEntry<HAB>({});
}

BOOL WinTerminate(HAB hab) try {
  if (!anchorBlock() || hab != anchorBlock()) {
    setLastError(PMERR_INVALID_HAB);
    return FALSE;
  }
  endAccessSession();
  if (hasQueue()) {
    destroyAllWindows();
    destroyQueue();
  }
  if (envOn("PM_LEAKS")) {
    ULONG n = PmLiveCount(nullptr);
    if (n) {
      std::string report = pm::accounting::report();
      std::fprintf(stderr, "pm: %lu resources still alive at WinTerminate:\n%s", n, report.c_str());
    }
  }
  pm::base::closeSession();
  pm::backend::stop_signals::restore();
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

HMQ WinCreateMsgQueue(HAB hab, LONG) try {
  if (pm::fault::injected("WinCreateMsgQueue")) return NULLHANDLE;
  if (!anchorBlock() || hab != anchorBlock()) {
    setLastError(PMERR_INVALID_HAB);
    return NULLHANDLE;
  }
  if (hasQueue()) {
    setLastError(PMERR_MSG_QUEUE_ALREADY_EXISTS);
    return NULLHANDLE;
  }
  return createQueue(hab);
} catch (...) {
  return pm::core::failedEntry<HMQ>({});
}

BOOL WinDestroyMsgQueue(HMQ hmq) try {
  if (!hasQueue() || hmq != queueHandle()) {
    setLastError(PMERR_INVALID_HMQ);
    return FALSE;
  }
  destroyAllWindows();
  destroyQueue();
  resetFocus();
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

LONG WinQuerySysValue(HWND, LONG iSysValue) try {
  auto screen = pm::backend::current().screenSize();
  switch (iSysValue) {
    case SV_CXSCREEN:
      return screen.x;
    case SV_CYSCREEN:
      return screen.y;
    case SV_DBLCLKTIME:
      return static_cast<LONG>(pm::desktop::current().doubleClickMs);
    case SV_CXDBLCLK:
    case SV_CYDBLCLK:
      return 4;
    case SV_CXDRAG:
    case SV_CYDRAG:
      return pm::desktop::current().dragThreshold;
    case SV_CXICON:
    case SV_CYICON:
      return pm::desktop::px(32);
    default:
      setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
      return 0;
  }
} catch (...) {
  return pm::core::failedEntry<LONG>({});
}

BOOL WinAlarm(HWND, ULONG rgfType) try {
  pm::events::alarm(rgfType);
  pm::backend::current().bell();
  return TRUE;
} catch (...) {
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
