// The tree's glyph artwork: names of the pictures, the sizes they come in,
// and their PNG bytes as the build embedded them.
//
// Buttons and triangles exist at every odd size from 9 to 49 pixels, sort
// arrows and header drop marks at 16, 24, 32 and 48, check images at 16,
// 24, 32, 40 and 48; each in a light and a dark variant.  Lookups hand out
// views of the embedded bytes (never copies), so the table needs no
// freeing and can be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Vellum {

enum TIconType : uint8_t {
  itWindowsPlusNormal,
  itWindowsPlusHot,
  itWindowsMinusNormal,
  itWindowsMinusHot,
  itTriangleCollapsedNormal,
  itTriangleCollapsedHot,
  itTriangleExpandedNormal,
  itTriangleExpandedHot,
  itSortAscending,
  itSortDescending,
  itDropMarkLeft,
  itDropMarkRight,
};
inline constexpr int IconTypeCount = 12;

enum TThemeMode : uint8_t { tmLight, tmDark };

// "QV_<glyph>_<theme>_<size>" and "QV_CHECK_<nn>_<theme>_<size>".
std::string GlyphResourceName(TIconType Kind, TThemeMode Theme, int32_t Size);
std::string CheckResourceName(int32_t Number, TThemeMode Theme, int32_t Size);

// round(Size × Scale), halves to even, mapped to the artwork sizes of the
// sort and drop glyphs: up to 20 → 16, below 29 → 24, up to 40 → 32, else 48.
int32_t SizeClass(int32_t Size, double Scale);
// The size a glyph of Kind is stored at for a wanted size: buttons and
// triangles clamp to 9..49 and go down to odd; the others by SizeClass.
int32_t GlyphArtworkSize(TIconType Kind, int32_t Size);

// The PNG bytes of a picture, or empty when no picture has that name.
std::string_view FindArtwork(std::string_view Name);
// Every name in the artwork, in name order.
std::string_view ArtworkNameAt(size_t Index);
size_t ArtworkCount();

// The embedded pack (generated at build time).
std::string_view GlyphPack();

}  // namespace Vellum
