// The accessibles of the platform's windows: one AtkObject for the application, for
// each top-level frame (a message box's frame is an alert), for the controls inside
// (a container, a list box, a static text, a push button) and for the items of
// those controls (a container's records, a list box's lines).
//
// Every object is made the first time someone asks for it and kept in the tables
// here until its window or item goes away (forget*); an object never holds on to
// anything of a window: it names it by handle (checked at each use) and a record by
// its address (checked against the container's records before it is read), so an
// object outlived by its window answers as a defunct one.
#pragma once

// The platform's TRUE and FALSE before GLib's, which leaves them alone then.
#include "pm/pm.h"

#include <atk/atk.h>

#include <cstddef>

namespace pm::access {

AtkObject* application();
// The accessible of a window, made when it is missing; null for a window that has
// none (one that only holds others).
AtkObject* objectOf(HWND hwnd);
AtkObject* existingObject(HWND hwnd);
// The accessible of an inserted record of a container, made when `make` is set.
AtkObject* recordObject(HWND container, const MINIRECORDCORE* rec, bool make);
// The accessible that has the focus inside the window: a container's cursored
// record, else the window's own.
AtkObject* focusObjectOf(HWND hwnd);
// The position of a record in its container, or -1.
long recordIndex(HWND container, const MINIRECORDCORE* rec);
// The window of an accessible of a window, or of the container of a record; 0 for
// the application.
HWND windowOf(AtkObject* object);
bool isTopLevel(HWND hwnd);

// The window and everything inside it go: their objects turn defunct and are let go.
void forgetWindow(HWND hwnd);
// Records that leave a container (none: all of them); a list box's lines.
void forgetRecords(HWND container, const void* const* recs, size_t count);
void forgetLines(HWND listbox);
// Everything, at the end of a session.
void forgetAll();
// How many objects exist now.
size_t liveObjects();

// What an action of an assistive technology asked for, carried out by runActions()
// outside the bridge's dispatch, as the user's input would be.
void runActions();
bool actionsPending();

}  // namespace pm::access
