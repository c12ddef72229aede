// Which back ends there are, and the choice among them at WinInitialize.
//
// PM_DISPLAY=headless gives the headless back end; anything else asks for the X11
// one, which fails (and with it WinInitialize) when the platform was built without
// it or no display can be opened. A back end a test handed to setNext() comes first.
//
// The whole room is open() (open.cpp).
#pragma once

namespace pm::backend {

// Opens and installs the back end (backend.h: current()); true when one is open.
bool open();

}  // namespace pm::backend
