// An image list whose every image exists at several pixel sizes, drawn at
// the size a font's pixels per inch and the canvas scale ask for.
//
// The list is laid out for a base size (16 × 16 at 96 dpi).  A draw wants
// base × ppi / 96 × scale device pixels; the list takes the smallest
// registered resolution at least that big (the largest when none is) and
// scales it only when no picture of exactly that size exists, so artwork
// drawn for 24 or 32 pixels is shown pixel for pixel.  Disabled images are
// drawn grey at half opacity, blended ones at half opacity.
//
// Change links are told when images are added, replaced or cleared; inside
// a BeginUpdate/EndUpdate bracket once at its end.
#pragma once

#include <QImage>
#include <QPainter>
#include <functional>
#include <map>
#include <vector>

namespace Meterix::Platform {

enum TImageDrawEffect { deNormal, deDisabled, deBlended };

class TMultiResImageList {
 public:
  TMultiResImageList(int BaseWidth, int BaseHeight);

  int BaseWidth() const { return FBaseWidth; }
  int BaseHeight() const { return FBaseHeight; }
  // Widths registered so far, ascending.
  std::vector<int> Resolutions() const;
  void RegisterResolution(int Width);

  int Count() const { return int(FImages.size()); }
  // One image in several sizes (square pictures; other sizes are ignored
  // unless registered); answers its index.
  int AddMultipleResolutions(const std::vector<QImage>& Pictures);
  void Clear();

  // The device pixel width drawn for a logical width (0 = the base) at ppi
  // and scale, and the registered resolution that serves it.
  static int DeviceWidth(int Width, int Ppi, double Scale);
  int ResolutionFor(int DeviceWidth) const;
  // The picture of Index at exactly DeviceWidth pixels (scaled from the
  // resolution chosen by ResolutionFor when needed); null for a bad index.
  QImage Picture(int Index, int DeviceWidth) const;

  // Draws at logical (X, Y) on a painter whose device has the given scale;
  // Width is the logical width (0 = base) and Ppi the font's.
  void Draw(QPainter& Painter, int X, int Y, int Index, int Width, int Ppi, double Scale,
            TImageDrawEffect Effect = deNormal) const;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int AddChangeLink(std::function<void()> OnChange);
  void RemoveChangeLink(int Id);

 private:
  void Changed();

  int FBaseWidth, FBaseHeight;
  std::vector<int> FResolutions;
  std::vector<std::map<int, QImage>> FImages;  // per image: width → picture
  int FUpdateCount = 0;
  bool FChangedInUpdate = false;
  int FNextLink = 1;
  std::map<int, std::function<void()>> FLinks;
};

}  // namespace Meterix::Platform
