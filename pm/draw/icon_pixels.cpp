// The pixels of pointer handles, as the window manager's pointer table keeps them.
#include "pm/draw/icon.h"

namespace pm::draw {

IconPixels iconPixels(HPOINTER) { return {}; }

}  // namespace pm::draw
