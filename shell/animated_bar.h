// One level meter of the rate bars: blocks 5 pixels high on a pitch of 7
// stacked up from a 5-pixel bottom margin, the top block cut to the
// remainder, shaded from half to full brightness along the meter (darker
// at the bottom on a dark background, at the top on a light one).
//
// A bar has no window of its own: its panel owns it and paints it over
// the panel's background, so a bar is its place in the panel and three
// values; each setter asks the panel to repaint.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/graphics/bitmap32.h"

namespace Meterix {

class TAnimatedBar {
 public:
  explicit TAnimatedBar(std::function<void()> Repaint = {}) : FRepaint(std::move(Repaint)) {}

  void SetColor(Platform::TColor Value);
  void SetMax(uint64_t Value);
  void SetPosition(uint64_t Value);
  Platform::TColor Color() const { return FColor; }
  uint64_t Max() const { return FMax; }
  uint64_t Position() const { return FPosition; }

  // Place in the panel, in the panel's pixels.
  int Left = 0, Top = 0, Width = 0, Height = 0;

  // Draws the meter over Target at the bar's place; BackColor is the
  // panel's background, which decides the shading.
  void Paint(Platform::TBitmap32& Target, Platform::TColor BackColor) const;

 private:
  std::function<void()> FRepaint;
  Platform::TColor FColor = 0;
  uint64_t FMax = 0;
  uint64_t FPosition = 0;
};

}  // namespace Meterix
