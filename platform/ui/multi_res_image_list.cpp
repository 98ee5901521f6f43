// The multi-resolution image list; see multi_res_image_list.h.
#include "platform/ui/multi_res_image_list.h"

#include <algorithm>
#include <cmath>

namespace Meterix::Platform {

TMultiResImageList::TMultiResImageList(int BaseWidth, int BaseHeight)
    : FBaseWidth(BaseWidth), FBaseHeight(BaseHeight) {
  RegisterResolution(BaseWidth);
}

std::vector<int> TMultiResImageList::Resolutions() const { return FResolutions; }

void TMultiResImageList::RegisterResolution(int Width) {
  if (Width <= 0 || std::find(FResolutions.begin(), FResolutions.end(), Width) != FResolutions.end()) return;
  // Kept ascending, which ResolutionFor's first-match search relies on.
  FResolutions.insert(std::upper_bound(FResolutions.begin(), FResolutions.end(), Width), Width);
}

int TMultiResImageList::AddMultipleResolutions(const std::vector<QImage>& Pictures) {
  std::map<int, QImage> Sizes;
  for (const QImage& P : Pictures) {
    // Null and non-square pictures are passed over; of two with the same width the later one wins.
    if (P.isNull() || P.width() != P.height()) continue;
    RegisterResolution(P.width());
    Sizes[P.width()] = P.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // Added even when no picture was usable, so the index exists and Picture answers null for it.
  FImages.push_back(std::move(Sizes));
  Changed();
  return int(FImages.size()) - 1;
}

void TMultiResImageList::Clear() {
  // The registered resolutions stay, so ResolutionFor may choose a width no image has.
  FImages.clear();
  Changed();
}

int TMultiResImageList::DeviceWidth(int Width, int Ppi, double Scale) {
  // 16 at 144 ppi and scale 2 gives 16 × 1.5 × 2 = 48; the floor of 1 keeps a tiny result from
  // rounding to nothing.
  return std::max(1, int(std::lround(double(Width) * Ppi / 96.0 * Scale)));
}

// With 16, 24 and 32 registered, 20 gives 24 and 40 gives 32.
int TMultiResImageList::ResolutionFor(int DeviceWidth) const {
  for (int R : FResolutions)
    if (R >= DeviceWidth) return R;
  return FResolutions.empty() ? FBaseWidth : FResolutions.back();
}

QImage TMultiResImageList::Picture(int Index, int DeviceWidth) const {
  if (Index < 0 || Index >= Count()) return {};
  const std::map<int, QImage>& Sizes = FImages[size_t(Index)];
  if (Sizes.empty()) return {};
  if (auto It = Sizes.find(DeviceWidth); It != Sizes.end()) return It->second;
  // The smallest picture at least as big, else the biggest, scaled.
  auto It = Sizes.lower_bound(ResolutionFor(DeviceWidth));
  // Resolutions belong to the list, not to one image: if 24 is chosen but this image has only 16
  // and 32, the 32 is scaled.
  const QImage& Source = It != Sizes.end() ? It->second : Sizes.rbegin()->second;
  return Source.scaled(DeviceWidth, DeviceWidth, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TMultiResImageList::Draw(QPainter& Painter, int X, int Y, int Index, int Width, int Ppi, double Scale,
                              TImageDrawEffect Effect) const {
  const int Logical = Width > 0 ? Width : FBaseWidth;
  const int Device = DeviceWidth(Logical, Ppi, Scale);
  QImage P = Picture(Index, Device);
  if (P.isNull()) return;
  if (Effect == deDisabled) {
    // Grey by luminance, alpha kept (premultiplied channels stay below it).
    for (int Row = 0; Row < P.height(); ++Row) {
      // scanLine detaches P from the list's stored picture, so the grey stays out of the list.
      auto* Line = reinterpret_cast<QRgb*>(P.scanLine(Row));
      for (int Col = 0; Col < P.width(); ++Col) {
        const QRgb C = Line[Col];
        // The weights add up to 256, so the grey never exceeds the largest channel.
        const int Grey = (qRed(C) * 54 + qGreen(C) * 183 + qBlue(C) * 19) >> 8;
        Line[Col] = qRgba(Grey, Grey, Grey, qAlpha(C));
      }
    }
  }
  // At scale 2 a 32-pixel picture covers 16 logical pixels.
  P.setDevicePixelRatio(Scale);
  Painter.save();
  if (Effect != deNormal) Painter.setOpacity(Painter.opacity() * 0.5);
  Painter.drawImage(QPointF(X, Y), P);
  Painter.restore();
}

void TMultiResImageList::EndUpdate() {
  // Brackets nest: only the outermost end reports, and an end without a begin does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
    FChangedInUpdate = false;
    Changed();
  }
}

int TMultiResImageList::AddChangeLink(std::function<void()> OnChange) {
  FLinks[FNextLink] = std::move(OnChange);
  return FNextLink++;
}

void TMultiResImageList::RemoveChangeLink(int Id) { FLinks.erase(Id); }

void TMultiResImageList::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  // A copy: a link may remove itself.
  const auto Links = FLinks;
  // As the round runs over the copy, a link removed by an earlier one is still called this time.
  for (const auto& [Id, Link] : Links) Link();
}

}  // namespace Meterix::Platform
