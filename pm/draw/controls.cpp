// Paint code of frames, containers, list boxes, scroll bars, buttons and message
// boxes. Every function draws only from its view; where a control must hit-test what
// is drawn (scroll bars, list box lines, the message box's button), the geometry
// comes from a layout function here that both sides call.
#include "pm/draw/controls.h"

#include <algorithm>

#include "pm/draw/icon.h"
#include "pm/draw/theme.h"

namespace pm::draw {
namespace {

bool empty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

bool intersects(const RECTL& a, long cx, long cy) {
  return a.xRight > 0 && a.yTop > 0 && a.xLeft < cx && a.yBottom < cy;
}

RECTL inflate(const RECTL& r, long d) {
  return {r.xLeft - d, r.yBottom - d, r.xRight + d, r.yTop + d};
}

RECTL unite(const RECTL& a, const RECTL& b) {
  return {std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
          std::max(a.yTop, b.yTop)};
}

// Diagonal hatching over a rectangle: the in-use mark of a record.
void hatch(Painter& p, const RECTL& r, Color c) {
  p.pushClip(r);
  long h = r.yTop - r.yBottom;
  for (long x = r.xLeft - h; x < r.xRight; x += 4) p.line(x, r.yBottom, x + h, r.yTop, c);
  p.popClip();
}

// A small triangle pointing in one of four directions inside a scroll bar's button.
void arrow(Painter& p, const RECTL& r, int dir) {
  cairo_t* cr = p.cairo();
  double cx = (r.xLeft + r.xRight) / 2.0;
  double cy = p.height() - (r.yBottom + r.yTop) / 2.0;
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

RECTL frameClientRect(const FrameView& v) {
  RECTL r{0, 0, v.cx, v.cy};
  if (!v.decorations) return r;
  long b = v.sizeBorder ? theme::kBorder : 1;
  r = {b, b, v.cx - b, v.cy - b - theme::kTitleBar};
  return r;
}

void paintFrame(Painter& p, const FrameView& v) {
  p.fillRect({0, 0, v.cx, v.cy}, theme::kWindow);
  if (!v.decorations) return;
  RECTL client = frameClientRect(v);
  p.bevel({0, 0, v.cx, v.cy}, theme::kFace, false);
  RECTL bar{client.xLeft, client.yTop, client.xRight, client.yTop + theme::kTitleBar};
  p.fillRect(bar, v.active ? theme::kTitleActive : theme::kTitleInactive);
  long x = bar.xLeft + 4;
  if (v.icon) {
    long s = theme::kTitleBar - 6;
    paintIcon(p, v.icon, {x, bar.yBottom + 3, x + s, bar.yBottom + 3 + s});
    x += s + 4;
  }
  p.textBox({x, bar.yBottom, bar.xRight - 4, bar.yTop}, v.title, theme::kTitleText, Font::Bold,
            Align::Center, false, true);
  p.fillRect(client, theme::kWindow);
}

// ---- Container ---------------------------------------------------------------------

void paintContainer(Painter& p, const ContainerView& v) {
  p.fillRect({0, 0, v.cx, v.cy}, theme::kWindow);
  if (v.titleShown && !empty(v.titleRect)) {
    RECTL t = v.titleRect;
    p.textBox({t.xLeft + 4, t.yBottom, t.xRight - 4, t.yTop}, v.title, theme::kText, Font::Normal,
              Align::Center, true, true);
    if (v.titleSeparator) p.line(t.xLeft, t.yBottom, t.xRight - 1, t.yBottom, theme::kSeparator);
  }
  RECTL area{0, 0, v.cx, v.titleShown ? v.titleRect.yBottom : v.cy};
  p.pushClip(area);
  for (const RecordView& r : v.records) {
    RECTL whole = unite(r.iconRect, r.labelRect);
    if (!intersects(inflate(whole, 3), v.cx, v.cy)) continue;
    double alpha = r.source ? 0.55 : 1;
    paintIcon(p, r.icon, r.iconRect, alpha);
    if (r.selected)
      p.fillRect(r.iconRect, {theme::kSelection.r, theme::kSelection.g, theme::kSelection.b, 0.30});
    if (r.inUse) hatch(p, r.iconRect, theme::kInUse);

    TextSize ts = p.textSize(r.label);
    long lw = std::min(ts.cx + 6, r.labelRect.xRight - r.labelRect.xLeft);
    long lx = (r.labelRect.xLeft + r.labelRect.xRight - lw) / 2;
    RECTL label{lx, r.labelRect.yTop - ts.cy - 2, lx + lw, r.labelRect.yTop};
    if (r.selected) p.fillRect(label, theme::kSelection);
    p.textBox(label, r.label, r.selected ? theme::kSelectionText : theme::kText, Font::Normal,
              Align::Center, false, true);
    if (r.cursored && v.focused) p.frameRect(inflate(label, 1), theme::kCursor, true);
    if (r.source) p.frameRect(inflate(unite(r.iconRect, label), 2), theme::kSource, true);
    if (r.dropTarget) p.frameRect(inflate(r.iconRect, 2), theme::kDropTarget);
  }
  p.popClip();
  if (v.dropTarget) {
    p.frameRect(area, theme::kDropTarget);
    p.frameRect(inflate(area, -1), theme::kDropTarget);
  }
}

// ---- Scroll bars -------------------------------------------------------------------

RECTL scrollThumb(const ScrollBarView& v) {
  const RECTL& r = v.rect;
  long len = v.vertical ? r.yTop - r.yBottom : r.xRight - r.xLeft;
  long button = v.vertical ? r.xRight - r.xLeft : r.yTop - r.yBottom;
  long track = len - 2 * button;
  if (track <= 0) return {};
  long thumb = track;
  long offset = 0;
  if (v.total > v.visible && v.total > 0) {
    thumb = std::max<long>(8, track * v.visible / v.total);
    thumb = std::min(thumb, track);
    long range = v.total - v.visible;
    offset = (track - thumb) * std::clamp(v.pos, 0L, range) / range;
  }
  if (v.vertical)
    return {r.xLeft, r.yTop - button - offset - thumb, r.xRight, r.yTop - button - offset};
  return {r.xLeft + button + offset, r.yBottom, r.xLeft + button + offset + thumb, r.yTop};
}

void paintScrollBar(Painter& p, const ScrollBarView& v) {
  const RECTL& r = v.rect;
  if (empty(r)) return;
  p.fillRect(r, {0.88, 0.88, 0.88});
  if (v.vertical) {
    long b = r.xRight - r.xLeft;
    RECTL up{r.xLeft, r.yTop - b, r.xRight, r.yTop};
    RECTL down{r.xLeft, r.yBottom, r.xRight, r.yBottom + b};
    p.bevel(up, theme::kFace, false);
    p.bevel(down, theme::kFace, false);
    arrow(p, up, 0);
    arrow(p, down, 1);
  } else {
    long b = r.yTop - r.yBottom;
    RECTL left{r.xLeft, r.yBottom, r.xLeft + b, r.yTop};
    RECTL right{r.xRight - b, r.yBottom, r.xRight, r.yTop};
    p.bevel(left, theme::kFace, false);
    p.bevel(right, theme::kFace, false);
    arrow(p, left, 2);
    arrow(p, right, 3);
  }
  RECTL t = scrollThumb(v);
  if (!empty(t)) p.bevel(t, theme::kFace, false);
}

// ---- List box ----------------------------------------------------------------------

long listBoxItemHeight() {
  static long h = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    long result;
    {
      Painter p(cr, 1, 1);
      result = p.textSize("Xg").cy + 2;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return result;
  }();
  return h;
}

ListBoxLayout listBoxLayout(long cx, long cy, bool vbar, bool hbar) {
  ListBoxLayout l;
  long right = vbar ? cx - theme::kScrollBar : cx;
  long bottom = hbar ? theme::kScrollBar : 0;
  l.items = {1, bottom + 1, std::max(1L, right - 1), std::max(bottom + 1, cy - 1)};
  if (vbar) l.vbar = {right, bottom, cx, cy};
  if (hbar) l.hbar = {0, 0, right, theme::kScrollBar};
  return l;
}

void paintListBox(Painter& p, const ListBoxView& v) {
  ListBoxLayout l = listBoxLayout(v.cx, v.cy, v.vbar, v.hbar);
  p.fillRect({0, 0, v.cx, v.cy}, theme::kWindow);
  p.frameRect({0, 0, v.cx, v.cy}, theme::kFaceShadow);
  long ih = listBoxItemHeight();
  long rows = std::max(1L, (l.items.yTop - l.items.yBottom) / ih);
  p.pushClip(l.items);
  for (long i = std::max(0L, v.top); i < v.count && i < v.top + rows + 1; ++i) {
    long yTop = l.items.yTop - (i - v.top) * ih;
    RECTL line{l.items.xLeft, yTop - ih, l.items.xRight, yTop};
    bool sel = i == v.selected;
    if (sel) p.fillRect(line, theme::kSelection);
    std::string_view text = v.item ? v.item(i) : std::string_view{};
    p.text(l.items.xLeft + 2 - v.xScroll, yTop - 1, text,
           sel ? theme::kSelectionText : theme::kText);
    if (i == v.cursor && v.focused) p.frameRect(line, theme::kCursor, true);
  }
  p.popClip();
  if (v.vbar) paintScrollBar(p, {l.vbar, true, v.count, rows, v.top});
  if (v.hbar) {
    long width = l.items.xRight - l.items.xLeft;
    paintScrollBar(p, {l.hbar, false, std::max(v.contentCx, width), width, v.xScroll});
  }
  if (v.vbar && v.hbar) p.fillRect({l.vbar.xLeft, 0, v.cx, theme::kScrollBar}, theme::kFace);
}

// ---- Buttons and message boxes ---------------------------------------------------

void paintButton(Painter& p, const ButtonView& v) {
  RECTL r = v.rect;
  if (v.focused) {
    p.frameRect(r, theme::kText);
    r = inflate(r, -1);
  }
  p.bevel(r, theme::kFace, v.pressed);
  RECTL t = v.pressed ? RECTL{r.xLeft + 1, r.yBottom - 1, r.xRight + 1, r.yTop - 1} : r;
  p.textBox(t, v.text, theme::kText, Font::Normal, Align::Center, false, true);
}

MessageBoxView messageBoxLayout(std::string_view text, long maxCx) {
  constexpr long kMargin = 16;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  long textCx = 0, textCy = 0;
  {
    Painter p(cr, 1, 1);
    long widest = 0, lines = 0, lineCy = p.textSize("Xg").cy;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
      widest = std::max(widest, p.textSize(line).cx);
      ++lines;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    long limit = std::max(100L, maxCx - 2 * kMargin);
    textCx = std::min(widest, limit);
    // Wrapped lines: a rough count from the widest line; the painter wraps exactly.
    long extra = widest > limit ? (widest + limit - 1) / limit - 1 : 0;
    textCy = (lines + extra) * lineCy;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);

  MessageBoxView v;
  v.text = text;
  v.cx = std::max(textCx + 2 * kMargin, theme::kButtonCx + 2 * kMargin);
  v.cy = kMargin + textCy + kMargin + theme::kButtonCy + kMargin;
  long buttonsTop = kMargin + theme::kButtonCy;
  v.textRect = {kMargin, buttonsTop + kMargin, v.cx - kMargin, v.cy - kMargin};
  long bx = (v.cx - theme::kButtonCx) / 2;
  v.ok = {{bx, kMargin, bx + theme::kButtonCx, buttonsTop}, "OK", false, true};
  return v;
}

void paintMessageBox(Painter& p, const MessageBoxView& v) {
  p.fillRect({0, 0, v.cx, v.cy}, theme::kFace);
  p.textBox(v.textRect, v.text, theme::kText, Font::Normal, Align::Left, true, false);
  paintButton(p, v.ok);
}

}  // namespace pm::draw
