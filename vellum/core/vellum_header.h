// The tree's header as far as the core needs it today: which column the
// lists sort by and in which direction, the main column and the options.
// The columns themselves and everything the header draws come with the
// column support; until then the values are plain and -1 means "no column".
#pragma once

#include <cstdint>

#include "vellum/core/vellum_set.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

enum TVellumHeaderOption : uint8_t {
  hoAutoResize,
  hoColumnResize,
  hoDblClickResize,
  hoDrag,
  hoGroupView,
  hoHotTrack,
  hoOwnerDraw,
  hoShowHint,
  hoShowImages,
  hoShowSortGlyphs,
  hoVisible,
  hoAutoSpring,
  hoFullRepaintOnResize,
  hoHeightResize,
  hoHeightDblClickResize,
  hoHeaderClickAutoSort,
};
using TVellumHeaderOptions = TVellumSet<TVellumHeaderOption, uint16_t>;

inline constexpr TVellumHeaderOptions DefaultHeaderOptions{hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs};

class TVellumHeader {
 public:
  TColumnIndex SortColumn = NoColumn;
  TSortDirection SortDirection = sdAscending;
  TColumnIndex MainColumn = NoColumn;
  TVellumHeaderOptions Options = DefaultHeaderOptions;
  int32_t Height = 25;
  uint32_t FontColor = 0;
  // Columns arrive with the column collection; none until then.
  int32_t ColumnCount() const { return 0; }
};

}  // namespace Vellum
