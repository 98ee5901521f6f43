// The tree's small pictures: expand buttons and triangles, the header's
// sort arrow and column drop marks, and the drop mark between rows.
//
// The renderer only decides which picture of the embedded artwork fits a
// state, a theme and the device pixels a rectangle covers; the canvas puts
// the picture on the screen (the core cannot decode PNG files, the widget's
// canvas can).  Artwork is picked for device pixels, not for the canvas's
// own coordinates: at a device pixel ratio of 1.5 a 13-pixel button covers
// 19.5 device pixels and shows the 19-pixel picture stretched over them,
// so the glyph stays sharp instead of being a scaled-up 13-pixel one.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_artwork.h"
#include "vellum/core/vellum_canvas.h"

namespace Vellum {

enum TVellumButtonStyle : uint8_t { bsRectangle, bsTriangle };

class TTreeRenderer {
 public:
  TVellumButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TVellumButtonStyle Value) { FButtonStyle = Value; }
  TThemeMode Theme() const { return FTheme; }
  void SetTheme(TThemeMode Value) { FTheme = Value; }
  double Scale() const { return FScale; }
  void SetScale(double Value) { FScale = Value > 0 ? Value : 1.0; }

  // The picture kind of an expand button in the current style.
  TIconType ButtonKind(bool Expanded, bool Hot) const;
  // The wanted pixel size of a button drawn over Width canvas pixels:
  // round(Width × scale), halves to even.
  int32_t ButtonPixels(int32_t Width) const;

  // Each answers whether a picture was drawn; without one nothing is.
  // The button is stretched over R, mirrored in a right-to-left row (a
  // collapsed triangle then points left).
  bool DrawButton(TVellumCanvas& Canvas, const TRect& R, bool Expanded, bool Hot, bool RightToLeft = false) const;
  // At its own pixel size, centred in R (mirrored in a right-to-left
  // header, so it leans the other way where it cannot be centred exactly).
  bool DrawSortGlyph(TVellumCanvas& Canvas, const TRect& R, bool Descending, bool RightToLeft = false) const;
  // At its own pixel size, 2 pixels inside R's left (Left) or right edge,
  // centred vertically; always the light artwork.
  bool DrawDropMark(TVellumCanvas& Canvas, const TRect& R, bool Left) const;
  // The filled arrow band above or below a row, in Color; pen and brush
  // are given back as they were.
  static void DrawNodeDropMark(TVellumCanvas& Canvas, const TRect& R, bool Above, TColor Color);

 private:
  TVellumButtonStyle FButtonStyle = bsRectangle;
  TThemeMode FTheme = tmLight;
  double FScale = 1.0;
};

// Whether the window colour is dark: its luminance
// (0.2126 R + 0.7152 G + 0.0722 B) / 255 below one half.
bool IsDarkColor(TColor Color);
// The same for the system window colour as the palette resolves it now.
bool IsDarkTheme();

}  // namespace Vellum
