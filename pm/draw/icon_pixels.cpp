// The pixels of pointer handles, as the window manager's pointer table keeps them.
#include "pm/core/resources.h"
#include "pm/draw/icon.h"

namespace pm::draw {

IconPixels iconPixels(HPOINTER hptr) {
  if (!hptr) return {};
  pm::backend::Image img = pm::core::pointerImage(hptr);
  return {img.cx, img.cy, img.argb};
}

}  // namespace pm::draw
