// The glyph picture cache; see vellum_icon_cache.h.
#include "vellum/qt/vellum_icon_cache.h"

namespace Vellum {

// Looks up glyph pictures in a fixed slot table, letting LoadIcon decode one the first time its
// slot is asked for and marking the slot as tried beforehand, so failures are remembered too.
const QImage* TVellumIconCache::GetIcon(TIconType Kind, TThemeMode Theme, int32_t Size) {
  if (int(Kind) >= IconTypeCount) return nullptr;
  const int32_t Stored = GlyphArtworkSize(Kind, Size);
  // Kind 1, dark, stored size 13 gives (1 * 2 + 1) * 41 + 4 = 127.
  const size_t Slot = (size_t(Kind) * 2 + size_t(Theme == tmDark)) * SizeSlots + size_t(Stored - MinSize);
  if (!FTried[Slot]) {
    FTried[Slot] = true;
    LoadIcon(Kind, Theme, Stored, FSlots[Slot]);
  }
  return FSlots[Slot].isNull() ? nullptr : &FSlots[Slot];
}

bool TVellumIconCache::LoadIcon(TIconType Kind, TThemeMode Theme, int32_t Size, QImage& Picture) {
  const std::string_view Png = FindArtwork(GlyphResourceName(Kind, Theme, Size));
  if (Png.empty()) return false;
  QImage Decoded;
  if (!Decoded.loadFromData(reinterpret_cast<const uchar*>(Png.data()), int(Png.size()), "PNG")) return false;
  Picture = Decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return true;
}

void TVellumIconCache::Clear() {
  for (QImage& Picture : FSlots) Picture = QImage();
  // Without this the emptied slots would answer null for good, since GetIcon loads only untried
  // ones.
  FTried.fill(false);
}

size_t TVellumIconCache::LoadedCount() const {
  size_t Count = 0;
  for (const QImage& Picture : FSlots) Count += Picture.isNull() ? 0 : 1;
  return Count;
}

}  // namespace Vellum
