// Paint code of frames, containers, list boxes, scroll bars, buttons and message
// boxes. Every function draws only from its view; where a control must hit-test what
// is drawn (scroll bars, list box lines, the message box's button), the geometry
// comes from a layout function here that both sides call.
#include "pm/draw/controls.h"

#include <algorithm>
#include <string>

#include "pm/desktop/settings.h"
#include "pm/draw/icon.h"
#include "pm/draw/text_rows.h"
#include "pm/draw/theme.h"

namespace pm::draw {

using pm::desktop::px;
namespace {

// Rectangles here have their origin at the lower left and leave out their right and top edges, so
// equal edges already mean empty, as do reversed ones. The paint functions use this to pass over
// parts that a layout gave no room.
bool empty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// The comparisons are strict because right and top edges are exclusive: a rectangle ending at x 10
// and one starting at x 10 do not overlap.
bool overlaps(const RECTL& a, const RECTL& b) {
  return a.xLeft < b.xRight && b.xLeft < a.xRight && a.yBottom < b.yTop && b.yBottom < a.yTop;
}

// A negative `d` shrinks the rectangle; shrinking by half its width or more leaves one that
// empty() reports.
RECTL inflate(const RECTL& r, long d) {
  return {r.xLeft - d, r.yBottom - d, r.xRight + d, r.yTop + d};
}

// Empty rectangles are not left out: one at 0,0 stretches the result to the origin.
RECTL unite(const RECTL& a, const RECTL& b) {
  return {std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
          std::max(a.yTop, b.yTop)};
}

// Diagonal hatching over a rectangle: the in-use mark of a record.
void hatch(Painter& p, const RECTL& r, Color c) {
  p.pushClip(r);
  long h = r.yTop - r.yBottom;
  // The lines start one height to the left of the rectangle, as those are the ones that cross its
  // upper left half. A square of 32 gets 16 lines, from x -32 to 28 relative to its left edge, and
  // the clip cuts off what sticks out.
  for (long x = r.xLeft - h; x < r.xRight; x += 4) p.line(x, r.yBottom, x + h, r.yTop, c);
  p.popClip();
}

// A small triangle pointing in one of four directions inside a scroll bar's button.
void arrow(Painter& p, const RECTL& r, int dir) {
  cairo_t* cr = p.cairo();
  double cx = (r.xLeft + r.xRight) / 2.0;
  // Cairo counts y downwards from the top, so the centre is flipped here: a button from 0 to 16 in
  // a painter 100 high has its centre at 92. The points below are in Cairo's direction, where cy -
  // s / 2 is the upper side.
  double cy = p.height() - (r.yBottom + r.yTop) / 2.0;
  // Half the triangle's base: a button 16 wide gives 4, thus a triangle 8 by 4. The minimum of 2
  // keeps it visible in a narrow bar.
  double s = std::max<long>(2, (r.xRight - r.xLeft) / 4);
  cairo_save(cr);
  cairo_set_source_rgb(cr, theme::kText.r, theme::kText.g, theme::kText.b);
  switch (dir) {
    case 0:  // up
      cairo_move_to(cr, cx - s, cy + s / 2);
      cairo_line_to(cr, cx + s, cy + s / 2);
      cairo_line_to(cr, cx, cy - s / 2);
      break;
    case 1:  // down
      cairo_move_to(cr, cx - s, cy - s / 2);
      cairo_line_to(cr, cx + s, cy - s / 2);
      cairo_line_to(cr, cx, cy + s / 2);
      break;
    case 2:  // left
      cairo_move_to(cr, cx + s / 2, cy - s);
      cairo_line_to(cr, cx + s / 2, cy + s);
      cairo_line_to(cr, cx - s / 2, cy);
      break;
    default:  // right
      cairo_move_to(cr, cx - s / 2, cy - s);
      cairo_line_to(cr, cx - s / 2, cy + s);
      cairo_line_to(cr, cx + s / 2, cy);
      break;
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

// ---- Frames ------------------------------------------------------------------------

long titleBarCy() { return rowCy(theme::kTitleBar, Font::Bold, 7); }

// The values go in by position, and the three buttons are all bools, so a swapped pair would
// compile without complaint.
FrameShape frameShape(const FrameView& v) {
  return {v.cx, v.cy, v.sizeBorder, v.closeButton, v.minButton, v.maxButton};
}

RECTL frameClientRect(const FrameView& v) {
  if (!v.decorations) return {0, 0, v.cx, v.cy};
  return titleBarLayout(frameShape(v)).client;
}

// An estimate that does not ask titleBarLayout: if px(kTitleBar) is 20, it adds 100 pixels to the
// width of the text.
long titleBarWidth(std::string_view title) {
  return Painter::measure(title, Font::Bold).cx + 5 * px(theme::kTitleBar);
}

namespace {

// A title bar button: a raised face with its sign, in the title text's colour.
enum class Sign { Close, Minimize, Maximize, Restore };
void titleButton(Painter& p, const RECTL& r, Sign sign) {
  // The layout leaves the rectangle of a missing button empty, so paintFrame can call this for all
  // three without asking which exist.
  if (empty(r)) return;
  p.bevel(r, theme::kFace, false);
  // The sign keeps a quarter of the width free on each side: a button 20 wide has a margin of 5
  // and a sign of 10.
  const long w = r.xRight - r.xLeft, in = std::max(2L, w / 4);
  const RECTL g{r.xLeft + in, r.yBottom + in, r.xRight - in, r.yTop - in};
  const double thick = std::max(1.0, static_cast<double>(px(2)) * 0.75);
  switch (sign) {
    case Sign::Close:
      p.line(g.xLeft, g.yBottom, g.xRight - 1, g.yTop - 1, theme::kText, thick);
      p.line(g.xLeft, g.yTop - 1, g.xRight - 1, g.yBottom, theme::kText, thick);
      break;
    case Sign::Minimize:
      p.fillRect({g.xLeft, g.yBottom, g.xRight, g.yBottom + std::max(2L, px(2))}, theme::kText);
      break;
    case Sign::Maximize:
      p.frameRect(g, theme::kText);
      p.fillRect({g.xLeft, g.yTop - std::max(2L, px(2)), g.xRight, g.yTop}, theme::kText);
      break;
    case Sign::Restore: {
      // Two overlapping frames, each a third smaller than the sign: at a width of 12 they are 8
      // wide and 4 apart. The rear one, up and to the right, is drawn first.
      const long d = (g.xRight - g.xLeft) / 3;
      p.frameRect({g.xLeft + d, g.yBottom + d, g.xRight, g.yTop}, theme::kText);
      p.frameRect({g.xLeft, g.yBottom, g.xRight - d, g.yTop - d}, theme::kText);
      break;
    }
  }
}

}  // namespace

void paintFrame(Painter& p, const FrameView& v) {
  // Has to come before the first fill, or the frame would paint over what the client window draws
  // for itself.
  p.exclude(v.covered);
  p.fillRect({0, 0, v.cx, v.cy}, theme::kWindow);
  if (!v.decorations) return;
  const TitleBarLayout l = titleBarLayout(frameShape(v));
  p.bevel({0, 0, v.cx, v.cy}, theme::kFace, false);
  const RECTL& bar = l.bar;
  p.fillRect(bar, v.active ? theme::kTitleActive : theme::kTitleInactive);
  long x = bar.xLeft + 4;
  if (v.icon) {
    // Sized from the scaled theme height and not from the bar, which can be taller with a large
    // font; the icon is then centred in the bar's real height.
    long s = px(theme::kTitleBar) - 6;
    const long y = (bar.yBottom + bar.yTop - s) / 2;
    paintIcon(p, v.icon, {x, y, x + s, y + s});
    x += s + 4;
  }
  // In a bar too narrow for the title the right edge would fall left of `x`; the max makes the box
  // zero wide instead of reversed.
  p.textBox({x, bar.yBottom, std::max(x, l.title.xRight - 4), bar.yTop}, v.title, theme::kTitleText,
            Font::Bold, Align::Center, false, true);
  titleButton(p, l.close, Sign::Close);
  titleButton(p, l.maximize, v.maximized ? Sign::Restore : Sign::Maximize);
  titleButton(p, l.minimize, Sign::Minimize);
  // The bevel above spans the whole window, so the client area gets its own colour again at the
  // end.
  p.fillRect(l.client, theme::kWindow);
}

// ---- Container ---------------------------------------------------------------------

void paintContainer(Painter& p, const ContainerView& v) {
  p.fillRect({0, 0, v.cx, v.cy}, theme::kWindow);
  if (v.titleShown && !empty(v.titleRect)) {
    RECTL t = v.titleRect;
    // One line, shortened when the window is too narrow for it.
    p.textBox({t.xLeft + 4, t.yBottom, t.xRight - 4, t.yTop}, v.title, theme::kText, Font::Normal,
              Align::Center, false, true, true);
  }
  if (v.separatorShown && !empty(v.separatorRect)) {
    const RECTL& s = v.separatorRect;
    long y = (s.yBottom + s.yTop - 1) / 2;
    p.line(s.xLeft, y, s.xRight - 1, y, theme::kSeparator);
  }
  // A view without a grid rectangle shows its records over the whole window.
  RECTL area = empty(v.gridRect) ? RECTL{0, 0, v.cx, v.cy} : v.gridRect;
  p.pushClip(area);
  // Records wholly outside what this paint repaints are not drawn at all.
  const RECTL reach = p.clipBounds();
  for (const RecordView& r : v.records) {
    // The margin covers the frames drawn outside the icon and label, which reach out by at most 2.
    // Without it, a repaint touching only such a frame would skip the record and leave the frame
    // broken.
    RECTL whole = inflate(unite(r.iconRect, r.labelRect), 3);
    if (!overlaps(whole, reach)) continue;
    static constexpr Color kTint{theme::kSelection.r, theme::kSelection.g, theme::kSelection.b,
                                 0.45};
    paintIcon(p, r.icon, r.iconRect, r.source ? 0.55 : 1, r.selected ? &kTint : nullptr);
    if (r.inUse) hatch(p, r.iconRect, theme::kInUse);

    // Every label of a row is drawn in the same font on one line, at the top of its
    // place; one too wide for it is shortened at the end, and the whole label is in
    // its tooltip.
    long room = r.labelRect.xRight - r.labelRect.xLeft;
    TextSize ts = p.textSize(r.label);
    Color ink = r.selected ? theme::kSelectionText : theme::kText;
    const bool fits = ts.cx + 6 <= room;
    // The 6 are 3 pixels of margin on each side, which the lines() call below leaves free again.
    // With room for 50 and a text of 80, the label is measured anew as one line within 44.
    if (!fits) ts = p.linesSize(r.label, Font::Normal, room - 6, 1);
    long lw = std::min(room, ts.cx + 6);
    long lx = (r.labelRect.xLeft + r.labelRect.xRight - lw) / 2;
    // At least lineCy high, so that a label of low glyphs gets the same height as its neighbours
    // in the row.
    long lh = std::max(ts.cy + 2, r.lineCy);
    RECTL label{lx, r.labelRect.yTop - lh, lx + lw, r.labelRect.yTop};
    if (r.selected) p.fillRect(label, theme::kSelection);
    if (fits) {
      p.textBox(label, r.label, ink, Font::Normal, Align::Center, false, true);
    } else {
      // Centres the line in the label: with lh 20 and a text height of 16, it starts 2 below the
      // top.
      const long top = label.yTop - (lh - ts.cy) / 2;
      p.lines({lx + 3, top - ts.cy, lx + lw - 3, top}, r.label, ink, Font::Normal, 1);
    }
    if (r.cursored && v.focused) p.frameRect(inflate(label, 1), theme::kCursor, true);
    // Goes around the label as drawn, which can be narrower than labelRect.
    if (r.source) p.frameRect(inflate(unite(r.iconRect, label), 2), theme::kSource, true);
    if (r.dropTarget) p.frameRect(inflate(r.iconRect, 2), theme::kDropTarget);
  }
  if (v.bandShown && !empty(v.band)) {
    static constexpr Color kBandFill{theme::kSelection.r, theme::kSelection.g, theme::kSelection.b,
                                     0.18};
    p.fillRect(v.band, kBandFill);
    p.frameRect(v.band, theme::kSelection);
  }
  // The scroll bar, the tooltip and the typed text are not confined to the grid, so its clip must
  // be gone before they are drawn.
  p.popClip();
  if (v.scrollBarShown) paintScrollBar(p, v.scrollBar);
  // A small box of one line, on top of everything, kept inside the window; its
  // margins follow the desktop's scale as its text does.
  auto box = [&](std::string_view text, long x, long yTop) {
    const TextSize ts = p.textSize(text);
    const long w = ts.cx + px(8), h = ts.cy + px(4);
    // The inner max matters when the box is wider than the window: std::clamp is undefined if its
    // upper limit lies below the lower one. A box of 120 in a window of 100 starts at 0 and loses
    // its right end. The line below guards the height the same way.
    x = std::clamp(x, 0L, std::max(0L, v.cx - w));
    yTop = std::clamp(yTop, std::min(h, v.cy), v.cy);
    const RECTL r{x, yTop - h, x + w, yTop};
    p.fillRect(r, theme::kTooltip);
    p.frameRect(r, theme::kText);
    p.textBox(r, text, theme::kText, Font::Normal, Align::Center, false, true);
  };
  if (!v.tip.empty()) {
    const long centre = (v.tipAnchor.xLeft + v.tipAnchor.xRight) / 2;
    // Repeats the width that `box` works out, so that the tip is centred over its anchor; the two
    // must change together. Near a window edge the clamp in `box` moves it off centre.
    box(v.tip, centre - (p.textSize(v.tip).cx + px(8)) / 2, v.tipAnchor.yTop);
  }
  if (!v.typed.empty()) box(v.typed, area.xLeft + px(4), area.yTop - px(4));
  if (v.dropTarget) {
    p.frameRect(area, theme::kDropTarget);
    p.frameRect(inflate(area, -1), theme::kDropTarget);
  }
}

// ---- Scroll bars -------------------------------------------------------------------

void paintScrollBar(Painter& p, const ScrollBarView& v) {
  if (empty(v.bar)) return;
  p.fillRect(v.bar, {0.88, 0.88, 0.88});
  if (!empty(v.less)) {
    p.bevel(v.less, theme::kFace, false);
    // The numbers are the directions of arrow(): 0 up and 2 left here, 1 down and 3 right for the
    // other end.
    arrow(p, v.less, v.vertical ? 0 : 2);
  }
  if (!empty(v.more)) {
    p.bevel(v.more, theme::kFace, false);
    arrow(p, v.more, v.vertical ? 1 : 3);
  }
  if (!empty(v.thumb)) p.bevel(v.thumb, theme::kFace, false);
}

// ---- List box ----------------------------------------------------------------------

void paintListBox(Painter& p, const ListBoxView& v) {
  p.fillRect({0, 0, v.cx, v.cy}, theme::kWindow);
  p.frameRect({0, 0, v.cx, v.cy}, theme::kFaceShadow);
  // Keeps a view with an item height of zero from dividing by zero in the next line.
  long ih = std::max(1L, v.itemCy);
  // Rounded up so that a line only partly in view is drawn as well: an area of 100 with items of
  // 16 gives 115 / 16 = 7 rows, the last cut by the clip.
  long rows = (v.list.yTop - v.list.yBottom + ih - 1) / ih;
  p.pushClip(v.list);
  const RECTL reach = p.clipBounds();
  // A negative `top` starts at item 0, but places are still counted from `top`, so the first item
  // then sits lower in the area.
  for (long i = std::max(0L, v.top); i < v.count && i < v.top + rows; ++i) {
    long yTop = v.list.yTop - (i - v.top) * ih;
    RECTL line{v.list.xLeft, yTop - ih, v.list.xRight, yTop};
    // Tested before the callbacks, so a partial repaint asks only for the lines it touches.
    if (!overlaps(line, reach)) continue;
    // Both callbacks may be unset; calling an empty std::function would throw.
    bool sel = v.selected && v.selected(i);
    if (sel) p.fillRect(line, theme::kSelection);
    std::string_view text = v.text ? v.text(i) : std::string_view{};
    // Centres the text in its line. When the font is taller than the line, the max keeps the text
    // at the line's top instead of moving it above.
    long ty = yTop - std::max(0L, (ih - p.textSize("Xg", Font::Mono).cy) / 2);
    p.text(v.list.xLeft + v.textInset - v.xOffset, ty, text,
           sel ? theme::kSelectionText : theme::kText, Font::Mono);
    if (i == v.cursor && v.focused) p.frameRect(line, theme::kCursor, true);
  }
  p.popClip();
  if (v.vertShown) paintScrollBar(p, v.vert);
  if (v.horzShown) paintScrollBar(p, v.horz);
  // Neither bar covers the corner where the two meet, so it is filled here.
  if (v.vertShown && v.horzShown)
    p.fillRect({v.vert.bar.xLeft, v.horz.bar.yBottom, v.vert.bar.xRight, v.horz.bar.yTop},
               theme::kFace);
}

// ---- Buttons, static text, dialog faces ----------------------------------------------

void paintButton(Painter& p, const ButtonView& v) {
  RECTL r = v.rect;
  if (v.isDefault || v.focused) {
    p.frameRect(r, theme::kText);
    // The face moves inside the heavier frame, which the bevel would otherwise draw over.
    r = inflate(r, -1);
  }
  p.bevel(r, theme::kFace, v.pressed);
  // A pressed button's text moves one pixel right and one down; down means a smaller y here.
  RECTL t = v.pressed ? RECTL{r.xLeft + 1, r.yBottom - 1, r.xRight + 1, r.yTop - 1} : r;
  p.textBox(t, v.text, theme::kText, Font::Normal, Align::Center, false, true);
  if (v.focused) p.frameRect(inflate(r, -3), theme::kText, true);
}

void paintStaticText(Painter& p, const RECTL& r, std::span<const std::string> lines) {
  p.fillRect(r, theme::kFace);
  long top = r.yTop;
  for (const std::string& line : lines) {
    // An empty line is measured as a blank so that it still takes up a row. The result is the
    // height used, which covers several rows when the text wraps, and the next line starts below
    // it.
    long h = p.textBox({r.xLeft, r.yBottom, r.xRight, top}, line.empty() ? " " : line, theme::kText,
                       Font::Normal, Align::Left, true, false);
    top -= std::max(h, p.textSize("Xg").cy);
    if (top <= r.yBottom) break;
  }
}

void paintDialogFace(Painter& p, long cx, long cy) { p.fillRect({0, 0, cx, cy}, theme::kFace); }

}  // namespace pm::draw
