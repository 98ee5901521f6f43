// Reading the embedded artwork pack; see vellum_artwork.h.  The pack is
// made by our own build step, but it is still read defensively: a length
// that runs past the end stops the index there.
#include "vellum/core/vellum_artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Vellum {

namespace {

// Indexed by TIconType, so the order must follow that enum exactly; a new kind needs its name at
// the same position.
constexpr const char* GlyphNames[IconTypeCount] = {
    "WINPLUS_NORMAL",      "WINPLUS_HOT",         "WINMINUS_NORMAL",      "WINMINUS_HOT",
    "TRI_COLLAPSED_NORMAL", "TRI_COLLAPSED_HOT",  "TRI_EXPANDED_NORMAL",  "TRI_EXPANDED_HOT",
    "SORT_ASC",            "SORT_DESC",           "DROP_LEFT",            "DROP_RIGHT"};

const char* ThemeName(TThemeMode Theme) { return Theme == tmDark ? "DARK" : "LIGHT"; }

// Both views point into the pack itself, so an entry is valid only as long as the pack's memory.
struct TEntry {
  std::string_view Name, Bytes;
};

// Built once; the pack is sorted by name, so lookups are binary searches.
const std::vector<TEntry>& Index() {
  static const std::vector<TEntry> Entries = [] {
    std::vector<TEntry> Out;
    const std::string_view Pack = GlyphPack();
    size_t At = 0;
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended and spoiling the
    // lengths.
    auto Byte = [&Pack](size_t I) { return uint32_t(uint8_t(Pack[I])); };
    // An entry is a two-byte name length, the name, a four-byte data length and the data, low byte
    // first. A 5-byte name with 100 bytes of data takes 2 + 5 + 4 + 100 = 111 bytes.
    while (At + 2 <= Pack.size()) {
      const size_t NameLength = Byte(At) | Byte(At + 1) << 8;
      At += 2;
      // The 4 covers the data length field, so the four reads below stay inside the pack.
      if (At + NameLength + 4 > Pack.size()) break;
      const std::string_view Name = Pack.substr(At, NameLength);
      At += NameLength;
      const size_t Length = Byte(At) | Byte(At + 1) << 8 | Byte(At + 2) << 16 | Byte(At + 3) << 24;
      At += 4;
      // At is at most the pack's size here, so the subtraction cannot wrap.
      if (Length > Pack.size() - At) break;
      Out.push_back({Name, Pack.substr(At, Length)});
      At += Length;
    }
    return Out;
  }();
  return Entries;
}

}  // namespace

std::string GlyphResourceName(TIconType Kind, TThemeMode Theme, int32_t Size) {
  char Buffer[80];
  std::snprintf(Buffer, sizeof Buffer, "QV_%s_%s_%d", GlyphNames[Kind], ThemeName(Theme), int(Size));
  return Buffer;
}

// The number is padded to two digits: 7, light, 16 gives "QV_CHECK_07_LIGHT_16".
std::string CheckResourceName(int32_t Number, TThemeMode Theme, int32_t Size) {
  char Buffer[80];
  std::snprintf(Buffer, sizeof Buffer, "QV_CHECK_%2.2d_%s_%d", int(Number), ThemeName(Theme), int(Size));
  return Buffer;
}

// 16 at 1.25 is 20 and gives 16; at 1.75 it is 28 and gives 24.
int32_t SizeClass(int32_t Size, double Scale) {
  const int32_t Scaled = int32_t(std::nearbyint(Size * Scale));
  if (Scaled <= 20) return 16;
  if (Scaled < 29) return 24;
  if (Scaled <= 40) return 32;
  return 48;
}

int32_t GlyphArtworkSize(TIconType Kind, int32_t Size) {
  // Relies on the enum listing the buttons and triangles before the sort and drop glyphs.
  if (Kind <= itTriangleExpandedHot) {
    Size = std::clamp(Size, 9, 49);
    // Both limits are odd, so stepping down never leaves the range: 10 gives 9, 24 gives 23, 60
    // gives 49.
    return Size % 2 == 0 ? Size - 1 : Size;
  }
  return SizeClass(Size, 1.0);
}

std::string_view FindArtwork(std::string_view Name) {
  const std::vector<TEntry>& Entries = Index();
  auto It = std::lower_bound(Entries.begin(), Entries.end(), Name,
                             [](const TEntry& E, std::string_view N) { return E.Name < N; });
  // lower_bound yields the first name not below the wanted one, which may be a different name.
  return It != Entries.end() && It->Name == Name ? It->Bytes : std::string_view{};
}

std::string_view ArtworkNameAt(size_t I) { return I < Index().size() ? Index()[I].Name : std::string_view{}; }
size_t ArtworkCount() { return Index().size(); }

}  // namespace Vellum
