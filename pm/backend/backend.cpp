// Choice and lifetime of the one back end of the process.
//
// PM_DISPLAY=headless gives the headless back end; anything else asks for the X11
// one, which fails (and with it WinInitialize) when the library was built without
// it or no display can be opened. Tests can hand in a back end of their own for the
// next open(). Whenever none is open, current() is the null back end.
#include "pm/backend/backend.h"

#include <cstdlib>
#include <cstring>

#include "pm/backend/headless/headless.h"
#if defined(PM_HAVE_X11)
#include "pm/backend/x11/x11_open.h"
#endif

namespace pm::backend {
namespace {

// Never destroyed by the exit handlers: a session that WinTerminate did not end is
// torn down at the end of the process (pm/base/state.cpp), and its windows still
// tell the back end that they go.
std::unique_ptr<Backend>& instance() {
  static auto& s = *new std::unique_ptr<Backend>();
  return s;
}

std::unique_ptr<Backend>& nextOne() {
  static auto& s = *new std::unique_ptr<Backend>();
  return s;
}

}  // namespace

bool open() {
  if (instance()) return true;
  if (nextOne()) {
    instance() = std::move(nextOne());
    return true;
  }
  const char* display = std::getenv("PM_DISPLAY");
  if (display && std::strcmp(display, "headless") == 0) {
    instance() = headless::create();
  } else {
#if defined(PM_HAVE_X11)
    instance() = x11::openBackend();
#endif
  }
  return instance() != nullptr;
}

void close() { instance().reset(); }
bool isOpen() { return instance() != nullptr; }

Backend& current() {
  static Backend none;
  return instance() ? *instance() : none;
}

void setNext(std::unique_ptr<Backend> backend) { nextOne() = std::move(backend); }

}  // namespace pm::backend
