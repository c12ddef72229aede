// Readable text of a back-end event, for the trace's input and x11 channels:
//   ButtonDown 1 at 120,340 ctrl time 81234
//   Configured 0x100002 at 10,20 640x480
#pragma once

#include <string>

#include "pm/backend/backend.h"

namespace pm::backend {

std::string describe(const Event& e);

}  // namespace pm::backend
