// The program-wide tree artwork; see vellum_shared_artwork.h.
#include "vellum/qt/vellum_shared_artwork.h"

#include <QCoreApplication>
#include <array>

namespace Vellum {

using Meterix::Platform::TMultiResImageList;

namespace {

constexpr int32_t CheckSizes[] = {16, 24, 32, 40, 48};

struct TSharedArtwork {
  TVellumIconCache Icons;
  std::array<std::unique_ptr<TMultiResImageList>, 2> CheckLists;  // light, dark
  bool RoutineAdded = false;
};

// Gives the bare storage without registering the cleanup routine, so counting and freeing can use
// it with no side effect.
TSharedArtwork& Storage() {
  static TSharedArtwork Artwork;
  return Artwork;
}

// The artwork for use: the application that is running frees it when it
// goes (a later application object registers again).
TSharedArtwork& Shared() {
  TSharedArtwork& Artwork = Storage();
  // Qt runs a post routine once, when the application object is destroyed, so the flag keeps it to
  // one registration per application object until FreeSharedArtwork clears it.
  if (!Artwork.RoutineAdded) {
    Artwork.RoutineAdded = true;
    qAddPostRoutine(&FreeSharedArtwork);
  }
  return Artwork;
}

}  // namespace

TVellumIconCache& SharedIconCache() { return Shared().Icons; }

QImage LoadCheckImage(int32_t Number, bool Dark, int32_t Size) {
  if (Number <= 0) return {};
  const std::string_view Png = FindArtwork(CheckResourceName(Number, Dark ? tmDark : tmLight, Size));
  QImage Picture;
  if (Png.empty() || !Picture.loadFromData(reinterpret_cast<const uchar*>(Png.data()), int(Png.size()), "PNG"))
    return {};
  return Picture;
}

std::unique_ptr<TMultiResImageList> CreateCheckImageList(TCheckImageKind Kind) {
  if (Kind != ckLightCheck && Kind != ckDarkCheck) return nullptr;
  const bool Dark = Kind == ckDarkCheck;
  auto List = std::make_unique<TMultiResImageList>(16, 16);
  List->BeginUpdate();
  for (int32_t Size : CheckSizes) List->RegisterResolution(Size);
  // Image 0 is a blank placeholder so that a picture's index in the list equals its check number:
  // number 5 is image 5, with 25 images in all.
  for (int32_t Number = 0; Number <= 24; ++Number) {
    std::vector<QImage> Pictures;
    // The pictures go in by the order the sizes were registered; a missing one still takes its
    // place as a null image, so the later sizes do not shift.
    for (int32_t Size : CheckSizes) {
      if (Number == 0) {
        QImage Blank(Size, Size, QImage::Format_ARGB32_Premultiplied);
        Blank.fill(Qt::transparent);
        Pictures.push_back(Blank);
      } else {
        Pictures.push_back(LoadCheckImage(Number, Dark, Size));
      }
    }
    List->AddMultipleResolutions(Pictures);
  }
  List->EndUpdate();
  return List;
}

// The shared storage keeps ownership: the pointer dangles once FreeSharedArtwork has run, and the
// next request builds a new list.
TMultiResImageList* CheckImageList(TCheckImageKind Kind) {
  if (Kind != ckLightCheck && Kind != ckDarkCheck) return nullptr;
  std::unique_ptr<TMultiResImageList>& Slot = Shared().CheckLists[Kind == ckDarkCheck ? 1 : 0];
  if (!Slot) Slot = CreateCheckImageList(Kind);
  return Slot.get();
}

size_t SharedArtworkCount() {
  const TSharedArtwork& A = Storage();
  size_t Count = A.Icons.LoadedCount();
  for (const auto& List : A.CheckLists) Count += List ? 1 : 0;
  return Count;
}

void FreeSharedArtwork() {
  // Not through Shared(): freeing must not register the routine again.
  TSharedArtwork& A = Storage();
  // The cache is emptied, not destroyed, so references from SharedIconCache stay valid.
  A.Icons.Clear();
  for (auto& List : A.CheckLists) List.reset();
  A.RoutineAdded = false;
}

}  // namespace Vellum
