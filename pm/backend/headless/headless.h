// The headless back end: no display at all. The screen is PM_SCREEN=WxH (default
// 1024x768); input comes only from `inject` (tests, the automation script), and the
// pointer is where the last consumed pointer event put it. Nothing is drawn: the
// display keeps no image, and a screenshot composes the platform's windows
// (pm/automation/screenshot.h).
//
// Start reading at the class Headless (headless.cpp), the room's one file.
#pragma once

#include <memory>

#include "pm/backend/backend.h"

namespace pm::backend::headless {

std::unique_ptr<Backend> create();

}  // namespace pm::backend::headless
