// Registration of the frame and the standard control classes (container, list box,
// message box parts) with the window manager. The controls hook themselves into the
// core while the program loads (pm/core/hooks.h): WinInitialize then calls
// registerClasses once, and key input asks frameAccelTable for the accelerators.
#pragma once

#include "pm/os2def.h"

namespace pm::controls {

void registerClasses(HAB hab);

}  // namespace pm::controls
