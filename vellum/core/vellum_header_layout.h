// Where a header cell puts its glyph, caption and sort glyph.  A pure
// function of sizes, so every alignment and glyph placement can be checked
// as a table without drawing anything; the header painting uses it for each
// cell.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_columns.h"
#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

// The sort glyph's reserved area.
inline constexpr int32_t SortGlyphAreaWidth = 29;
inline constexpr int32_t SortGlyphAreaHeight = 9;

struct THeaderLayoutInput {
  TRect Cell;
  int32_t Margin = 4;
  int32_t Spacing = 3;
  TSize Glyph;           // check box or image; 0 × 0: no glyph
  TSize Caption;         // the caption's measured size (with its 2 extra pixels)
  bool SortGlyph = false;
  TAlignment Alignment = taLeftJustify;
  TVellumHeaderColumnLayout Layout = blGlyphLeft;
  bool RightToLeft = false;
  // The main column without a check box keeps its glyph where it is; every
  // other glyph moves 2 pixels further left (right, right to left).
  bool KeepGlyph = false;
};

struct THeaderLayout {
  TPoint GlyphPos;      // valid when a glyph was given
  TPoint SortGlyphPos;  // top-left of the 29 × 9 area
  TRect CaptionRect;    // cut to the space left
};

THeaderLayout ComputeHeaderLayout(const THeaderLayoutInput& In);

}  // namespace Vellum
