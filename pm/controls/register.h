// Registration of the frame and the standard control classes (container, list box,
// message box parts) with the window manager. The core calls registerClasses once
// at WinInitialize, through the hooks the platform is wired with (pm/core/hooks.h).
#pragma once

#include "pm/os2def.h"

namespace pm::controls {

void registerClasses(HAB hab);

}  // namespace pm::controls
