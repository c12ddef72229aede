// The X11 back end's entry for the factory.
#include "pm/backend/x11/x11_open.h"

#include "pm/backend/x11/x11_backend.h"

namespace pm::backend::x11 {

std::unique_ptr<Backend> openBackend() { return X11Backend::open(); }

}  // namespace pm::backend::x11
