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
#include <string>
#include <string_view>

#include "pm/draw/icon.h"
#include "pm/draw/painter.h"
#include "pm/draw/title_bar.h"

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
  // The buttons of its title bar (title_bar.h has where they are).
  bool closeButton = false;
  bool minButton = false;
  bool maxButton = false;
  bool maximized = false;  // the maximize button shows "restore"
  IconPixels icon;
  // The part its client window covers and paints itself; empty when none.
  RECTL covered{};
};

// The rectangle left for the frame's client once `v`'s own decorations are drawn.
// The height of the title bar the platform draws itself: px(kTitleBar), or more
// for a large UI font.
long titleBarCy();
RECTL frameClientRect(const FrameView& v);
// The geometry of the frame's own decorations (title_bar.h).
FrameShape frameShape(const FrameView& v);
// How wide a title bar must be to show `title` whole beside an icon and three
// buttons, in the platform's title font (a window manager's is of about that size).
long titleBarWidth(std::string_view title);
void paintFrame(Painter& p, const FrameView& v);

// ---- Scroll bars -------------------------------------------------------------------

// A scroll bar as its control laid it out: the bar, the arrow buttons at its ends
// (top or left: `less`) and the thumb.
struct ScrollBarView {
  RECTL bar{};
  RECTL less{};
  RECTL more{};
  RECTL thumb{};
  bool vertical = true;
};

void paintScrollBar(Painter& p, const ScrollBarView& v);

// ---- Container in icon view ------------------------------------------------------

struct RecordView {
  std::string_view label;
  IconPixels icon;
  RECTL iconRect{};   // where the image goes
  RECTL labelRect{};  // where the label goes (text centred in it)
  long lineCy = 0;    // the height of one line of it
  bool selected = false;
  bool cursored = false;
  bool source = false;      // being dragged (CRA_SOURCE)
  bool inUse = false;       // open elsewhere (CRA_INUSE)
  bool dropTarget = false;  // the record a drag is over (CRA_TARGET)
};

struct ContainerView {
  long cx = 0, cy = 0;
  bool titleShown = false;
  std::string_view title;
  RECTL titleRect{};
  bool separatorShown = false;
  RECTL separatorRect{};
  RECTL gridRect{};  // where records are shown (they are clipped to it)
  std::span<const RecordView> records;
  bool scrollBarShown = false;
  ScrollBarView scrollBar;
  bool focused = false;     // the cursor frame shows only with the focus
  bool dropTarget = false;  // a drag over the window may drop here
  bool bandShown = false;   // a rubber band is being dragged
  RECTL band{};
  // A record's whole label in a tooltip over its place (empty: none), and what
  // type-ahead was given so far (empty: nothing shown).
  std::string_view tip;
  RECTL tipAnchor{};
  std::string_view typed;
};

void paintContainer(Painter& p, const ContainerView& v);

// ---- List box ----------------------------------------------------------------------
// Items are drawn in the monospace font, so that lines whose columns are aligned
// with blanks or tabs stay aligned.

struct ListBoxView {
  long cx = 0, cy = 0;
  RECTL list{};  // the item area
  long itemCy = 16;
  long textInset = 2;
  long count = 0;
  // Called for the visible items only.
  std::function<std::string_view(long)> text;
  std::function<bool(long)> selected;
  long top = 0;      // index of the first visible item
  long xOffset = 0;  // pixels the text is scrolled to the left
  long cursor = -1;
  bool focused = false;
  bool vertShown = true;
  ScrollBarView vert;
  bool horzShown = false;
  ScrollBarView horz;
};

void paintListBox(Painter& p, const ListBoxView& v);

// ---- Push buttons, static text, dialog faces ---------------------------------------

struct ButtonView {
  RECTL rect{};
  std::string_view text;
  bool pressed = false;
  bool isDefault = false;  // the default button of a dialog has a heavier frame
  bool focused = false;
};

void paintButton(Painter& p, const ButtonView& v);

// Lines of text from the top of `r`, each wrapped within its width, on the dialog
// face colour.
void paintStaticText(Painter& p, const RECTL& r, std::span<const std::string> lines);

// The face of a dialog's client (message boxes).
void paintDialogFace(Painter& p, long cx, long cy);

}  // namespace pm::draw
