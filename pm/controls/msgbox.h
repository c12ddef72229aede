// The message box (WinMessageBox): a modal top-level frame with the text, an OK
// button, and its own loop on the window manager's pump.
#pragma once

#include <string>

#include "pm/pm.h"

namespace pm::controls {

// The class of the box's client window; registered with the other controls.
inline constexpr const char* kMessageBoxClientClass = "PmMessageBoxClient";

void registerMessageBoxClasses(HAB hab);

// Size of the client area a text needs, and where its parts go, for a box on a
// screen `screenCx` wide; the box is wide enough for its whole caption in the title
// bar. Window coordinates of the client, origin lower left.
struct MessageBoxLayout {
  LONG cx = 0;
  LONG cy = 0;
  RECTL text{};
  RECTL button{};
};
MessageBoxLayout layoutMessageBox(const std::string& text, LONG screenCx,
                                  const std::string& caption = "");

}  // namespace pm::controls
