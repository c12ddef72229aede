// Screenshots for the script's `screenshot` command and for tests: the display's
// own image of the screen where it has one (X11), else the platform's visible
// top-level windows painted, bottom of the z-order first, on the desktop's colour in
// an image of the screen's size (headless).
#pragma once

#include <string>

namespace pm::automation {

// Writes a PNG of the screen to `path`; false when it could not.
bool screenshot(const std::string& path);

}  // namespace pm::automation
