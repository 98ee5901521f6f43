// Showing a picture of device pixels on a window at the window's scale.
#pragma once

#include <QPointF>

#include "platform/graphics/bitmap32.h"

class QPainter;

namespace Meterix::Platform {

// Shows Bitmap on P with its top-left corner at the logical point At,
// Ratio of its pixels to one logical pixel of P's device.  The ratio goes
// with the copy onto the device only, never onto the picture: a picture
// kept from paint to paint is addressed in its own pixels by the span
// fills and by every painter opened on it, and a painter that found it
// scaled would draw each text at twice its size and place from the second
// paint on.
void DrawOnDevice(QPainter& P, const TBitmap32& Bitmap, const QPointF& At, double Ratio);

}  // namespace Meterix::Platform
