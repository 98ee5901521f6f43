// A canvas over plain 32-bit pixel memory, with no window system behind it.
//
// It draws every shape itself, pixel by pixel, so the tree's painting can be
// checked exactly (which pixel of a dotted line is set, where a selection
// ends) in programs that link no Qt.  Text cannot be rendered without a font
// engine: it is measured with a fixed advance per code point and each draw
// is kept in a list (text, rectangle, formats, colour) for the caller to
// inspect; copying a pixel canvas onto another moves its recorded texts
// along, placed where the copy puts them.  The widget's canvas renders real text.
#pragma once

#include <string>
#include <vector>

#include "vellum/core/vellum_canvas.h"

namespace Vellum {

struct TVellumTextDraw {
  std::string Text;
  TRect Rect;
  uint32_t Flags = 0;
  TColor Color = 0;
};

class TVellumPixelCanvas : public TVellumCanvas {
 public:
  TVellumPixelCanvas() = default;
  TVellumPixelCanvas(int32_t Width, int32_t Height) { SetSize(Width, Height); }

  // Pixels become transparent black; the clip covers the whole canvas.
  void SetSize(int32_t Width, int32_t Height);
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }

  void ClipTo(const TRect& R) override;
  void ResetClip() override { FClip = {0, 0, FWidth, FHeight}; }
  TRect ClipRect() const override { return FClip; }

  void FillRect(const TRect& R) override;
  void Rectangle(const TRect& R) override;
  void RoundRect(const TRect& R, int32_t RadiusX, int32_t RadiusY) override;
  void Polygon(const TPoint* Points, size_t Count) override;
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void DottedHorzLine(int32_t X1, int32_t X2, int32_t Y, TColor Color) override;
  void DottedVertLine(int32_t X, int32_t Y1, int32_t Y2, TColor Color) override;
  void DrawFocusRect(const TRect& R) override;
  void DrawText(std::string_view Utf8, TRect& R, uint32_t Flags) override;
  TSize TextExtent(std::string_view Utf8) override;
  void CopyFrom(int32_t X, int32_t Y, TVellumCanvas& Source, const TRect& SourceRect) override;

  std::unique_ptr<TVellumCanvas> CreateBuffer(int32_t Width, int32_t Height) override {
    auto Buffer = std::make_unique<TVellumPixelCanvas>(Width, Height);
    Buffer->Advance = Advance;
    return Buffer;
  }
  uint32_t* Pixels() override { return FPixels.data(); }
  int32_t Stride() const override { return FWidth; }

  // Pixel access for checks; outside the canvas a pixel reads 0.
  uint32_t Pixel(int32_t X, int32_t Y) const;
  // The colour of a pixel (red in the low byte), alpha dropped.
  TColor PixelColor(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, uint32_t Value);

  // Width of one code point in TextExtent and DrawText.
  int32_t Advance = 7;
  const std::vector<TVellumTextDraw>& TextDraws() const { return FTextDraws; }
  void ClearTextDraws() { FTextDraws.clear(); }

 private:
  bool Inside(int32_t X, int32_t Y) const {
    return X >= FClip.Left && X < FClip.Right && Y >= FClip.Top && Y < FClip.Bottom;
  }
  void Plot(int32_t X, int32_t Y, uint32_t Value) {
    if (Inside(X, Y)) FPixels[size_t(Y) * size_t(FWidth) + size_t(X)] = Value;
  }
  bool DotAt(int32_t X, int32_t Y) const {
    return ((int64_t(X) - FBrushOrigin.X + int64_t(Y) - FBrushOrigin.Y) & 1) == 0;
  }
  void FillSpan(int32_t X1, int32_t X2, int32_t Y, uint32_t Value);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TRect FClip;
  std::vector<uint32_t> FPixels;
  std::vector<TVellumTextDraw> FTextDraws;
};

}  // namespace Vellum
