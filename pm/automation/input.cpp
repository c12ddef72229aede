// Gestures of the script as back-end input events. Time stamps are left to the core,
// which stamps each event when it arrives, so a double-click's two presses (queued
// together) fall within the double-click time.
#include "pm/automation/input.h"

#include "pm/pmwin.h"

namespace pm::automation::input {
namespace {

using backend::Event;
using backend::EventKind;

constexpr int kDragSteps = 8;

Event pointer(EventKind kind, int button, POINTL pt, unsigned mods) {
  Event e;
  e.kind = kind;
  e.button = button;
  e.pt = {pt.x, pt.y};
  e.mods = mods;
  return e;
}

Event keyEvent(EventKind kind, unsigned vk, unsigned ch, unsigned mods = 0) {
  Event e;
  e.kind = kind;
  e.mods = mods;
  e.vk = vk;
  e.ch = ch;
  return e;
}

}  // namespace

void inject(const Batch& batch) {
  for (const Event& e : batch) backend::current().inject(e);
}

Batch click(POINTL pt, unsigned mods) {
  return {pointer(EventKind::Motion, 0, pt, mods), pointer(EventKind::ButtonDown, 1, pt, mods),
          pointer(EventKind::ButtonUp, 1, pt, mods)};
}

Batch doubleClick(POINTL pt) {
  Batch b = click(pt);
  b.push_back(pointer(EventKind::ButtonDown, 1, pt, 0));
  b.push_back(pointer(EventKind::ButtonUp, 1, pt, 0));
  return b;
}

Batch keyPress(unsigned vk, unsigned ch, unsigned mods) {
  return {keyEvent(EventKind::KeyDown, vk, ch, mods), keyEvent(EventKind::KeyUp, vk, ch, mods)};
}

Gesture drag(POINTL from, POINTL to, DragEnd end) {
  Gesture g;
  g.push_back({pointer(EventKind::Motion, 0, from, 0), pointer(EventKind::ButtonDown, 2, from, 0)});
  for (int i = 1; i <= kDragSteps; ++i) {
    POINTL p{from.x + (to.x - from.x) * i / kDragSteps, from.y + (to.y - from.y) * i / kDragSteps};
    g.push_back({pointer(EventKind::Motion, 0, p, 0)});
  }
  if (end == DragEnd::Cancel) g.push_back(keyPress(VK_ESC, 0x1b));
  g.push_back({pointer(EventKind::ButtonUp, 2, to, 0)});
  return g;
}

}  // namespace pm::automation::input
