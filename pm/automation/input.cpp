// Gestures of the script as back-end input events. Time stamps are left to the core,
// which stamps each event when it arrives, so a double-click's two presses (queued
// together) fall within the double-click time.
#include "pm/automation/input.h"

#include "pm/backend/backend.h"
#include "pm/pmwin.h"

namespace pm::automation::input {
namespace {

constexpr int kDragSteps = 8;

void send(const backend::Event& e) {
  if (backend::Backend* b = backend::current()) b->inject(e);
}

backend::Point toPoint(POINTL pt) { return {pt.x, pt.y}; }

}  // namespace

bool available() { return backend::current() != nullptr; }

void move(POINTL pt, unsigned mods) {
  backend::Event e;
  e.kind = backend::EventKind::Motion;
  e.pt = toPoint(pt);
  e.mods = mods;
  send(e);
}

void button(int which, bool down, POINTL pt, unsigned mods) {
  backend::Event e;
  e.kind = down ? backend::EventKind::ButtonDown : backend::EventKind::ButtonUp;
  e.button = which;
  e.pt = toPoint(pt);
  e.mods = mods;
  send(e);
}

void key(unsigned vk, unsigned ch, bool down, unsigned mods) {
  backend::Event e;
  e.kind = down ? backend::EventKind::KeyDown : backend::EventKind::KeyUp;
  e.vk = vk;
  e.ch = ch;
  e.mods = mods;
  send(e);
}

void click(POINTL pt, unsigned mods) {
  move(pt, mods);
  button(1, true, pt, mods);
  button(1, false, pt, mods);
}

void doubleClick(POINTL pt) {
  click(pt);
  button(1, true, pt);
  button(1, false, pt);
}

void drag(POINTL from, POINTL to, DragEnd end) {
  move(from);
  button(2, true, from);
  for (int i = 1; i <= kDragSteps; ++i) {
    POINTL p{from.x + (to.x - from.x) * i / kDragSteps, from.y + (to.y - from.y) * i / kDragSteps};
    move(p);
  }
  if (end == DragEnd::Cancel) {
    key(VK_ESC, 0x1b, true);
    key(VK_ESC, 0x1b, false);
  }
  button(2, false, to);
}

}  // namespace pm::automation::input
