// The one back end of the process, and the null back end whenever none is open.
//
// The factory (open.h) installs the back end it opened; tests can hand in one of
// their own for the next open().
#include "pm/backend/backend.h"

namespace pm::backend {
namespace {

std::unique_ptr<Backend>& instance() {
  static std::unique_ptr<Backend> b;
  return b;
}

std::unique_ptr<Backend>& nextOne() {
  static std::unique_ptr<Backend> b;
  return b;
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
