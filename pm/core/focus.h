// Keyboard focus, the active top-level window and pointer capture.
//
// Invariants: the focus window, when there is one, lies inside the active top-level
// window; the active window is a top-level window (a child of the desktop). Handles
// kept here may go stale; every use checks them against the window table.
// When the active window goes away (destroyed, hidden, minimized) nothing is active
// until the program activates a window itself or, once the queue is empty, the
// core activates the topmost visible top-level window, as a desktop does.
#pragma once

#include "pm/core/window.h"

namespace pm::core {

HWND focusWindow();
HWND activeWindow();
HWND captureWindow();

bool setFocus(HWND hwnd);
// Activates the top-level window `top`; with giveFocus, the focus goes to the
// window inside it that had it last, else its FID_CLIENT child, else `top`.
void activate(Window* top, bool giveFocus);
void deactivate(Window* top);

// Called before the windows of `going`'s subtree receive WM_DESTROY.
void releaseFor(Window* going);

// Runs the deferred activation if one is due; true when it activated a window.
bool runDeferredActivation();
void resetFocus();

}  // namespace pm::core
