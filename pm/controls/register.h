// Registration of the frame and the standard control classes (container, list box,
// message box parts) with the window manager. The core calls registerClasses once
// at WinInitialize, through the hooks the platform is wired with (pm/core/hooks.h).
//
// Start reading at registerClasses: each class it registers has a header of its
// own (frame.h, container.h with record_store.h and icon_grid.h, listbox.h,
// button.h, msgbox.h). The controls keep what they show in plain structures
// (paint_hook.h), which control_paint.h draws with pm/draw; control_table.h keeps
// a class's per-window objects.
#pragma once

#include "pm/os2def.h"

namespace pm::controls {

void registerClasses(HAB hab);

}  // namespace pm::controls
