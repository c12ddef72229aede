// The message loop of the session, shared by WinGetMsg and every modal loop
// (DrgDrag, WinMessageBox).
//
// pumpOnce handles one thing, in this order: a posted message (dispatched; a WM_QUIT
// at the head of the queue is left there and pumpOnce returns false), an input event
// of the back end (offered first to the innermost input filter, otherwise translated
// into window messages), the activation of a window after the active one went away,
// and pending painting. When nothing is ready and `wait` is set it runs the idle
// handler once and, if still nothing is ready, waits on the back end (at most 20 ms
// while an idle handler is set). It returns false when nothing was handled.
#pragma once

#include <functional>

#include "pm/backend/backend.h"

namespace pm::core {

bool pumpOnce(bool wait);
// Whether a WM_QUIT is queued or the session has ended from outside (ending.h).
bool quitPending();

// A modal loop sees raw input first; returning true consumes the event.
void pushInputFilter(std::function<bool(const pm::backend::Event&)> filter);
void popInputFilter();

// Runs when the loop has nothing to do (the automation script's next command).
void setIdleHandler(std::function<void()> handler);

void postQuit();

// A timer of one of the platform's own windows: once `ms` milliseconds of the input
// clock have passed, WM_TIMER (mp1 the id) is posted to the window, once. Starting a
// timer again moves it; a window's timers go with the session, and a timer of a
// destroyed window posts nothing.
void startTimer(HWND hwnd, ULONG id, unsigned long ms);
void stopTimer(HWND hwnd, ULONG id);

// Milliseconds of the input clock: the back ends' monotonic clock, plus what tests
// advanced it by.
unsigned long nowMs();

}  // namespace pm::core
