// What the core asks of the rooms above it: the controls, the automation script and
// the drag manager.
//
// The core knows none of them. Each registers its hook while the program loads (before
// main, so that the script sees the program's first event); a hook nobody
// registered does nothing. The hooks are the program's wiring, set once and never
// reset, so they live outside any session.
#pragma once

#include <cstddef>
#include <string>

#include "pm/backend/backend.h"
#include "pm/os2def.h"

namespace pm::core {

struct ControlsHook {
  // WinInitialize, once the desktop exists: registers the frame and control classes.
  void (*registerClasses)(HAB hab) = nullptr;
  // The accelerator table of a frame window; 0 for any other window or none.
  HACCEL (*accelTable)(HWND hwnd) = nullptr;
  // The text of a list box's item by its whole index (messages name items by a
  // 16-bit one); false when the window is no list box or has no such item.
  bool (*listItemText)(HWND listbox, size_t index, std::string& text) = nullptr;
};

void setControlsHook(const ControlsHook& hook);
void registerControlClasses(HAB hab);
HACCEL frameAccelTable(HWND hwnd);
bool listItemText(HWND listbox, size_t index, std::string& text);

struct DragHook {
  // WinInitialize, once the controls are registered: the drag manager opens what a
  // session of it needs (its socket, when the display is shared with other programs).
  void (*sessionStarted)() = nullptr;
  // A descriptor the drag manager asked the back end to watch has input.
  void (*descriptorReady)(int fd) = nullptr;
};

void setDragHook(const DragHook& hook);
void startDragSession();
void dragDescriptorReady(int fd);

// Starts the automation script (safe to call often; it starts once): called at
// WinInitialize, and by the first event and the first question about message boxes.
void setAutomationStart(void (*start)());
void startAutomation();

// Another program's drag over our windows (the Desktop* events of the back end),
// handed to the drag manager. Without it, every such drag is refused.
void setDesktopDragHook(void (*handle)(const pm::backend::Event& e));
void desktopDrag(const pm::backend::Event& e);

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
  void (*sessionStarted)() = nullptr;
  void (*sessionEnding)() = nullptr;
  // A watched descriptor has input: true when it was one of the bridge's.
  bool (*descriptorReady)(int fd) = nullptr;
  void (*report)(const AccessReport& r) = nullptr;
};

void setAccessHook(const AccessHook& hook);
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
