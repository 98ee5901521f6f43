// The decoded glyph artwork: one slot per picture kind, theme and pixel
// size from 9 to 49, filled the first time that picture is asked for and
// kept until Clear.  A lookup is one index computation into a fixed table,
// so painting a thousand buttons decodes one PNG.
//
// Pictures are QImages, not pixmaps: they need no window system and may be
// freed at any time.  GUI thread only (the widget paints there).
#pragma once

#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>

#include "vellum/core/vellum_artwork.h"

namespace Vellum {

class TVellumIconCache {
 public:
  // The picture of Kind and Theme for a wanted size, which is first mapped
  // to a stored one (GlyphArtworkSize: buttons clamp to 9..49 and go down
  // to odd, sort and drop marks by size class).  Null when the artwork has
  // no such picture or it does not decode.
  const QImage* GetIcon(TIconType Kind, TThemeMode Theme, int32_t Size);
  // Frees every picture.
  void Clear();
  // Pictures decoded and held now.
  size_t LoadedCount() const;

 private:
  static constexpr int32_t MinSize = 9, SizeSlots = 41;  // 9 .. 49
  static constexpr size_t SlotCount = size_t(IconTypeCount) * 2 * SizeSlots;
  // Fills Picture from the embedded PNG; false when there is none.
  static bool LoadIcon(TIconType Kind, TThemeMode Theme, int32_t Size, QImage& Picture);

  std::array<QImage, SlotCount> FSlots;
  // A slot whose picture is missing is not looked up again.
  std::array<bool, SlotCount> FTried{};
};

}  // namespace Vellum
