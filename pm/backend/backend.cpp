// Choice and lifetime of the one back end of the process.
#include "pm/backend/backend.h"

namespace pm::backend {
namespace {
std::unique_ptr<Backend>& instance() {
  static std::unique_ptr<Backend> b;
  return b;
}
}  // namespace

bool open() { return instance() != nullptr; }  // filled in by the headless and X11 back ends
void close() { instance().reset(); }
Backend* current() { return instance().get(); }

}  // namespace pm::backend
