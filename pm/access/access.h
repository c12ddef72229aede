// Accessibility through AT-SPI 2, the assistive technology standard of the Linux
// desktop: the platform publishes its windows to screen readers (Orca) and to
// anything else on the accessibility bus.
//
// Built on the ATK bridge (libatk-bridge2.0) rather than on AT-SPI's D-Bus interfaces
// spoken directly: the bridge is what GTK, Firefox and LibreOffice publish through,
// so it already carries the registry's handshake, the cache, the collection and
// every interface's marshalling, and it keeps track of which events an assistive
// technology asked for and sends no others. What the platform writes is one
// AtkObject per accessible (objects.cpp) and the translation of its windows' changes
// into ATK signals (report.cpp). The price is GLib: the bridge's bus connection lives
// in GLib's default main context, whose descriptors and next timeout the back end's
// wait watches beside its own (bridge.cpp), so the context is only ever iterated
// without blocking, from the platform's own loop.
//
// Nothing is built while nobody can listen: without an accessibility bus (no session
// bus to ask, or none answering) the bridge is not started at all. With one, only
// the application's object exists until an assistive technology asks for more;
// every other object is made when asked for (a list box's lines one by one, so a
// viewer of millions of lines costs nothing until they are read), and the rooms'
// reports (pm/core/hooks.h) cost one test while no assistive technology listens.
#pragma once

#include "pm/core/hooks.h"

namespace pm::access {

// The accessibility's hooks (pm/wiring.cpp puts them in the core's table).
// WinInitialize: looks for the accessibility bus and, when there is one, starts the
// bridge. Before the session ends, while every window still exists: stops it.
void start();
void stop();
// A watched descriptor has input: true when it was one of the bridge's.
bool descriptorReady(int fd);
// A change of a window's state, reported by the room that owns it.
void report(const pm::core::AccessReport& r);

}  // namespace pm::access
