// Heights of the platform's rows of text (a list box's item, a container's label
// line and heading, a message box's line, a frame's title bar) and the width the
// platform reckons a character of text to take.
//
// Each is given at 96 dots per inch for the platform's own 9-point font and becomes
// px() of that at the desktop's resolution. A larger UI font of the desktop's
// (Gtk/FontName "Sans 11", say) makes the row as high as one line of the font and
// a small gap, so that no line is cut off or runs into the next; with the
// platform's font the rows keep their sizes. Character widths likewise: px() of the
// width given at 96 dots per inch, or the font's mean width where it is wider. A
// font's line height and mean width are each measured when first asked for, and again
// after each change of the desktop's settings; a font nothing asks about is never
// loaded.
#pragma once

#include "pm/draw/painter.h"

namespace pm::draw {

// max(px(at96), the height of one line of `f` + px(gapAt96)).
long rowCy(long at96, Font f, long gapAt96);
// max(px(at96), the mean width of a character of `f`).
long charCx(long at96, Font f);

}  // namespace pm::draw
