// The look of the platform's windows: colours, fonts and the few fixed sizes that
// painting and hit-testing must agree on. One place, so that a control's paint code
// and its layout code read the same numbers.
#pragma once

#include "pm/draw/painter.h"

namespace pm::draw::theme {

inline constexpr Color kWindow{1, 1, 1};               // client backgrounds
inline constexpr Color kFace{0.80, 0.80, 0.80};        // dialog faces, buttons, scroll bars
inline constexpr Color kFaceLight{0.96, 0.96, 0.96};   // lit edge of a raised face
inline constexpr Color kFaceShadow{0.50, 0.50, 0.50};  // shaded edge of a raised face
inline constexpr Color kText{0, 0, 0};
inline constexpr Color kGrayText{0.45, 0.45, 0.45};
inline constexpr Color kSelection{0.12, 0.33, 0.70};  // selected label background
inline constexpr Color kSelectionText{1, 1, 1};
inline constexpr Color kCursor{0, 0, 0};                // dotted cursor frame
inline constexpr Color kSource{0.80, 0.40, 0.00};       // dashed frame of a record being dragged
inline constexpr Color kInUse{0.55, 0.55, 0.55};        // hatching over a record that is open
inline constexpr Color kDropTarget{0.10, 0.55, 0.20};   // frame of a window accepting a drop
inline constexpr Color kTitleActive{0.16, 0.28, 0.55};  // frame title bar, active
inline constexpr Color kTitleInactive{0.62, 0.62, 0.62};
inline constexpr Color kTitleText{1, 1, 1};
inline constexpr Color kSeparator{0.35, 0.35, 0.35};
inline constexpr Color kTooltip{1.00, 1.00, 0.88};  // tooltips and the type-ahead box

inline constexpr long kScrollBar = 14;  // width of a vertical, height of a horizontal bar
inline constexpr long kTitleBar = 22;   // frame title bar drawn by the platform itself
inline constexpr long kBorder = 4;      // frame sizing border drawn by the platform itself
inline constexpr long kButtonCx = 80;   // push buttons of a message box
inline constexpr long kButtonCy = 26;

}  // namespace pm::draw::theme
