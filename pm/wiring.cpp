// The platform's wiring: the hooks through which the core calls the rooms above it
// (pm/core/hooks.h), all in one table.
//
// This file belongs to no room: it is part of the target pm, the whole platform,
// which every program and test links, so the table is always there and never needs
// registering. It is constant data, laid down by the linker, so it holds from the
// program's first instruction on: the automation script is reached by the first
// event, even one before WinInitialize.
#include "pm/access/access.h"
#include "pm/automation/automation.h"
#include "pm/controls/frame.h"
#include "pm/controls/listbox.h"
#include "pm/controls/register.h"
#include "pm/core/hooks.h"
#include "pm/drag/desktop_offer.h"
#include "pm/drag/drag.h"
#include "pm/drag/remote.h"

namespace pm::core {

constinit const RoomHooks roomHooks = {
    .controls = {.registerClasses = controls::registerClasses,
                 .accelTable = controls::frameAccelTable,
                 .listItemText = controls::listItemText},
    .drag = {.sessionStarted =
                 [] {
                   drag::remote::startSession();
                   drag::desktop::startSession();
                 },
             .descriptorReady = drag::descriptorReady,
             .desktopDrag = drag::desktopDrag},
    .automation = {.start = automation::start},
    .access = {.sessionStarted = access::start,
               .sessionEnding = access::stop,
               .descriptorReady = access::descriptorReady,
               .report = access::report},
};

}  // namespace pm::core
