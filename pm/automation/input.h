// The script's user actions as input events for the back end, the same path real
// pointer and keyboard input takes.
//
// A gesture is a list of batches. The interpreter queues one batch per idle moment of
// the loop, so each batch has been consumed, and what it caused dispatched, before the
// next one arrives: like a user who moves the pointer step by step, whichever loop is
// running at the time (the main loop, the modal drag loop, a message box's loop). It
// also keeps the core from merging the steps of a drag into one motion.
#pragma once

#include <deque>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/os2def.h"

namespace pm::automation::input {

using Batch = std::vector<backend::Event>;
using Gesture = std::deque<Batch>;

void inject(const Batch& batch);

// Pointer to `pt`, then press and release button 1 there.
Batch click(POINTL pt, unsigned mods = 0);
Batch doubleClick(POINTL pt);
Batch keyPress(unsigned vk, unsigned ch, unsigned mods = 0);

// Pointer to `from`, press button 2, move in steps to `to`; then either release
// there, or press Esc there first and release afterwards.
enum class DragEnd { Drop, Cancel };
Gesture drag(POINTL from, POINTL to, DragEnd end);

}  // namespace pm::automation::input
