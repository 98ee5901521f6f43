// Ink that reads on a ground: the contrast of two colours by their relative
// luminance (1 for the same colour, 21 for black on white) and the choice
// of a text colour that reaches 4.5:1, the least text needs.  The shell
// asks for the palette's own text colour and takes black or white only when
// the palette's pair falls short (one of the two always reaches 4.5:1).
#pragma once

#include <QColor>

#include "platform/os/readable_color.h"

namespace Meterix {

inline constexpr double ReadableContrast = Platform::ReadableContrastRatio;

double ContrastRatio(const QColor& A, const QColor& B);

// Preferred when it reads on Ground, else black or white, whichever reads
// better.
QColor ReadableInk(const QColor& Preferred, const QColor& Ground);

// A disabled control's ink: Ink moved toward Ground as far as it still
// reads with half a point to spare, at most half way, so that it looks off
// and stays legible.
QColor DisabledInk(const QColor& Ink, const QColor& Ground);

}  // namespace Meterix
