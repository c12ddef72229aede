// The one DragFeedback of the process (see feedback.h).
#include "pm/drag/feedback.h"

namespace pm::drag {
namespace {
DragFeedback& state() {
  static auto& s = *new DragFeedback();
  return s;
}
}  // namespace

const DragFeedback& feedback() { return state(); }
DragFeedback& editFeedback() { return state(); }
void changed() { ++state().serial; }

}  // namespace pm::drag
