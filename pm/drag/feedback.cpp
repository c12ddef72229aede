// The drag feedback of the session (see feedback.h), and what assistive technology
// hears of a drag moved by keys: where it is and whether it may drop there. A
// pointer drag needs no words (the pointer shows it); a keyboard drag is announced
// when it starts, each time it reaches another window or that window's answer
// changes, and when it ends. While nothing listens, an announcement costs one test.
#include "pm/drag/feedback.h"

#include <string>

#include "pm/base/state.h"
#include "pm/core/hooks.h"
#include "pm/core/window.h"
#include "pm/pmwin.h"

namespace pm::drag {
namespace {

struct Feedback : base::SlotState {
  static constexpr base::Slot kSlot = base::Slot::DragFeedback;
  DragFeedback shown;
  // What the last announcement said: the window it named and whether it took.
  bool announced = false;
  HWND saidTarget = 0;
  bool saidDrop = false;
};

// The title of the frame a window lies in, for a listener's ear.
std::string titleOf(HWND hwnd) {
  core::Window* w = core::topLevelOf(core::find(hwnd));
  if (!w) return {};
  char text[256] = {};
  WinQueryWindowText(w->hwnd, sizeof text, text);
  return text;
}

void announce(Feedback& state) {
  if (!core::accessListening()) return;
  const DragFeedback& f = state.shown;
  std::string said;
  HWND about = f.source;
  if (!f.active) {
    if (!state.announced) return;
    said = "Drag ended";
    state.announced = false;
  } else if (!f.keyboard) {
    return;
  } else {
    const bool drop = f.indicator == DOR_DROP;
    if (state.announced && f.target == state.saidTarget && drop == state.saidDrop) return;
    if (!state.announced)
      said = "Dragging " + std::to_string(f.items) + (f.items == 1 ? " item. " : " items. ");
    if (f.target) {
      said += "Over " + titleOf(f.target) + (drop ? ": Enter drops" : ": no drop here");
      about = f.target;
    } else {
      said += "Over no window that takes part";
    }
    state.announced = true;
    state.saidTarget = f.target;
    state.saidDrop = drop;
  }
  core::reportAccess({core::AccessChange::Announce, about, nullptr, 0, 0, said.c_str()});
}

}  // namespace

const DragFeedback& feedback() {
  static const DragFeedback none;  // outside a session nothing is dragged
  Feedback* f = base::sessionState<Feedback>();
  return f ? f->shown : none;
}

DragFeedback& editFeedback() { return base::sessionState<Feedback>()->shown; }
void changed() {
  Feedback* state = base::sessionState<Feedback>();
  ++state->shown.serial;
  announce(*state);
}

}  // namespace pm::drag
