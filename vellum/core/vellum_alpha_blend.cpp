// The two blends of vellum_alpha_blend.h on 0xAARRGGBB words.
#include "vellum/core/vellum_alpha_blend.h"

#include <algorithm>
#include <cmath>

namespace Vellum {

namespace {

uint32_t BlendLine(uint32_t D, uint32_t S, int32_t Alpha, int32_t Bias) {
  uint32_t Out = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const int32_t DC = int32_t((D >> Shift) & 0xFF), SC = int32_t((S >> Shift) & 0xFF);
    // Arithmetic shift: a negative difference rounds towards minus infinity.
    const int32_t V = std::clamp(DC + (((SC - DC) * Alpha) >> 8) + Bias, 0, 255);
    Out |= uint32_t(V) << Shift;
  }
  return Out;
}

}  // namespace

void AlphaBlend(TVellumCanvas* Source, TVellumCanvas* Destination, const TRect& Rect, TPoint Target, int32_t Mode,
                int32_t ConstantAlpha, int32_t Bias) {
  if (!Destination || !Destination->Pixels() || Rect.Width() <= 0 || Rect.Height() <= 0) return;
  // Canvas coordinates to pixel memory: edges snap to whole device pixels.
  const double Scale = Destination->PixelScale();
  auto Snap = [Scale](int32_t V) { return int32_t(std::lround(V * Scale)); };
  const TRect R{Snap(Rect.Left), Snap(Rect.Top), Snap(Rect.Right), Snap(Rect.Bottom)};
  Target = {Snap(Target.X), Snap(Target.Y)};
  const int32_t DWidth = Snap(Destination->Width()), DHeight = Snap(Destination->Height());
  uint32_t* DBits = Destination->Pixels();
  const int32_t DStride = Destination->Stride();
  if (Mode == bmLineToLine) {
    if (!Source || !Source->Pixels()) return;
    uint32_t* SBits = Source->Pixels();
    const int32_t SStride = Source->Stride();
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
      const int32_t DY = Target.Y + (Y - R.Top);
      if (Y < 0 || Y >= Snap(Source->Height()) || DY < 0 || DY >= DHeight) continue;
      for (int32_t X = R.Left; X < R.Right; ++X) {
        const int32_t DX = Target.X + (X - R.Left);
        if (X < 0 || X >= Snap(Source->Width()) || DX < 0 || DX >= DWidth) continue;
        uint32_t& D = DBits[size_t(DY) * size_t(DStride) + size_t(DX)];
        D = BlendLine(D, SBits[size_t(Y) * size_t(SStride) + size_t(X)], ConstantAlpha, Bias);
      }
    }
    return;
  }
  if (Mode != bmConstantColor) return;
  // The colour comes red-in-the-low-byte while the pixel words hold red in
  // their third byte: taken byte for byte, red and blue would swap and the
  // alpha byte would be blended towards the colour's unused top byte,
  // leaving premultiplied pixels that are no longer valid.  The colour's
  // channels are mapped onto the pixel's and the result stays opaque.
  const TColor Resolved = Meterix::Platform::ResolveSystemColor(TColor(Bias));
  const Meterix::Platform::TRGB Rgb = Meterix::Platform::ColorToRGB(Resolved);
  const uint32_t C = uint32_t(Rgb.R) << 16 | uint32_t(Rgb.G) << 8 | uint32_t(Rgb.B);
  const uint32_t Weight = uint32_t(std::clamp(ConstantAlpha, 0, 256));
  const int32_t Left = std::max(R.Left, 0), Right = std::min(R.Right, DWidth);
  const int32_t Top = std::max(R.Top, 0), Bottom = std::min(R.Bottom, DHeight);
  for (int32_t Y = Top; Y < Bottom; ++Y) {
    uint32_t* Row = DBits + size_t(Y) * size_t(DStride);
    for (int32_t X = Left; X < Right; ++X) {
      uint32_t Out = 0xFF000000u;
      for (int Shift = 0; Shift < 24; Shift += 8) {
        const uint32_t P = (Row[X] >> Shift) & 0xFF, CC = (C >> Shift) & 0xFF;
        Out |= ((Weight * CC + (256 - Weight) * P) / 256) << Shift;
      }
      Row[X] = Out;
    }
  }
}

}  // namespace Vellum
