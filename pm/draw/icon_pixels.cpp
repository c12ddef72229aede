// The pixels of pointer handles, as the window manager's pointer table keeps them.
#include "pm/core/resources.h"
#include "pm/draw/icon.h"

namespace pm::draw {

IconPixels iconPixels(HPOINTER hptr, long wanted) {
  if (!hptr) return {};
  pm::core::PointerImage img = pm::core::pointerImage(hptr, wanted);
  return {img.cx, img.cy, img.argb};
}

}  // namespace pm::draw
