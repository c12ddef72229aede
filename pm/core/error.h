// Last-error codes of the window manager, one for the process (the platform runs on
// one thread).
//
// A failing call sets the error to MAKEERRORID(SEVERITY_ERROR, code);
// WinGetLastError returns it and resets it to 0. Successful calls leave it alone.
#pragma once

#include "pm/os2def.h"

namespace pm::core {

void setLastError(ULONG code);
void clearLastError();
// The current error id without resetting it.
ERRORID peekLastError();
// Puts back an error id read with peekLastError.
void restoreLastError(ERRORID id);

}  // namespace pm::core
