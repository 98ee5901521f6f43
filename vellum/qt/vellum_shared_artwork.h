// The artwork every tree of the program shares: the glyph picture cache and
// the two check image lists (light and dark check artwork).  Each is made
// on first use and freed with the application object: a routine the
// application runs while it is being destroyed releases them, so nothing
// of Qt's is left for static destructors to free after the application is
// gone (pixmaps and the paint engines behind them cannot be freed then).
//
// GUI thread only.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ui/multi_res_image_list.h"
#include "vellum/core/vellum_tree.h"
#include "vellum/qt/vellum_icon_cache.h"

namespace Vellum {

// The program's glyph picture cache.
TVellumIconCache& SharedIconCache();

// The shared check image list of a check artwork kind (ckLightCheck,
// ckDarkCheck), made on first request; nullptr for the other kinds, which
// draw no artwork.
Meterix::Platform::TMultiResImageList* CheckImageList(TCheckImageKind Kind);
// A new list of the check artwork of Kind: base 16 × 16, resolutions 16,
// 24, 32, 40 and 48; image 0 blank, images 1..24 the check pictures of
// those numbers.  Null for a kind without artwork.
std::unique_ptr<Meterix::Platform::TMultiResImageList> CreateCheckImageList(TCheckImageKind Kind);
// The check picture Number (1..24) at Size pixels; null for 0 or a
// picture the artwork does not have.
QImage LoadCheckImage(int32_t Number, bool Dark, int32_t Size);

// Shared objects alive now: pictures in the cache plus check lists made.
size_t SharedArtworkCount();
// Frees all of it (the application's destruction calls this).
void FreeSharedArtwork();

}  // namespace Vellum
