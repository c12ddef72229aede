// The Wayland back end's entry for the factory.
#include "pm/backend/wayland/wl_open.h"

#include "pm/backend/wayland/wl_backend.h"

namespace pm::backend::wayland {

std::unique_ptr<Backend> openBackend() { return WaylandBackend::open(); }

}  // namespace pm::backend::wayland
