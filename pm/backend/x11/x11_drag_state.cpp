// The drag manager's current drag (pm/drag/feedback.h), read for the back end's
// feedback: icon images only, centred on the pointer and fanned by their offsets.
#include "pm/backend/x11/x11_drag_state.h"

#include "pm/drag/feedback.h"
#include "pm/draw/icon.h"

namespace pm::backend::x11 {

DragState currentDragState() {
  const pm::drag::DragFeedback& f = pm::drag::feedback();
  DragState st;
  st.active = f.active;
  st.dropAllowed = f.target != 0 && f.indicator == DOR_DROP;
  st.pointer = f.pointer;
  for (const DRAGIMAGE& im : f.images) {
    if (!(im.fl & DRG_ICON) || !im.hImage) continue;
    DragImage d;
    d.image = im.hImage;
    d.dx = im.cxOffset;
    d.dy = im.cyOffset;
    if (im.fl & DRG_STRETCH) {
      d.cx = im.sizlStretch.cx;
      d.cy = im.sizlStretch.cy;
    } else if (draw::IconPixels px = draw::iconPixels(im.hImage)) {
      d.cx = px.cx;
      d.cy = px.cy;
    }
    if (d.cx > 0 && d.cy > 0) st.images.push_back(d);
  }
  return st;
}

}  // namespace pm::backend::x11
