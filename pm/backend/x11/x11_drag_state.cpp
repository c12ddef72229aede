// The drag manager's current drag, read for the back end's feedback.
#include "pm/backend/x11/x11_drag_state.h"

namespace pm::backend::x11 {

DragState currentDragState() { return {}; }

}  // namespace pm::backend::x11
