// What the core asks of the rooms above it: the controls, the drag manager, the
// automation script and the accessibility.
//
// The core knows none of them. It calls them through roomHooks, one constant table
// that the core declares and the platform's wiring (pm/wiring.cpp, part of the
// target pm that every program and test links) defines: the controls give
// registerClasses, accelTable and listItemText; the drag manager sessionStarted,
// descriptorReady and desktopDrag; the automation script start; the accessibility
// (pm/access) sessionStarted, sessionEnding, descriptorReady and report. The table is filled
// in by the linker, not by code run at start-up, so the script is there for the
// program's first event, before WinInitialize.
#pragma once

#include <cstddef>
#include <string>

#include "pm/backend/backend.h"
#include "pm/os2def.h"

namespace pm::core {

struct ControlsHook {
  // WinInitialize, once the desktop exists: registers the frame and control classes.
  void (*registerClasses)(HAB hab);
  // The accelerator table of a frame window; 0 for any other window or none.
  HACCEL (*accelTable)(HWND hwnd);
  // The text of a list box's item by its whole index (messages name items by a
  // 16-bit one); false when the window is no list box or has no such item.
  bool (*listItemText)(HWND listbox, size_t index, std::string& text);
};

struct DragHook {
  // WinInitialize, once the controls are registered: the drag manager opens what a
  // session of it needs (its socket, when the display is shared with other programs).
  void (*sessionStarted)();
  // A descriptor the drag manager asked the back end to watch has input (or can be
  // written, while the manager asked for that too: Backend::watchWritable).
  void (*descriptorReady)(int fd);
  // Another program's drag over our windows (the Desktop* events of the back end).
  void (*desktopDrag)(const pm::backend::Event& e);
};

struct AutomationHook {
  // Starts the environment's script and transcript (safe to call often; it starts
  // once): called at WinInitialize, and by the first event and the first question
  // about message boxes.
  void (*start)();
};

// What assistive technology is told (pm/access). The rooms that own a window's state
// report each change of it here; while nothing listens, a report costs one test.
enum class AccessChange {
  Focus,         // window: it has the keyboard focus now
  Activated,     // window: a top-level window became the active one
  Deactivated,   // window: it is no longer the active one
  Shown,         // window: a top-level window became visible
  Hidden,        // window: a top-level window was hidden
  Destroying,    // window: it and its descendants are about to be destroyed
  TextChanged,   // window: its window text (a frame's title)
  ItemsAdded,    // window: a container's records (`items`, `count`), a list box's lines
  ItemsRemoved,  // window: records taken out (`items`, `count`); a list box emptied
  ItemState,     // window, `items[0]`: a record's emphasis (`bits` changed)
  Cursor,        // window, `items[0]`: the record with the cursor
  // window (0: the application), `text`: something to be said that no change of
  // state says, such as where a drag from the keyboard is
  Announce,
};

struct AccessReport {
  AccessChange what = AccessChange::Focus;
  HWND window = 0;
  const void* const* items = nullptr;
  size_t count = 0;
  ULONG bits = 0;
  const char* text = nullptr;
};

struct AccessHook {
  // WinInitialize, once the drag manager's session started; and before the session
  // ends, while every window still exists.
  void (*sessionStarted)();
  void (*sessionEnding)();
  // A watched descriptor has input: true when it was one of the bridge's.
  bool (*descriptorReady)(int fd);
  void (*report)(const AccessReport& r);
};

struct RoomHooks {
  ControlsHook controls;
  DragHook drag;
  AutomationHook automation;
  AccessHook access;
};

extern const RoomHooks roomHooks;

// The core's calls of the hooks.
void registerControlClasses(HAB hab);
HACCEL frameAccelTable(HWND hwnd);
bool listItemText(HWND listbox, size_t index, std::string& text);
void startDragSession();
void dragDescriptorReady(int fd);
void desktopDrag(const pm::backend::Event& e);
void startAutomation();


void startAccessSession();
void endAccessSession();
bool accessDescriptorReady(int fd);
// Whether an assistive technology listens: set by the bridge.
void setAccessListening(bool on);
bool accessListening();
void reportAccess(const AccessReport& r);
inline void reportAccess(AccessChange what, HWND window) {
  if (accessListening()) reportAccess(AccessReport{what, window});
}

}  // namespace pm::core
