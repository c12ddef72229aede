// What the core asks of the rooms above it: the controls, the drag manager and the
// automation script.
//
// The core knows none of them. It calls them through roomHooks, one constant table
// that the core declares and the platform's wiring (pm/wiring.cpp, part of the
// target pm that every program and test links) defines: the controls give
// registerClasses, accelTable and listItemText; the drag manager sessionStarted,
// descriptorReady and desktopDrag; the automation script start. The table is filled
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

struct RoomHooks {
  ControlsHook controls;
  DragHook drag;
  AutomationHook automation;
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

}  // namespace pm::core
