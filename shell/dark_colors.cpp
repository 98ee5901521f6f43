#include "shell/dark_colors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace Meterix {

namespace {

struct TRgb {
  uint8_t R, G, B;
};

constexpr std::array<TRgb, DarkColorCount> Table = {{
    {53, 53, 53},     // 0 scroll bar
    {53, 53, 53},     // 1 desktop background
    {42, 130, 218},   // 2 active caption
    {53, 53, 53},     // 3 inactive caption
    {42, 42, 42},     // 4 menu
    {42, 42, 42},     // 5 window
    {20, 20, 20},     // 6 window frame
    {255, 255, 255},  // 7 menu text
    {255, 255, 255},  // 8 window text
    {255, 255, 255},  // 9 caption text
    {53, 53, 53},     // 10 active border
    {53, 53, 53},     // 11 inactive border
    {53, 53, 53},     // 12 application workspace
    {42, 130, 218},   // 13 highlight
    {255, 255, 255},  // 14 highlight text
    {53, 53, 53},     // 15 button face
    {35, 35, 35},     // 16 button shadow
    {160, 160, 160},  // 17 grey text
    {255, 255, 255},  // 18 button text
    {255, 255, 255},  // 19 inactive caption text
    {66, 66, 66},     // 20 button highlight
    {20, 20, 20},     // 21 3-D dark shadow
    {40, 40, 40},     // 22 3-D light
    {53, 53, 53},     // 23 tooltip text
    {255, 255, 255},  // 24 tooltip background
    {0, 0, 0},        // 25 (no role)
    {66, 66, 66},     // 26 hot-tracked item
    {0, 0, 0},        // 27 active caption gradient: recorded
    {0, 0, 0},        // 28 inactive caption gradient: recorded
    {42, 130, 218},   // 29 menu highlight
    {42, 42, 42},     // 30 menu bar
    {53, 53, 53},     // 31 (beyond the roles)
}};

// Written once by Enable on the GUI thread before the resolver is
// installed; read by painting on any thread afterwards.
std::atomic<QRgb> ActiveGradient{qRgb(0, 0, 0)}, InactiveGradient{qRgb(0, 0, 0)};

QColor ScaleValue(const QColor& Base, double Factor) {
  const int R = Base.red(), G = Base.green(), B = Base.blue();
  const int Max = std::max({R, G, B});
  if (Max == 0) return QColor(0, 0, 0);
  // Scaling the value keeps hue and saturation: every channel moves by the
  // same ratio, and the brightest one is capped at 255.
  const double Value = std::min(255.0, Max * Factor);
  const double Ratio = Value / Max;
  auto Channel = [Ratio](int C) { return std::clamp(static_cast<int>(std::lround(C * Ratio)), 0, 255); };
  return QColor(Channel(R), Channel(G), Channel(B));
}

}  // namespace

QColor DarkColor(int Index) {
  if (Index == 27) return QColor::fromRgb(ActiveGradient.load());
  if (Index == 28) return QColor::fromRgb(InactiveGradient.load());
  if (Index < 0 || Index >= DarkColorCount) return QColor(0, 0, 0);
  const TRgb& C = Table[static_cast<size_t>(Index)];
  return QColor(C.R, C.G, C.B);
}

Platform::TColor DarkSystemColor(Platform::TColor Color) {
  if (!(Color & Platform::SystemColorFlag)) return Color;
  const uint32_t Index = Color & ~Platform::SystemColorFlag;
  if (Index >= DarkColorCount) return 0;
  const QColor C = DarkColor(static_cast<int>(Index));
  return Platform::RGBToColor(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue()));
}

QColor Bright(const QColor& Base, int Percent) { return ScaleValue(Base, Percent / 100.0); }
QColor Dim(const QColor& Base, int Percent) { return ScaleValue(Base, 100.0 / Percent); }

void RecordLightCaptionGradients(QColor Active, QColor Inactive) {
  ActiveGradient.store(Active.rgb());
  InactiveGradient.store(Inactive.rgb());
}

}  // namespace Meterix
