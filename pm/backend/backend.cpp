// The one back end of the process, and the null back end whenever none is open.
//
// The factory (open.h) installs the back end it opened; tests can hand in one of
// their own for the next open().
#include "pm/backend/backend.h"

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

void install(std::unique_ptr<Backend> backend) { instance() = std::move(backend); }
void close() { instance().reset(); }
bool isOpen() { return instance() != nullptr; }

Backend& current() {
  static Backend none;
  return instance() ? *instance() : none;
}

void setNext(std::unique_ptr<Backend> backend) { nextOne() = std::move(backend); }
std::unique_ptr<Backend> takeNext() { return std::move(nextOne()); }

}  // namespace pm::backend
