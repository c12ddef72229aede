// Painting of the platform's windows: frames, the container in icon view, the list
// box with its scroll bars, push buttons and the message box.
//
// Each function paints from a plain view of what the control shows, in the window's
// own coordinates (origin at the lower left); it keeps no state and knows nothing of
// window handles or messages. The control that owns the state fills the view in its
// WM_PAINT handling, with the same geometry it hit-tests with. Only what lies inside
// the painter's window is drawn; the list box asks for the items it shows, never for
// the others.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "pm/draw/painter.h"

namespace pm::draw {

// ---- Frames ------------------------------------------------------------------------

struct FrameView {
  long cx = 0, cy = 0;
  std::string_view title;
  bool active = false;
  // When no window manager decorates the window, the platform draws a border and a
  // title bar itself (the headless screen, a bare X server).
  bool decorations = false;
  bool sizeBorder = false;
  HPOINTER icon = 0;
};

// The rectangle left for the frame's client once `v`'s own decorations are drawn.
RECTL frameClientRect(const FrameView& v);
void paintFrame(Painter& p, const FrameView& v);

// ---- Container in icon view ------------------------------------------------------

struct RecordView {
  std::string_view label;
  HPOINTER icon = 0;
  RECTL iconRect{};   // where the image goes
  RECTL labelRect{};  // where the label goes (text centred in it)
  bool selected = false;
  bool cursored = false;
  bool source = false;      // being dragged (CRA_SOURCE)
  bool inUse = false;       // open elsewhere (CRA_INUSE)
  bool dropTarget = false;  // the record a drag is over (CRA_TARGET)
};

struct ContainerView {
  long cx = 0, cy = 0;
  bool titleShown = false;
  bool titleSeparator = false;
  std::string_view title;
  RECTL titleRect{};  // the title's band, the separator along its bottom edge
  std::span<const RecordView> records;
  bool focused = false;     // the cursor frame shows only with the focus
  bool dropTarget = false;  // a drag over the window's empty space may drop here
};

void paintContainer(Painter& p, const ContainerView& v);

// ---- Scroll bars -------------------------------------------------------------------

struct ScrollBarView {
  RECTL rect{};
  bool vertical = true;
  long total = 0;    // units of the whole content
  long visible = 0;  // units shown at once
  long pos = 0;      // first unit shown
};

// The arrow buttons are squares at each end; the thumb lies between them.
RECTL scrollThumb(const ScrollBarView& v);
void paintScrollBar(Painter& p, const ScrollBarView& v);

// ---- List box ----------------------------------------------------------------------

struct ListBoxLayout {
  RECTL items{};  // the area the item lines are drawn in
  RECTL vbar{};   // empty when there is no vertical bar
  RECTL hbar{};   // empty when there is no horizontal bar
};

ListBoxLayout listBoxLayout(long cx, long cy, bool vbar, bool hbar);
long listBoxItemHeight();

struct ListBoxView {
  long cx = 0, cy = 0;
  long count = 0;
  std::function<std::string_view(long)> item;  // called for the visible items only
  long top = 0;                                // index of the first visible item
  long xScroll = 0;                            // pixels scrolled to the left
  long contentCx = 0;                          // width of the widest item, for the horizontal bar
  long selected = -1;
  long cursor = -1;
  bool focused = false;
  bool vbar = true;
  bool hbar = false;
};

void paintListBox(Painter& p, const ListBoxView& v);

// ---- Push buttons and message boxes ----------------------------------------------

struct ButtonView {
  RECTL rect{};
  std::string_view text;
  bool pressed = false;
  bool focused = false;  // the default button of a dialog shows a heavier frame
};

void paintButton(Painter& p, const ButtonView& v);

struct MessageBoxView {
  long cx = 0, cy = 0;
  std::string_view text;
  RECTL textRect{};
  ButtonView ok;
};

// The size a message box needs for `text` (at most maxCx wide) and the places of its
// text and OK button in it.
MessageBoxView messageBoxLayout(std::string_view text, long maxCx);
void paintMessageBox(Painter& p, const MessageBoxView& v);

}  // namespace pm::draw
