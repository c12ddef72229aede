// Readable text of a back-end event (see event_text.h).
#include "pm/backend/event_text.h"

#include <cstdio>

namespace pm::backend {
namespace {

// Turns an Event into one line of text. describe() joins up to four pieces: the name from
// kindName(), the fields that this kind fills in, the modifiers and the time. Each piece after the
// name is either empty or starts with its own space, so they are joined without separators. A new
// EventKind needs a case in both switches.
const char* kindName(EventKind kind) {
  switch (kind) {
    case EventKind::ButtonDown:
      return "ButtonDown";
    case EventKind::ButtonUp:
      return "ButtonUp";
    case EventKind::Motion:
      return "Motion";
    case EventKind::Wheel:
      return "Wheel";
    case EventKind::KeyDown:
      return "KeyDown";
    case EventKind::KeyUp:
      return "KeyUp";
    case EventKind::CloseRequest:
      return "CloseRequest";
    case EventKind::Configured:
      return "Configured";
    case EventKind::Activated:
      return "Activated";
    case EventKind::Exposed:
      return "Exposed";
    case EventKind::DisplayLost:
      return "DisplayLost";
    case EventKind::DesktopStatus:
      return "DesktopStatus";
    case EventKind::DesktopDropped:
      return "DesktopDropped";
    case EventKind::DesktopWants:
      return "DesktopWants";
    case EventKind::DesktopDragOver:
      return "DesktopDragOver";
    case EventKind::DesktopDragLeave:
      return "DesktopDragLeave";
    case EventKind::DesktopDragDrop:
      return "DesktopDragDrop";
    case EventKind::DesktopDragData:
      return "DesktopDragData";
    case EventKind::SettingsChanged:
      return "SettingsChanged";
    case EventKind::Readable:
      return "Readable";
  }
  // Reached only by a value that matches none of the cases. With no default label, compilers that
  // check enum switches can point out a kind that has no name yet.
  return "?";
}

// Tests each bit by itself, so 5 gives " shift alt" and 0 gives an empty string; other bits are
// ignored.
std::string modifierText(unsigned mods) {
  std::string out;
  if (mods & kShift) out += " shift";
  if (mods & kCtrl) out += " ctrl";
  if (mods & kAlt) out += " alt";
  return out;
}

}  // namespace

// A Wheel event with steps -1, pt 5,7, mods 3 and timeMs 0 becomes "Wheel -1 at 5,7 shift ctrl".
std::string describe(const Event& e) {
  // Starts empty because some kinds add no fields. The longest text is Configured's, at most 106
  // characters with 64-bit longs, so it fits.
  char buf[128] = "";
  switch (e.kind) {
    case EventKind::ButtonDown:
    case EventKind::ButtonUp:
      std::snprintf(buf, sizeof buf, " %d at %ld,%ld", e.button, e.pt.x, e.pt.y);
      break;
    case EventKind::Motion:
      std::snprintf(buf, sizeof buf, " at %ld,%ld", e.pt.x, e.pt.y);
      break;
    case EventKind::Wheel:
      std::snprintf(buf, sizeof buf, " %d at %ld,%ld", e.steps, e.pt.x, e.pt.y);
      break;
    case EventKind::KeyDown:
    case EventKind::KeyUp:
      std::snprintf(buf, sizeof buf, " vk 0x%x char 0x%x", e.vk, e.ch);
      break;
    case EventKind::Configured:
      std::snprintf(buf, sizeof buf, " 0x%lx at %ld,%ld %ldx%ld", e.window, e.rect.x, e.rect.y,
                    e.rect.cx, e.rect.cy);
      break;
    case EventKind::CloseRequest:
    case EventKind::Activated:
    case EventKind::Exposed:
      std::snprintf(buf, sizeof buf, " 0x%lx", e.window);
      break;
    case EventKind::Readable:
      std::snprintf(buf, sizeof buf, " fd %d", e.fd);
      break;
    case EventKind::DisplayLost:
    case EventKind::SettingsChanged:
      break;
    case EventKind::DesktopStatus:
      std::snprintf(buf, sizeof buf, " %s", e.button ? "drop" : "no drop");
      break;
    case EventKind::DesktopDropped:
      // 1 is tested first; any other nonzero value, normally 2, reads as done.
      std::snprintf(buf, sizeof buf, " %s",
                    e.button == 1 ? "save asked"
                    : e.button    ? "done"
                                  : "not taken");
      break;
    case EventKind::DesktopWants: {
      // Indexed by DesktopForm's values, so the order must follow that enum: button 2 is Text.
      static const char* const kForms[] = {"direct save", "file list", "text", "data"};
      std::snprintf(buf, sizeof buf, " %s", e.button >= 0 && e.button < 4 ? kForms[e.button] : "?");
      break;
    }
    case EventKind::DesktopDragOver:
    case EventKind::DesktopDragDrop:
      std::snprintf(buf, sizeof buf, " 0x%lx at %ld,%ld", e.window, e.pt.x, e.pt.y);
      break;
    case EventKind::DesktopDragLeave:
      std::snprintf(buf, sizeof buf, " 0x%lx", e.window);
      break;
    case EventKind::DesktopDragData:
      // Without a descriptor the bytes come through takeDesktopDragText, and the line shows no fd.
      if (e.fd >= 0) std::snprintf(buf, sizeof buf, " fd %d", e.fd);
      break;
  }
  std::string out = kindName(e.kind);
  out += buf;
  out += modifierText(e.mods);
  // A zero time means not stamped yet, so it is left out.
  if (e.timeMs) out += " time " + std::to_string(e.timeMs);
  return out;
}

}  // namespace pm::backend
