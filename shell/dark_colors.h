// The dark colour table: one colour for each of the 32 system colour roles
// of the palette the program was designed on, and the two ways the dark
// look derives shades from one base colour.  Dark mode builds its palette
// from the table, answers system colours from it, and its style draws with
// it, so all three agree to the last bit.
#pragma once

#include <QColor>

#include "platform/os/system_color.h"

namespace Meterix {

constexpr int DarkColorCount = 32;

// Entry Index of the table; 27 and 28 (the caption gradients) have no dark
// value and answer the light desktop's own colour, which Enable records
// before it changes the palette.
QColor DarkColor(int Index);

// The system-colour resolver while dark mode is on: dark(n) for n up to
// 31, 0 (black) beyond.
Platform::TColor DarkSystemColor(Platform::TColor Color);

// Base colour F with its HSV value multiplied (Bright) or divided (Dim) by
// Percent / 100; hue and saturation stay, no channel passes 255.
QColor Bright(const QColor& Base, int Percent);
QColor Dim(const QColor& Base, int Percent);

// Records the two caption-gradient colours of the light palette (27, 28).
void RecordLightCaptionGradients(QColor Active, QColor Inactive);

}  // namespace Meterix
