// The core's calls of the rooms above it, through the table the platform's wiring
// defines (see hooks.h).
#include "pm/core/hooks.h"

namespace pm::core {

void registerControlClasses(HAB hab) { roomHooks.controls.registerClasses(hab); }

HACCEL frameAccelTable(HWND hwnd) { return roomHooks.controls.accelTable(hwnd); }

bool listItemText(HWND listbox, size_t index, std::string& text) {
  return roomHooks.controls.listItemText(listbox, index, text);
}

void startDragSession() { roomHooks.drag.sessionStarted(); }

void dragDescriptorReady(int fd) { roomHooks.drag.descriptorReady(fd); }

void desktopDrag(const pm::backend::Event& e) { roomHooks.drag.desktopDrag(e); }

void startAutomation() { roomHooks.automation.start(); }

namespace {
// Whether an assistive technology listens: set by the bridge, so that a report
// costs one test while none does.
constinit bool accessOn = false;
}  // namespace

void startAccessSession() { roomHooks.access.sessionStarted(); }

void endAccessSession() {
  roomHooks.access.sessionEnding();
  accessOn = false;
}

bool accessDescriptorReady(int fd) { return roomHooks.access.descriptorReady(fd); }

void setAccessListening(bool on) { accessOn = on; }
bool accessListening() { return accessOn; }

void reportAccess(const AccessReport& r) {
  if (accessOn) roomHooks.access.report(r);
}

}  // namespace pm::core
