// The stars of a Rating cell, drawn from the list's after-cell-paint
// event: the cell less 3 pixels on every side, Rating stars from the left,
// each in a slot of the smaller of a fifth of the width and the height
// plus 3 pixels.  Rendered at the canvas's device pixels, so they stay
// sharp at any scale.
#pragma once

#include <QImage>

#include "vellum/core/vellum_canvas.h"
#include "vellum/core/vellum_geometry.h"

namespace Meterix {

// The picture of Rating stars for a Width x Height device-pixel area
// (the scale gives the 3 pixels' size).  Square: each star in a square
// slot; else as high as the area.
QImage RatingStarsImage(int Width, int Height, int Rating, double Scale, bool Square);
void PaintRatingStars(Vellum::TVellumCanvas& Canvas, const Vellum::TRect& CellRect, int Rating, bool Square);

}  // namespace Meterix
