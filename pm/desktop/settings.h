// The desktop's settings that the platform follows: the screen's resolution (which
// scales fonts, icons and every fixed size of the platform's windows), the
// double-click time, the distance a press must move to start a drag, the UI font
// and how text is rendered. A back end that knows the desktop's settings (X11 with
// a settings manager, or the Xft.dpi resource) sets them, at start and whenever
// they change; without one the defaults stay.
//
// Sizes given at 96 dots per inch become pixels through px(); they are whole
// pixels and at least 1 for a size that is not 0, so that lines stay crisp.
//
// Start reading at Settings below; xsettings.h reads a settings manager's property
// into them.
#pragma once

#include <string>

namespace pm::desktop {

inline constexpr double kBaseDpi = 96;
inline constexpr double kMinDpi = 48;
inline constexpr double kMaxDpi = 480;

struct Settings {
  double dpi = kBaseDpi;
  unsigned long doubleClickMs = 500;
  long dragThreshold = 4;  // pixels a press moves before it is a drag
  std::string font;        // pango description of the UI font; empty: the platform's
  int antialias = -1;      // -1: the font system's default; 0 off; 1 on
  int hinting = -1;        // likewise
  std::string hintStyle;   // "hintnone" .. "hintfull"; empty: default
  std::string rgba;        // sub-pixel order: "none", "rgb", "bgr", "vrgb", "vbgr"

  bool operator==(const Settings&) const = default;
};

const Settings& current();
// True when something changed; then generation() moves on.
bool set(const Settings& s);
void reset();
// Increases with every change, for what caches values that depend on the settings.
unsigned long generation();

// The resolution over 96 dots per inch.
double scale();
// A size in pixels at 96 dots per inch, at the current resolution.
long px(long at96);

}  // namespace pm::desktop
