// Text that reads on its ground.  Contrast is the ratio of the two colours'
// relative luminances (1 for the same colour, 21 for black on white); 4.5:1
// is the least ordinary text needs.  A colour the user chose for a series
// keeps its hue where it is written as text: it is only darkened on a light
// ground, or lightened on a dark one, as far as it takes to read.
#pragma once

#include "platform/os/system_color.h"

namespace Meterix::Platform {

inline constexpr double ReadableContrastRatio = 4.5;

double ContrastRatio(const TRGB& A, const TRGB& B);

// Color when it reads on Ground; else Color mixed with black (a ground
// lighter than mid grey) or white (a darker one) in the least part that
// reaches the ratio.  Mixing with black or white keeps the hue.
TRGB ReadableShade(const TRGB& Color, const TRGB& Ground);
// The same for colour values; system colours are resolved first.
TColor ReadableShade(TColor Color, TColor Ground);

}  // namespace Meterix::Platform
