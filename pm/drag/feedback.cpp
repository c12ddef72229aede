// The drag feedback of the session (see feedback.h).
#include "pm/drag/feedback.h"

#include "pm/base/state.h"

namespace pm::drag {
namespace {

struct Feedback : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragFeedback;
  DragFeedback shown;
};

void (*listener)(const DragFeedback&) = nullptr;  // set once while the program loads

}  // namespace

void setFeedbackListener(void (*l)(const DragFeedback&)) { listener = l; }

const DragFeedback& feedback() {
  static const DragFeedback none;  // outside a session nothing is dragged
  Feedback* f = base::sessionState<Feedback>();
  return f ? f->shown : none;
}

DragFeedback& editFeedback() { return base::sessionState<Feedback>()->shown; }
void changed() {
  DragFeedback& f = editFeedback();
  ++f.serial;
  if (listener) listener(f);
}

}  // namespace pm::drag
