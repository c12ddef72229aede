// Entry of the X11 back end for the back-end factory (built with PM_HAVE_X11).
#pragma once

#include <memory>

#include "pm/backend/backend.h"

namespace pm::backend::x11 {

// The back end on $DISPLAY, or null when no X display can be opened.
std::unique_ptr<Backend> openBackend();

}  // namespace pm::backend::x11
