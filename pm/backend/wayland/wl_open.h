// Entry of the Wayland back end for the back-end factory (built with PM_HAVE_WAYLAND).
#pragma once

#include <memory>

#include "pm/backend/backend.h"

namespace pm::backend::wayland {

// The back end on $WAYLAND_DISPLAY, or null when no compositor answers there.
std::unique_ptr<Backend> openBackend();

}  // namespace pm::backend::wayland
