// Painting of one level meter; see animated_bar.h.
#include "shell/animated_bar.h"

#include <algorithm>
#include <cmath>

namespace Meterix {

using Platform::TColor;

// The setters store first and then repaint, so a paint run from the callback sees the new value.
void TAnimatedBar::SetColor(TColor Value) {
  FColor = Value;
  if (FRepaint) FRepaint();
}

void TAnimatedBar::SetMax(uint64_t Value) {
  FMax = Value;
  if (FRepaint) FRepaint();
}

void TAnimatedBar::SetPosition(uint64_t Value) {
  FPosition = Value;
  if (FRepaint) FRepaint();
}

void TAnimatedBar::Paint(Platform::TBitmap32& Target, TColor BackColor) const {
  if (FMax == 0) return;
  const int W = Width, H = Height;
  const int Usable = H - 10;
  if (Usable <= 0 || W <= 2) return;
  // Clamped before the conversion to int, so a position above the maximum just fills the bar. With
  // H = 60, position 30 of 100 fills 15 of 50: two full segments and a rest of 1.
  const int Filled =
      int(std::clamp(std::nearbyint(double(Usable) * double(FPosition) / double(FMax)), 0.0, double(Usable)));
  const Platform::TRGB Back = Platform::ColorToRGB(Platform::ResolveSystemColor(BackColor));
  const bool Dark = std::nearbyint(0.114 * Back.B + 0.587 * Back.G + 0.299 * Back.R) < 128;
  const Platform::TRGB Base = Platform::ColorToRGB(Platform::ResolveSystemColor(FColor));
  auto Shade = [&](double Factor) {
    auto Channel = [Factor](int V) { return uint8_t(std::clamp(std::nearbyint(V * Factor), 0.0, 255.0)); };
    return Platform::RGBToColor(Channel(Base.R), Channel(Base.G), Channel(Base.B));
  };
  const int Full = Filled / 7;
  for (int I = 0; I < Full; ++I) {
    double Factor = 1.0;
    // Upper segments brighten from 0.5 to 1.0 on a dark background and darken from 1.0 to 0.5 on a
    // light one. The test for two segments avoids dividing by zero.
    if (Full >= 2) Factor = Dark ? 0.5 + 0.5 * I / (Full - 1) : 1.0 - 0.5 * I / (Full - 1);
    Target.FillRect(Left + 1, Top + H - 10 - 7 * I, Left + W - 1, Top + H - 5 - 7 * I, Shade(Factor));
  }
  const int Rest = Filled % 7;
  // The first 2 of each 7 steps are the gap, so a rest of 6 draws 4 high.
  if (Rest > 2) {
    const double Factor = Full < 1 ? 1.0 : Dark ? 1.0 : 0.5;
    Target.FillRect(Left + 1, Top + H - 5 - 7 * Full - (Rest - 2), Left + W - 1, Top + H - 5 - 7 * Full, Shade(Factor));
  }
}

}  // namespace Meterix
