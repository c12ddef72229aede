// The hooks registered by the controls, the drag manager and the automation script
// (see hooks.h).
#include "pm/core/hooks.h"

namespace pm::core {
namespace {

// Constant-initialised, so that a hook registered from another file's static
// initialiser is never overwritten by this file's.
using StartFn = void (*)();
using DesktopDragFn = void (*)(const pm::backend::Event&);

constinit ControlsHook controls{};
constinit DragHook drag{};
constinit StartFn automationStart = nullptr;
constinit DesktopDragFn desktopDragHandler = nullptr;
constinit AccessHook access{};
constinit bool accessOn = false;

}  // namespace

void setControlsHook(const ControlsHook& hook) { controls = hook; }

void registerControlClasses(HAB hab) {
  if (controls.registerClasses) controls.registerClasses(hab);
}

HACCEL frameAccelTable(HWND hwnd) { return controls.accelTable ? controls.accelTable(hwnd) : 0; }

void setDragHook(const DragHook& hook) { drag = hook; }

void startDragSession() {
  if (drag.sessionStarted) drag.sessionStarted();
}

void dragDescriptorReady(int fd) {
  if (drag.descriptorReady) drag.descriptorReady(fd);
}

bool listItemText(HWND listbox, size_t index, std::string& text) {
  return controls.listItemText && controls.listItemText(listbox, index, text);
}

void setAutomationStart(void (*start)()) { automationStart = start; }

void startAutomation() {
  if (automationStart) automationStart();
}

void setDesktopDragHook(void (*handle)(const pm::backend::Event& e)) {
  desktopDragHandler = handle;
}

void desktopDrag(const pm::backend::Event& e) {
  if (desktopDragHandler) return desktopDragHandler(e);
  pm::backend::Backend& be = pm::backend::current();
  if (e.kind == pm::backend::EventKind::DesktopDragOver) be.answerDesktopDrag(false);
  if (e.kind == pm::backend::EventKind::DesktopDragDrop) be.endDesktopDrag(false);
}

void setAccessHook(const AccessHook& hook) { access = hook; }

void startAccessSession() {
  if (access.sessionStarted) access.sessionStarted();
}

void endAccessSession() {
  if (access.sessionEnding) access.sessionEnding();
  accessOn = false;
}

bool accessDescriptorReady(int fd) { return access.descriptorReady && access.descriptorReady(fd); }

void setAccessListening(bool on) { accessOn = on; }
bool accessListening() { return accessOn; }

void reportAccess(const AccessReport& r) {
  if (accessOn && access.report) access.report(r);
}

}  // namespace pm::core
