// The embedded glyph artwork: every picture the control can ask for is
// there in both themes as a PNG of its size, the variants differ where they
// must, and the size rules map wanted sizes onto stored ones.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vellum/core/vellum_artwork.h"

namespace Vellum {
namespace {

// Width and height from a PNG's header chunk; -1 when the bytes are not a
// PNG with an IHDR chunk first.
std::pair<int64_t, int64_t> PngSize(std::string_view Png) {
  static constexpr unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 24 bytes are the signature (8), the chunk's length (4) and type (4), then width and height
  // (4 each). Testing the size first keeps substr(12, 4) from throwing and keeps the reads at 16
  // and 20 inside the data.
  if (Png.size() < 24 || Png.compare(0, 8, std::string_view(reinterpret_cast<const char*>(Signature), 8)) != 0 ||
      Png.substr(12, 4) != "IHDR")
    return {-1, -1};
  // PNG numbers are big-endian. The uint8_t cast stops a byte of 0x80 or more from sign-extending
  // where char is signed, and widening to int64_t before the shift keeps the top byte out of a
  // sign bit. Bytes 00 00 00 31 (hex) give 49.
  auto Be32 = [&Png](size_t At) {
    return int64_t(uint8_t(Png[At])) << 24 | int64_t(uint8_t(Png[At + 1])) << 16 |
           int64_t(uint8_t(Png[At + 2])) << 8 | int64_t(uint8_t(Png[At + 3]));
  };
  return {Be32(16), Be32(20)};
}

// Builds the full list of names the pack must hold. The first test compares its length with
// ArtworkCount, so a picture added to or dropped from the pack needs the same change here.
std::vector<std::pair<std::string, int32_t>> AllNames() {
  std::vector<std::pair<std::string, int32_t>> Names;
  for (TThemeMode Theme : {tmLight, tmDark}) {
    for (int Kind = 0; Kind < IconTypeCount; ++Kind) {
      const auto K = TIconType(Kind);
      // Relies on the order of TIconType: kinds up to itTriangleExpandedHot come in the 21 odd
      // sizes from 9 to 49, later kinds in four size classes.
      if (K <= itTriangleExpandedHot) {
        for (int32_t Size = 9; Size <= 49; Size += 2) Names.push_back({GlyphResourceName(K, Theme, Size), Size});
      } else {
        for (int32_t Size : {16, 24, 32, 48}) Names.push_back({GlyphResourceName(K, Theme, Size), Size});
      }
    }
    for (int32_t Number = 1; Number <= 24; ++Number)
      for (int32_t Size : {16, 24, 32, 40, 48}) Names.push_back({CheckResourceName(Number, Theme, Size), Size});
  }
  return Names;
}

TEST(ArtworkTest, EveryNameExistsAsAPngOfItsSize) {
  const auto Names = AllNames();
  for (const auto& [Name, Size] : Names) {
    const std::string_view Png = FindArtwork(Name);
    ASSERT_FALSE(Png.empty()) << Name;
    EXPECT_EQ(PngSize(Png), std::make_pair(int64_t(Size), int64_t(Size))) << Name;
  }
  // And nothing else is in the pack.
  EXPECT_EQ(ArtworkCount(), Names.size());
  // Lookup is by exact name: 10 lies between the stored sizes 9 and 11 and is not rounded.
  // Rounding is the job of GlyphArtworkSize.
  EXPECT_TRUE(FindArtwork("QV_WINPLUS_NORMAL_LIGHT_10").empty());
  EXPECT_TRUE(FindArtwork("").empty());
}

TEST(ArtworkTest, NamesFollowTheirFormats) {
  EXPECT_EQ(GlyphResourceName(itWindowsPlusNormal, tmLight, 11), "QV_WINPLUS_NORMAL_LIGHT_11");
  EXPECT_EQ(GlyphResourceName(itDropMarkRight, tmDark, 48), "QV_DROP_RIGHT_DARK_48");
  EXPECT_EQ(CheckResourceName(7, tmDark, 16), "QV_CHECK_07_DARK_16");
  EXPECT_EQ(CheckResourceName(24, tmLight, 40), "QV_CHECK_24_LIGHT_40");
}

TEST(ArtworkTest, VariantsDiffer) {
  struct TPair {
    std::string A, B;
  };
  std::vector<TPair> Pairs;
  for (int32_t Size : {9, 13, 19, 49}) {
    for (TThemeMode T : {tmLight, tmDark}) {
      Pairs.push_back({GlyphResourceName(itWindowsPlusNormal, T, Size), GlyphResourceName(itWindowsPlusHot, T, Size)});
      Pairs.push_back(
          {GlyphResourceName(itWindowsPlusNormal, T, Size), GlyphResourceName(itWindowsMinusNormal, T, Size)});
      Pairs.push_back({GlyphResourceName(itTriangleCollapsedNormal, T, Size),
                       GlyphResourceName(itTriangleExpandedNormal, T, Size)});
    }
    Pairs.push_back({GlyphResourceName(itWindowsPlusNormal, tmLight, Size),
                     GlyphResourceName(itWindowsPlusNormal, tmDark, Size)});
  }
  for (int32_t Size : {16, 24, 32, 40, 48}) {
    // From each base, +4 is the checked picture and +1 the hot one, so base 9 pairs 9 with 13 and
    // 9 with 10.
    for (int32_t Base : {1, 9}) {  // unchecked against checked, radio and box
      Pairs.push_back({CheckResourceName(Base, tmLight, Size), CheckResourceName(Base + 4, tmLight, Size)});
      Pairs.push_back({CheckResourceName(Base, tmLight, Size), CheckResourceName(Base + 1, tmLight, Size)});  // hot
      Pairs.push_back({CheckResourceName(Base, tmLight, Size), CheckResourceName(Base, tmDark, Size)});
    }
    Pairs.push_back({CheckResourceName(13, tmLight, Size), CheckResourceName(17, tmLight, Size)});  // mixed
  }
  // Two missing names would both give empty views and fail here, but a single missing one would
  // pass; the existence test covers that.
  for (const TPair& P : Pairs) EXPECT_NE(FindArtwork(P.A), FindArtwork(P.B)) << P.A << " " << P.B;
  // The pictures are all different files (no two names share bytes).
  std::set<std::string_view> Distinct;
  // The set compares string_views by content, not address, so equal bytes under two names collapse
  // into one entry and the count falls short.
  for (const auto& [Name, Size] : AllNames()) Distinct.insert(FindArtwork(Name));
  EXPECT_EQ(Distinct.size(), AllNames().size());
}

TEST(ArtworkTest, SizeRules) {
  struct TClass {
    int32_t Size;
    double Scale;
    int32_t Expected;
  };
  // The product is rounded first, then the nearest class wins and a midpoint goes down: 20 gives
  // 16, 21 gives 24. Rounding 20.5 up to 21 would wrongly give 24.
  const TClass Classes[] = {
      {11, 1.0, 16}, {11, 2.0, 24}, {11, 3.0, 32}, {11, 4.0, 48}, {24, 1.0, 24}, {24, 2.0, 48},
      {20, 1.0, 16}, {21, 1.0, 24}, {28, 1.0, 24}, {29, 1.0, 32}, {40, 1.0, 32}, {41, 1.0, 48},
      // 13.5 rounds to 14 (even), 20.5 to 20: still 16.
      {9, 1.5, 16}, {41, 0.5, 16},
  };
  for (const TClass& C : Classes) EXPECT_EQ(SizeClass(C.Size, C.Scale), C.Expected) << C.Size << " × " << C.Scale;
  struct TClamp {
    TIconType Kind;
    int32_t Size, Expected;
  };
  // Plus, minus and triangle kinds drop an even size to the odd one below (12 to 11) and clamp to
  // 9 through 49. The sort and drop marks use the size classes instead, so 11 gives 16.
  const TClamp Clamps[] = {
      {itWindowsPlusNormal, 12, 11}, {itWindowsPlusNormal, 8, 9},   {itWindowsPlusNormal, 60, 49},
      {itTriangleExpandedHot, 20, 19}, {itWindowsMinusHot, 13, 13}, {itSortAscending, 11, 16},
      {itDropMarkLeft, 24, 24},        {itSortDescending, 44, 48},
  };
  for (const TClamp& C : Clamps) EXPECT_EQ(GlyphArtworkSize(C.Kind, C.Size), C.Expected) << int(C.Kind) << " " << C.Size;
}

}  // namespace
}  // namespace Vellum
