// WM_PAINT of the standard controls: each control's visible state, read through its
// own accessors, turned into a view for the paint code of pm/draw.
//
// installPainter() plugs this into the controls' paint hook; registerClasses calls
// it. A paint outside a paint pass, or on a back end that cannot draw, only begins
// and ends the paint.
#include "pm/controls/control_paint.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pm/controls/button.h"
#include "pm/controls/container.h"
#include "pm/controls/listbox.h"
#include "pm/controls/paint_hook.h"
#include "pm/controls/painting.h"
#include "pm/desktop/settings.h"
#include "pm/draw/controls.h"

namespace pm::controls {

using pm::desktop::px;
namespace {

// Shared by the container and both bars of the list box. The bar is passed by reference and its
// parts are worked out on each call, so the view holds the geometry of the moment of painting.
draw::ScrollBarView scrollView(const ScrollBar& sb) {
  return {sb.bar, sb.lessArrow(), sb.moreArrow(), sb.thumb(), sb.vertical};
}

// Works in two steps: the shown records that the clip reaches become RecordViews, then the grid's
// layout and the gesture state (band, tooltip, typed text) fill one ContainerView. Without a
// container behind the window it draws nothing, and paintControl still ends the paint.
void paintContainer(HWND hwnd, draw::Painter& p) {
  Container* c = containerOf(hwnd);
  if (!c) return;
  const Container::View& v = c->view();
  std::vector<ShownRecord> shown = c->shownRecords();
  std::vector<draw::RecordView> records;
  records.reserve(shown.size());
  // Only the records this paint reaches (with the few pixels their marks take
  // around them) are looked at further.
  const RECTL reach = p.clipBounds();
  for (const ShownRecord& s : shown) {
    const RECTL whole{
        std::min(s.icon.xLeft, s.text.xLeft) - 3, std::min(s.icon.yBottom, s.text.yBottom) - 3,
        std::max(s.icon.xRight, s.text.xRight) + 3, std::max(s.icon.yTop, s.text.yTop) + 3};
    // Right and top edges are exclusive, so rectangles that only touch do not overlap: a record
    // whose widened right edge is 100 is skipped when the clip starts at x = 100.
    if (whole.xRight <= reach.xLeft || reach.xRight <= whole.xLeft || whole.yTop <= reach.yBottom ||
        reach.yTop <= whole.yBottom)
      continue;
    const MINIRECORDCORE* r = s.record;
    draw::RecordView rv;
    rv.label = r->pszIcon ? r->pszIcon : "";
    // The icon is asked for by the longer side of its rectangle; one 32 wide and 20 high asks for
    // size 32.
    rv.icon =
        iconOf(r->hptrIcon, std::max(s.icon.xRight - s.icon.xLeft, s.icon.yTop - s.icon.yBottom));
    rv.iconRect = s.icon;
    rv.labelRect = s.text;
    rv.lineCy = IconGrid::textCy();
    rv.selected = r->flRecordAttr & CRA_SELECTED;
    rv.cursored = r->flRecordAttr & CRA_CURSORED;
    rv.source = r->flRecordAttr & CRA_SOURCE;
    rv.inUse = r->flRecordAttr & CRA_INUSE;
    rv.dropTarget = r->flRecordAttr & CRA_TARGET;
    records.push_back(rv);
  }
  const IconGrid& g = v.grid;
  draw::ContainerView cv;
  cv.cx = p.width();
  cv.cy = p.height();
  cv.titleShown = g.hasTitle();
  cv.title = v.title ? v.title : "";
  cv.titleRect = g.titleRect();
  cv.separatorShown = g.hasSeparator();
  cv.separatorRect = g.separatorRect();
  // y grows upwards from the window's bottom, so the grid runs from 0 to gridTop(); a scroll bar
  // takes its width off the right side.
  cv.gridRect = {0, 0, g.hasScrollBar() ? g.scrollBarRect().xLeft : cv.cx, g.gridTop()};
  cv.records = records;
  cv.scrollBarShown = g.hasScrollBar();
  if (cv.scrollBarShown) cv.scrollBar = scrollView(g.scrollBar());
  cv.focused = v.focused;
  // A drag over a record marks that record; over empty space, the whole window.
  bool onRecord = false;
  for (const auto& r : records) onRecord |= r.dropTarget;
  cv.dropTarget = v.dropTarget && !onRecord;
  cv.bandShown = v.bandShown;
  // The tip is a bare record pointer kept between paints, so isInserted must come first: the label
  // is read only once the record is known to be in the container still.
  if (v.tip && c->records().isInserted(v.tip) && v.tip->pszIcon) {
    cv.tip = v.tip->pszIcon;
    cv.tipAnchor = c->textRect(v.tip);
  }
  // Empty once the typing timer has run out, as showTyped(false) clears it.
  cv.typed = v.typed;
  // endBand leaves the last rectangle in place, so only bandShown tells whether it counts.
  cv.band = v.band;
  draw::paintContainer(p, cv);
}

// Rows are handed over as callbacks on an index instead of being copied. They hold the view by
// reference, so they are good only during the paintListBox call below.
void paintListBox(HWND hwnd, draw::Painter& p) {
  ListBox* lb = listBoxOf(hwnd);
  if (!lb) return;
  const ListBox::View& v = lb->view();
  draw::ListBoxView lv;
  lv.cx = p.width();
  lv.cy = p.height();
  lv.list = v.list;
  lv.itemCy = ListBox::itemCy();
  lv.textInset = px(ListBox::kTextInset);
  lv.count = static_cast<long>(v.items.size());
  lv.text = [&v](long i) { return v.items.text(static_cast<size_t>(i)); };
  lv.selected = [&v](long i) { return v.items.selected(static_cast<size_t>(i)); };
  lv.top = v.top;
  lv.xOffset = v.xOffset;
  lv.cursor = v.cursor;
  lv.focused = v.focused;
  // A bar with no width counts as absent. The horizontal one needs a non-zero height and
  // horzScroll as well.
  lv.vertShown = v.vert.bar.xRight > v.vert.bar.xLeft;
  lv.vert = scrollView(v.vert);
  lv.horzShown = v.horzScroll && v.horz.bar.yTop > v.horz.bar.yBottom;
  lv.horz = scrollView(v.horz);
  draw::paintListBox(p, lv);
}

void paintPushButton(HWND hwnd, draw::Painter& p) {
  const PushButtonView* b = pushButtonView(hwnd);
  if (!b) return;
  // The face goes down first because the button is painted over it, across the same whole window.
  draw::paintDialogFace(p, p.width(), p.height());
  draw::ButtonView bv;
  bv.rect = {0, 0, p.width(), p.height()};
  bv.text = b->text;
  bv.pressed = b->pressed;
  bv.isDefault = b->isDefault;
  bv.focused = b->focused;
  draw::paintButton(p, bv);
}

void paintStatic(HWND hwnd, draw::Painter& p) {
  std::vector<std::string> lines = staticTextLines(hwnd);
  draw::paintStaticText(p, {0, 0, p.width(), p.height()}, lines);
}

// Begin and end stay paired on each path, since an update region left invalid would bring WM_PAINT
// again. The painter lives only inside the if, so it is gone before WinEndPaint gives up the
// presentation space it draws on.
void paintControl(HWND hwnd, ControlKind kind) {
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  if (std::unique_ptr<draw::Painter> p = painterFor(hps)) {
    switch (kind) {
      case ControlKind::Container:
        paintContainer(hwnd, *p);
        break;
      case ControlKind::ListBox:
        paintListBox(hwnd, *p);
        break;
      case ControlKind::PushButton:
        paintPushButton(hwnd, *p);
        break;
      case ControlKind::StaticText:
        paintStatic(hwnd, *p);
        break;
      case ControlKind::MessageBoxClient:
        draw::paintDialogFace(*p, p->width(), p->height());
        break;
    }
  }
  WinEndPaint(hps);
}

}  // namespace

void installPainter() { setPainter(paintControl); }

}  // namespace pm::controls
