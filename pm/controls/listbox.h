// The list box control (WC_LISTBOX): a list of text items of one fixed height,
// with a vertical scroll bar at the right and, with LS_HORZSCROLL, a horizontal one
// at the bottom. Item 0 is at the top; `top` is the index of the first visible
// item, `xOffset` how many pixels the text is scrolled to the left.
//
// Item widths are estimated at kCharCx pixels per character (the width of the
// monospace font the items are drawn in), so that scrolling
// needs no fonts; painting may measure text exactly but keeps to these rectangles.
// Ctrl+C puts the selected items' text on the desktop's clipboard, a line each.
//
// A list holds any number of items. Messages name an item by a 16-bit index, so
// items from 32,768 on cannot be named by one: a message whose index is negative
// (and no LIT_ value it allows) answers its error. Such items are reached through
// the view (the scroll bars, the keys, the pointer), and results that are an index
// or a count are whole LONG values.
// Notifications (LN_SELECT, LN_ENTER) go to the owner as WM_CONTROL with mp1
// MPFROM2SHORT(window id, code) and mp2 the list box window.
#pragma once

#include <cstddef>
#include <string>

#include "pm/controls/list_items.h"
#include "pm/controls/scroll_bar.h"
#include "pm/pm.h"

namespace pm::core {
struct Window;
}

namespace pm::controls {

class ListBox {
 public:
  static constexpr LONG kItemCy = 16;
  static constexpr LONG kCharCx = 7;
  static constexpr LONG kTextInset = 2;
  static constexpr LONG kWheelLines = 3;
  static constexpr LONG kHorzStep = 4 * kCharCx;

  // An item's height and a character's width in pixels, at the desktop's resolution
  // and for its UI font (in the monospace family).
  static LONG itemCy();
  static LONG charCx();

  // Everything painting needs.
  struct View {
    ListItems items;
    LONG top = 0;
    LONG xOffset = 0;
    LONG cursor = -1;  // the item with the keyboard cursor, -1 for none
    bool focused = false;
    bool horzScroll = false;
    RECTL list{};  // the item area, window coordinates
    ScrollBar vert;
    ScrollBar horz;  // only with horzScroll
  };

  ListBox(HWND hwnd, ULONG style);

  MRESULT message(ULONG msg, MPARAM mp1, MPARAM mp2);
  const View& view();
  const ListItems& items() const { return view_.items; }
  // Window rectangle of item `index` (it may lie outside the visible area).
  RECTL itemRect(LONG index);
  // The item under a window point, or -1.
  LONG itemAt(POINTL pt);
  // LM_INSERTITEM.
  MRESULT insertItem(SHORT where, PCSZ text);

 private:
  MRESULT insertAnywhere(SHORT where, PCSZ text);
  MRESULT selectItem(LONG index, bool on);
  void layout();
  LONG count() const { return static_cast<LONG>(view_.items.size()); }
  LONG visibleLines() const;
  LONG maxTop() const;
  LONG maxXOffset() const;
  bool setTop(LONG top);
  bool setXOffset(LONG x);
  void moveTo(LONG index);
  void reveal(LONG index);
  MRESULT scroll(bool vertical, USHORT cmd, SHORT pos);
  MRESULT button1Down(POINTL pt);
  MRESULT mouseMove(POINTL pt, MPARAM mp1, MPARAM mp2);
  MRESULT button1Up();
  MRESULT character(MPARAM mp1, MPARAM mp2);
  void copySelection();
  void notify(USHORT code);
  void invalidate();
  MRESULT fail(ULONG error, MRESULT result);

  HWND hwnd_;
  // The list box's window, which lives until WM_DESTROY has come.
  core::Window* window_;
  ULONG style_;
  View view_;
  size_t widest_ = 0;  // characters of the longest item
  bool destroyed_ = false;
  // Button 1 holds a scroll bar's thumb: which one, and the pointer's distance
  // from the thumb's leading edge.
  enum class Thumb { None, Vertical, Horizontal } thumb_ = Thumb::None;
  LONG thumbGrab_ = 0;
};

ListBox* listBoxOf(HWND hwnd);
// The text of item `index` of the list box `hwnd`; false when there is none.
bool listItemText(HWND hwnd, size_t index, std::string& text);

MRESULT listBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm::controls
