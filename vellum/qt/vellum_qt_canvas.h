// The tree's canvas on Qt: a premultiplied ARGB32 picture (TBitmap32) at a
// device pixel ratio, drawn with a QPainter.  The paint logic works in the
// canvas's own (device-independent) pixels; the picture has Scale times as
// many, so text and artwork are sharp at fractional and double ratios.
//
// The painter stays open between calls (setting one up per rectangle would
// cost more than the rectangle) and is closed before the pixel memory is
// handed out, so direct pixel work never races the paint engine.  Owner-draw
// handlers may use Painter() directly.
#pragma once

#include <QPainter>
#include <memory>

#include "platform/graphics/bitmap32.h"
#include "vellum/core/vellum_canvas.h"

namespace Vellum {

class TVellumQtCanvas : public TVellumCanvas {
 public:
  TVellumQtCanvas(int32_t Width, int32_t Height, double Scale = 1.0);
  ~TVellumQtCanvas() override;

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  double PixelScale() const override { return FScale; }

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
  // From the program's shared glyph cache, always on whole device pixels; a
  // stretch by less than a device pixel is drawn unstretched, centred.
  bool DrawGlyph(TIconType Kind, TThemeMode Theme, int32_t Size, const TRect& R, TVellumGlyphPlacement Placement,
                 bool Mirror = false) override;
  void CopyFrom(int32_t X, int32_t Y, TVellumCanvas& Source, const TRect& SourceRect) override;
  std::unique_ptr<TVellumCanvas> CreateBuffer(int32_t Width, int32_t Height) override;

  uint32_t* Pixels() override;
  int32_t Stride() const override;

  // The open painter, clipped to the current clip rectangle.
  QPainter& Painter();
  // The picture (closing the painter first).
  const QImage& Image();

 private:
  void Dot(int32_t X, int32_t Y, const QColor& Color);

  int32_t FWidth, FHeight;
  double FScale;
  TRect FClip;
  Meterix::Platform::TBitmap32 FBitmap;
  QPainter FPainter;
};

QColor ToQColor(TColor Color);
// The Qt font of a tree font: its height in pixels (12 when it has none).
QFont ToQFont(const TVellumFont& Font);

}  // namespace Vellum
