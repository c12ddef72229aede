// What a desktop back end's nextEvent does once its connection to the display server
// is gone: the loss is the one event left (whatever was still queued means nothing
// any more), and after it, waiting only waits for wake().
#pragma once

#include <deque>

#include "pm/backend/backend.h"
#include "pm/backend/inbox.h"

namespace pm::backend {

// Fills `e` with DisplayLost the first time (`reported` tells) and returns true; later
// waits up to `timeoutMs` (< 0: forever) on the inbox's wake-ups alone and returns false.
bool afterConnectionLost(bool& reported, std::deque<Event>& ready, Inbox& inbox, int timeoutMs,
                         Event& e);

}  // namespace pm::backend
