// What one paint step hands to the next while a row's cells are drawn: the
// cell, its content rectangle as images and indentation narrow it, and the
// places of its glyphs.  Filled by PaintTree, read by the cell painters and
// by owner-draw handlers.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_canvas.h"
#include "vellum/core/vellum_node.h"
#include "vellum/core/vellum_set.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

// Internal paint options: only between the paint entry and PaintTree.
enum TVellumInternalPaintOption : uint8_t { poColumnColor, poDrawFocusRect, poDrawSelection, poDrawDropMark, poGridLines };
using TVellumInternalPaintOptions = TVellumSet<TVellumInternalPaintOption, uint8_t>;
inline constexpr TVellumInternalPaintOptions AllInternalPaintOptions{poColumnColor, poDrawFocusRect, poDrawSelection,
                                                                     poDrawDropMark, poGridLines};

// The tree-line piece of one indent level.
enum TVellumLineType : uint8_t {
  ltNone,
  ltBottomRight,
  ltTopDown,
  ltTopDownRight,
  ltRight,
  ltTopRight,
  ltLeft,
  ltLeftBottom,
};

// Where the last drag placed its drop (none while nothing is dragged).
enum TVellumDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };

enum TVellumItemEraseAction : uint8_t { eaColor, eaDefault, eaNone };

enum TVellumImageInfoIndex : uint8_t { iiNormal, iiState, iiCheck, iiOverlay };

struct TVellumImageInfo {
  int32_t Index = -1;  // -1: no image
  int32_t XPos = 0;
  int32_t YPos = 0;
  bool Ghosted = false;
  const void* Images = nullptr;  // the image list, opaque to the core
};

struct TVellumPaintInfo {
  TVellumCanvas* Canvas = nullptr;
  TVellumInternalPaintOptions PaintOptions;
  PVellumNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  uint32_t Position = 0;
  TRect CellRect;
  TRect ContentRect;
  int32_t NodeWidth = 0;
  TAlignment Alignment = taLeftJustify;
  bool RightToLeft = false;
  TPoint BrushOrigin;
  TVellumImageInfo ImageInfo[4];
};

}  // namespace Vellum
