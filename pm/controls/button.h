// Static text (WC_STATIC) and push buttons (WC_BUTTON), the parts of the message
// box.
//
// A static text shows its window text; a line feed starts a new line. A push
// button posts WM_COMMAND (its id, MPFROM2SHORT(CMDSRC_PUSHBUTTON, fPointer)) to
// its owner when it is clicked (pressed and released over it), when Space or Enter
// is pressed while it has the focus, or on BM_CLICK.
#pragma once

#include <string>
#include <vector>

#include "pm/pm.h"

namespace pm::controls {

struct PushButtonView {
  std::string text;
  bool pressed = false;  // drawn pushed in: button 1 is held over it
  bool isDefault = false;
  bool focused = false;
};

// Null for a window that is not a push button.
const PushButtonView* pushButtonView(HWND hwnd);
// The lines of a static text window.
std::vector<std::string> staticTextLines(HWND hwnd);

MRESULT pushButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT staticTextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm::controls
