// The frame window class (WC_FRAME): a top-level window's decorations and standard
// behaviour around its client (FID_CLIENT).
//
// Created from a FRAMECDATA (mp1 of WM_CREATE, may be null): FCF_ICON loads the
// pointer and FCF_ACCELTABLE the accelerator table of idResources, both owned by the
// frame and destroyed with it. Standard handling: WM_SYSCOMMAND SC_CLOSE sends
// WM_CLOSE to the frame (through its current procedure), whose default handling posts
// WM_QUIT; SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE reposition the frame; WM_SIZE,
// WM_UPDATEFRAME and showing the frame lay the client into the frame minus the back
// end's insets, or inside the frame's own border and title bar where the display
// draws none (no insets);
// WM_COMMAND is passed on to the client, and so is WM_CONTROL from any child but the
// client itself (the client's notifications are the frame's to handle).
#pragma once

#include "pm/backend/backend.h"
#include "pm/os2def.h"

namespace pm::controls {

void registerFrameClass(HAB hab);

// The accelerator table of a frame; 0 for a window that is no frame or has none.
HACCEL frameAccelTable(HWND hwnd);

}  // namespace pm::controls
