// The one back end of a session, and the null back end whenever none is open.
//
// The factory (open.h) installs the back end it opened into the open session, which
// owns it: the back end goes when the session ends, after every window, and with it
// the desktop settings it found. The null back end and a back end a test hands in
// for the next open() are the process's.
#include "pm/backend/backend.h"

#include "pm/base/state.h"
#include "pm/desktop/settings.h"

namespace pm::backend {
namespace {

struct Open : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::Backend;
  std::unique_ptr<Backend> backend;

  ~Open() override {
    if (!backend) return;
    // reset() empties the slot first: while the back end goes, current() is the
    // null back end.
    backend.reset();
    desktop::reset();
  }
};

struct Standby : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Backends;
  Backend none;
  std::unique_ptr<Backend> next;
};

Open* opened() {
  base::Session* s = base::session();
  return s ? &s->get<Open>() : nullptr;
}

}  // namespace

void install(std::unique_ptr<Backend> backend) {
  if (Open* o = opened()) o->backend = std::move(backend);
}

bool isOpen() {
  Open* o = opened();
  return o && o->backend;
}

Backend& current() {
  Open* o = opened();
  return o && o->backend ? *o->backend : base::processState<Standby>().none;
}

void setNext(std::unique_ptr<Backend> backend) {
  base::processState<Standby>().next = std::move(backend);
}
std::unique_ptr<Backend> takeNext() { return std::move(base::processState<Standby>().next); }

}  // namespace pm::backend
