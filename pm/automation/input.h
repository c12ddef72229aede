// The script's user actions as input events queued with the back end, the same path
// real pointer and keyboard input takes. Each function queues a whole gesture and
// returns at once; whichever loop runs next (the main loop, the modal drag loop, a
// message box's loop) consumes it.
#pragma once

#include "pm/os2def.h"

namespace pm::automation::input {

// False when there is no back end to queue input with.
bool available();

void move(POINTL pt, unsigned mods = 0);
void button(int button, bool down, POINTL pt, unsigned mods = 0);
void key(unsigned vk, unsigned ch, bool down, unsigned mods = 0);

// Pointer to `pt`, then press and release button 1 there.
void click(POINTL pt, unsigned mods = 0);
void doubleClick(POINTL pt);
// Pointer to `from`, press button 2, move in steps to `to`; then either release
// there, or press Esc there first and release afterwards.
enum class DragEnd { Drop, Cancel };
void drag(POINTL from, POINTL to, DragEnd end);

}  // namespace pm::automation::input
