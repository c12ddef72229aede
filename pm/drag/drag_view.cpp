// The drag view pushed to the back end (see drag_view.h).
#include "pm/drag/drag_view.h"

#include <algorithm>

#include "pm/backend/backend.h"
#include "pm/core/resources.h"
#include "pm/core/window.h"
#include "pm/desktop/settings.h"

namespace pm::drag {

// Grabs the pointer on the source's top-level window, if it has one, then turns the drag's images
// into a bounded list for the back end. hideDragView ends both in the reverse order.
void showDragView(HWND source, const std::vector<DRAGIMAGE>& images, long items,
                  pm::backend::Point at) {
  using pm::desktop::px;
  pm::backend::Backend& be = pm::backend::current();
  if (pm::core::Window* top = pm::core::topLevelOf(pm::core::find(source)))
    be.grabPointer(top->hwnd);
  std::vector<pm::backend::DragImage> shown;
  for (const DRAGIMAGE& im : images) {
    // Counts the images kept, so skipped ones use up no place.
    if (shown.size() == kMostImages) break;
    if (!(im.fl & DRG_ICON) || !im.hImage) continue;
    pm::backend::DragImage d;
    // At the desktop's resolution, from the image made for that size.
    const long base = pm::core::pointerImage(im.hImage).cx;
    d.pixels = pm::core::pointerImage(im.hImage, pm::desktop::px(base));
    if (!d.pixels) continue;
    d.dx = std::clamp<long>(im.cxOffset, -px(kMostOffset), px(kMostOffset));
    d.dy = std::clamp<long>(im.cyOffset, -px(kMostOffset), px(kMostOffset));
    if (im.fl & DRG_STRETCH) {
      d.cx = im.sizlStretch.cx;
      d.cy = im.sizlStretch.cy;
    } else {
      d.cx = px(base);
      // Keeps the proportions: pixels of 80 by 40 with a width of 40 give a height of 20.
      d.cy = d.cx * d.pixels.cy / d.pixels.cx;
    }
    d.cx = std::min(d.cx, px(kMostSize));
    d.cy = std::min(d.cy, px(kMostSize));
    // The caps above set no lower bound, so a zero or negative stretched size is dropped here.
    if (d.cx > 0 && d.cy > 0) shown.push_back(d);
  }
  // Called even when no image was kept; a negative count becomes 0.
  be.showDragView(shown, std::max(0L, items), at);
}

void hideDragView() {
  pm::backend::Backend& be = pm::backend::current();
  be.hideDragView();
  be.ungrabPointer();
}

}  // namespace pm::drag
