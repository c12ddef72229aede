// Translation of back-end input events into window messages: pointer buttons and
// motion (with capture, double-clicks and the drag gesture), keys (accelerators first)
// and the wheel, plus the window manager's requests (close, configure, activate,
// expose).
#pragma once

#include "pm/backend/backend.h"

namespace pm::core {

// Tracks button state and pointer position for every event, also those a modal
// loop's filter consumes.
void noteInput(const pm::backend::Event& e);
void translateInput(const pm::backend::Event& e);

}  // namespace pm::core
