// The tree's nineteen indexed colours.  Defaults are palette roles (or
// clNone, "nothing painted"), resolved only when painting, so a theme change
// needs no reassignment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/os/system_color.h"

namespace Vellum {

using Meterix::Platform::TColor;

class TBaseVellumTree;

enum TVellumColorIndex : uint8_t {
  ciDisabledColor,
  ciDropMarkColor,
  ciDropTargetColor,
  ciFocusedSelectionColor,
  ciGridLineColor,
  ciTreeLineColor,
  ciUnfocusedSelectionColor,
  ciBorderColor,
  ciHotColor,
  ciFocusedSelectionBorderColor,
  ciUnfocusedSelectionBorderColor,
  ciDropTargetBorderColor,
  ciSelectionRectangleBlendColor,
  ciSelectionRectangleBorderColor,
  ciHeaderHotColor,
  ciSelectionTextColor,
  ciUnfocusedColor,
  ciOddRowColor,
  ciEvenRowColor,
};
constexpr size_t VellumColorCount = 19;

class TVellumColors {
 public:
  explicit TVellumColors(TBaseVellumTree* Owner);

  TColor Get(TVellumColorIndex Index) const { return FColors[Index]; }
  // Nothing when equal; the border colour redraws the frame only, every other
  // colour repaints the tree (not while loading, not without a window).
  void Set(TVellumColorIndex Index, TColor Value);
  void Assign(const TVellumColors& Source);

  TColor DisabledColor() const { return Get(ciDisabledColor); }
  TColor FocusedSelectionColor() const { return Get(ciFocusedSelectionColor); }
  TColor UnfocusedSelectionColor() const { return Get(ciUnfocusedSelectionColor); }
  TColor BorderColor() const { return Get(ciBorderColor); }
  TColor OddRowColor() const { return Get(ciOddRowColor); }
  TColor EvenRowColor() const { return Get(ciEvenRowColor); }
  TColor FocusedSelectionBorderColor() const { return Get(ciFocusedSelectionBorderColor); }
  TColor UnfocusedSelectionBorderColor() const { return Get(ciUnfocusedSelectionBorderColor); }

  // The derived three: the tree's background, its header's and its own font
  // colours.
  TColor BackgroundColor() const;
  TColor HeaderFontColor() const;
  TColor NodeFontColor() const;

  static TColor DefaultColor(TVellumColorIndex Index);

 private:
  TBaseVellumTree* FOwner;
  std::array<TColor, VellumColorCount> FColors;
};

}  // namespace Vellum
