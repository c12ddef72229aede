// Window positions, sizes, z-order and visibility, and hit-testing.
#pragma once

#include "pm/core/window.h"

namespace pm::core {

enum class Origin { Program, Display };

// WinSetWindowPos without fault injection. With Origin::Display the change came from
// the display's window manager and is not mirrored back to it.
bool setWindowPos(Window* w, HWND insertBehind, long x, long y, long cx, long cy, ULONG fl,
                  Origin origin = Origin::Program);

// The deepest visible window under a screen point, topmost first; null when the
// point is over no window.
Window* windowAt(long x, long y);

// Brings a window to the top of its siblings.
void raise(Window* w);

}  // namespace pm::core
