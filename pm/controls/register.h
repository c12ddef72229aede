// Registration of the standard control classes (container, list box, message box
// parts) with the window manager; WinInitialize calls registerClasses once.
#pragma once

#include "pm/os2def.h"

namespace pm::controls {

void registerClasses(HAB hab);

}  // namespace pm::controls
