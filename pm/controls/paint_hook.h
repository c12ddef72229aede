// Where painting of the standard controls plugs in.
//
// The controls keep what they show in plain structures (Container::view and
// shownRecords, ListBox::view, pushButtonView, staticTextLines) and draw nothing
// themselves: on WM_PAINT each control calls the painter that the drawing code
// installed, which paints the window (WinBeginPaint ... WinEndPaint) from that
// state. Without a painter WM_PAINT goes to the default window procedure.
#pragma once

#include "pm/pm.h"

namespace pm::controls {

enum class ControlKind { Container, ListBox, PushButton, StaticText, MessageBoxClient };

using Painter = void (*)(HWND hwnd, ControlKind kind);

void setPainter(Painter painter);
// Handles WM_PAINT for a control of `kind`.
MRESULT paint(HWND hwnd, ControlKind kind, MPARAM mp1, MPARAM mp2);

}  // namespace pm::controls
