// The rooms' reports of their windows' changes (pm/core/hooks.h) as ATK signals on
// the accessibles, which the bridge sends to the assistive technologies that asked
// for them.
#pragma once

#include "pm/core/hooks.h"

namespace pm::access {

void translate(const pm::core::AccessReport& r);
// Lets go of what the reports remember (the focused accessible).
void forgetReports();
// Iterates GLib's main context until it has nothing left to do (bridge.cpp).
void pump();

}  // namespace pm::access
