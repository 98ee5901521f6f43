/*
 * Maps a name to a picture's index: a remembered name is answered from the map, a new one goes
 * through the subclass's LoadImage, is padded to a square if needed and joins the base list.
 */
#include "platform/ui/dynamic_image_list.h"

#include <QPainter>
#include <algorithm>

namespace Meterix::Platform {

TDynamicImageList::TDynamicImageList(int Width, int Height, QWidget* Owner)
    : TMultiResImageList(Width, Height), FOwner(Owner) {}

double TDynamicImageList::GetScaleFactor() const { return FOwner ? FOwner->devicePixelRatioF() : 1.0; }

int TDynamicImageList::GetImageIndex(const std::string& Name) {
  if (auto Found = FNames.find(Name); Found != FNames.end()) return Found->second;
  if (FNames.size() >= MaxNames) {
    // Names go together with the pictures, since an index kept past Clear would point at another
    // picture.
    FNames.clear();
    Clear();
    InitImages();
  }
  QImage Picture;
  int Index = GetDefaultIndex();
  if (LoadImage(Name, Picture) && !Picture.isNull()) {
    // The list holds square pictures; a flag or a wide icon is centred on
    // a transparent square rather than dropped.
    if (Picture.width() != Picture.height()) {
      const int Side = std::max(Picture.width(), Picture.height());
      QImage Square(Side, Side, QImage::Format_ARGB32_Premultiplied);
      Square.fill(Qt::transparent);
      QPainter P(&Square);
      // A 24 × 16 picture gets a side of 24 and is drawn at (0, 4).
      P.drawImage((Side - Picture.width()) / 2, (Side - Picture.height()) / 2, Picture);
      P.end();
      Picture = Square;
    }
    Index = AddMultipleResolutions({Picture});
  }
  FNames.emplace(Name, Index);
  return Index;
}

}  // namespace Meterix::Platform
