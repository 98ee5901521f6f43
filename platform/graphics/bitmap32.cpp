// Span fills straight on the scan lines; see bitmap32.h for why.
#include "platform/graphics/bitmap32.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

namespace Meterix::Platform {

namespace {

static_assert(sizeof(wchar_t) == sizeof(TPixel32), "a wide character must be one pixel wide");

// One row of Count copies of Pixel.  The C library's wide-character fill
// is a 32-bit fill picked for the processor at load time (32-byte stores
// where the processor has them); the plain loop, which the compiler
// gives 16-byte stores at best, stays for short rows, where the call
// would cost more than the stores it saves.
constexpr int LongRow = 32;

void FillLongRow(TPixel32* Row, int Count, TPixel32 Pixel) {
  std::wmemset(reinterpret_cast<wchar_t*>(Row), static_cast<wchar_t>(Pixel), size_t(Count));
}

void FillRow(TPixel32* Row, int Count, TPixel32 Pixel) {
  if (Count >= LongRow)
    FillLongRow(Row, Count, Pixel);
  else
    std::fill_n(Row, Count, Pixel);
}

// The pixel memory of large pictures that went away, kept for the next
// picture of the same size.  A chart made for one paint, a window's
// frame after a resize back: pictures of one size come and go each
// second, and memory of that size handed back to the system comes back
// as fresh pages, each faulted in on the first write, which costs more
// than the paint's own fill of them.  Any thread may free a picture, so
// the pool is shared under a lock; it keeps a few buffers only.
class TPixelPool {
 public:
  // Memory for Size bytes of pixels, after a header that holds the size.
  uint8_t* Take(size_t Size) {
    {
      std::lock_guard Lock(FMutex);
      for (size_t I = 0; I < FFree.size(); ++I)
        if (SizeOf(FFree[I]) == Size) {
          uint8_t* Block = FFree[I];
          FFree[I] = FFree.back();
          FFree.pop_back();
          FBytes -= Size;
          return Block;
        }
    }
    auto* Block = static_cast<uint8_t*>(std::malloc(Header + Size));
    if (Block) std::memcpy(Block, &Size, sizeof Size);
    return Block;
  }
  void Give(uint8_t* Block) {
    const size_t Size = SizeOf(Block);
    {
      std::lock_guard Lock(FMutex);
      if (FFree.size() < MostBuffers && FBytes + Size <= MostBytes) {
        FFree.push_back(Block);
        FBytes += Size;
        return;
      }
    }
    std::free(Block);
  }
  // The pixels start a cache line into the block.
  static constexpr size_t Header = 64;
  // Smaller pictures (icons, a tray frame) cost little to allocate.
  static constexpr size_t Smallest = 64 * 1024;

 private:
  static size_t SizeOf(const uint8_t* Block) {
    size_t Size;
    std::memcpy(&Size, Block, sizeof Size);
    return Size;
  }
  static constexpr size_t MostBuffers = 8;
  static constexpr size_t MostBytes = 64u << 20;
  std::mutex FMutex;
  std::vector<uint8_t*> FFree;
  size_t FBytes = 0;
};

// Never destroyed: a picture may go away during the program's exit.
TPixelPool& PixelPool() {
  static auto* Pool = new TPixelPool;
  return *Pool;
}

void GiveBackPixels(void* Block) { PixelPool().Give(static_cast<uint8_t*>(Block)); }

QImage NewImage(int Width, int Height) {
  const auto Stride = size_t(Width) * sizeof(TPixel32);
  const size_t Size = Stride * size_t(Height);
  if (Size < TPixelPool::Smallest) return QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
  uint8_t* Block = PixelPool().Take(Size);
  if (!Block) return QImage();
  return QImage(Block + TPixelPool::Header, Width, Height, qsizetype(Stride), QImage::Format_ARGB32_Premultiplied,
                GiveBackPixels, Block);
}

}  // namespace

TPixel32 ColorToPixel(TColor Color) {
  const TRGB C = ColorToRGB(ResolveSystemColor(Color));
  return 0xFF000000u | TPixel32(C.R) << 16 | TPixel32(C.G) << 8 | TPixel32(C.B);
}

TBitmap32::TBitmap32(int Width, int Height) { SetSize(Width, Height); }

void TBitmap32::SetSize(int Width, int Height) {
  SetSizeForOverwrite(Width, Height);
  FillTransparent();
}

void TBitmap32::SetSizeForOverwrite(int Width, int Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width != FImage.width() || Height != FImage.height()) {
    if (Width == 0 || Height == 0)
      FImage = QImage();
    else
      FImage = NewImage(Width, Height);
  }
}

void TBitmap32::ViewRows(TBitmap32& Source, int FirstRow, int Rows) {
  FirstRow = std::clamp(FirstRow, 0, Source.Height());
  Rows = std::clamp(Rows, 0, Source.Height() - FirstRow);
  if (Source.Empty() || Rows == 0) {
    FImage = QImage();
    return;
  }
  // scanLine detaches Source, so the rows are its own.
  FImage = QImage(Source.FImage.scanLine(FirstRow), Source.Width(), Rows, Source.FImage.bytesPerLine(),
                  Source.FImage.format());
}

void TBitmap32::Fill(TPixel32 Pixel) {
  if (Empty()) return;
  ptrdiff_t Stride = 0;
  TPixel32* Row = Rows(Stride);
  for (int Y = 0; Y < Height(); ++Y, Row += Stride) FillRow(Row, Width(), Pixel);
}

bool TBitmap32::Clip(int& X1, int& Y1, int& X2, int& Y2) const {
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Width());
  Y2 = std::min(Y2, Height());
  return X1 < X2 && Y1 < Y2;
}

void TBitmap32::FillRect(int X1, int Y1, int X2, int Y2, TColor Color) {
  if (!Clip(X1, Y1, X2, Y2)) return;
  const TPixel32 P = ColorToPixel(Color);
  ptrdiff_t Stride = 0;
  TPixel32* Row = Rows(Stride) + Y1 * Stride;
  // Narrow rectangles (a chart's columns, a pixel or two wide and
  // hundreds of rows tall) keep the inline stores without a test per row.
  if (X2 - X1 >= LongRow)
    for (int Y = Y1; Y < Y2; ++Y, Row += Stride) FillLongRow(Row + X1, X2 - X1, P);
  else
    for (int Y = Y1; Y < Y2; ++Y, Row += Stride) std::fill(Row + X1, Row + X2, P);
}

void TBitmap32::FrameRect(int X1, int Y1, int X2, int Y2, TColor Color) {
  if (X2 <= X1 || Y2 <= Y1) return;
  HorizLine(X1, X2 - 1, Y1, Color);
  HorizLine(X1, X2 - 1, Y2 - 1, Color);
  VertLine(X1, Y1, Y2 - 1, Color);
  VertLine(X2 - 1, Y1, Y2 - 1, Color);
}

void TBitmap32::VertGradient(int X1, int Y1, int X2, int Y2, TColor Top, TColor Bottom) {
  // Rows are placed against the whole rectangle before clipping, so a
  // clipped gradient shows the same colours as the part of an unclipped one.
  const int Rows = Y2 - Y1;
  const int FirstRow = Y1;
  if (!Clip(X1, Y1, X2, Y2)) return;
  const TRGB A = ColorToRGB(ResolveSystemColor(Top));
  const TRGB B = ColorToRGB(ResolveSystemColor(Bottom));
  // From + (To - From) * Row / (Rows - 1), halves rounded up; the
  // numerator is never negative, so the division floors.
  auto Mix = [Rows](int From, int To, int Row) {
    if (Rows <= 1) return From;
    const int N = Rows - 1;
    return (2 * From * N + 2 * (To - From) * Row + N) / (2 * N);
  };
  ptrdiff_t Stride = 0;
  TPixel32* Pixels = this->Rows(Stride) + Y1 * Stride;
  for (int Y = Y1; Y < Y2; ++Y, Pixels += Stride) {
    const int Row = Y - FirstRow;
    const TPixel32 P = 0xFF000000u | TPixel32(Mix(A.R, B.R, Row)) << 16 | TPixel32(Mix(A.G, B.G, Row)) << 8 |
                       TPixel32(Mix(A.B, B.B, Row));
    FillRow(Pixels + X1, X2 - X1, P);
  }
}

void TBitmap32::Rectangle(int X1, int Y1, int X2, int Y2, TColor Pen, TColor Brush) {
  FillRect(X1 + 1, Y1 + 1, X2 - 1, Y2 - 1, Brush);
  FrameRect(X1, Y1, X2, Y2, Pen);
}

void TBitmap32::VertLine(int X, int Y1, int Y2, TColor Color) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  FillRect(X, Y1, X + 1, Y2 + 1, Color);
}

void TBitmap32::HorizLine(int X1, int X2, int Y, TColor Color) {
  if (X1 > X2) std::swap(X1, X2);
  FillRect(X1, Y, X2 + 1, Y + 1, Color);
}

void TBitmap32::TextOut(int X, int Y, const std::string& Text, TColor Color, int PixelSize) {
  if (Empty() || Text.empty()) return;
  QPainter Painter(&FImage);
  QFont Font;
  Font.setPixelSize(std::max(PixelSize, 1));
  Painter.setFont(Font);
  const TRGB C = ColorToRGB(ResolveSystemColor(Color));
  Painter.setPen(QColor(C.R, C.G, C.B));
  const QString S = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
  Painter.drawText(X, Y + Painter.fontMetrics().ascent(), S);
}

void TBitmap32::ToGrey() {
  // Luminance weights in 1/256 (0.30, 0.59, 0.11, adding up to 256): on
  // premultiplied channels the result never exceeds alpha, so the pixel
  // stays valid.
  for (int Y = 0; Y < Height(); ++Y) {
    TPixel32* P = Line(Y);
    for (int X = 0; X < Width(); ++X) {
      const TPixel32 V = P[X];
      const uint32_t R = (V >> 16) & 0xFF, G = (V >> 8) & 0xFF, B = V & 0xFF;
      const uint32_t L = (R * 77 + G * 151 + B * 28 + 128) >> 8;
      P[X] = (V & 0xFF000000u) | L << 16 | L << 8 | L;
    }
  }
}

void TBitmap32::StretchDraw(int X, int Y, int Width, int Height, const TBitmap32& Source) {
  if (Empty() || Source.Empty() || Width <= 0 || Height <= 0) return;
  QPainter Painter(&FImage);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Painter.drawImage(QRect(X, Y, Width, Height), Source.FImage);
}

TPixel32 TBitmap32::Pixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
  return Line(Y)[X];
}

TColor TBitmap32::PixelColor(int X, int Y) const {
  const TPixel32 P = Pixel(X, Y);
  return RGBToColor(uint8_t(P >> 16), uint8_t(P >> 8), uint8_t(P));
}

bool TBitmap32::SamePixels(const TBitmap32& Other) const {
  if (Width() != Other.Width() || Height() != Other.Height()) return false;
  const size_t RowBytes = size_t(Width()) * sizeof(TPixel32);
  for (int Y = 0; Y < Height(); ++Y)
    if (std::memcmp(Line(Y), Other.Line(Y), RowBytes) != 0) return false;
  return true;
}

void TBitmap32::Assign(const TBitmap32& Other) {
  if (Other.Empty()) {
    FImage = QImage();
    return;
  }
  if (Width() != Other.Width() || Height() != Other.Height()) FImage = NewImage(Other.Width(), Other.Height());
  const size_t RowBytes = size_t(Width()) * sizeof(TPixel32);
  for (int Y = 0; Y < Height(); ++Y) std::memcpy(Line(Y), Other.Line(Y), RowBytes);
}

}  // namespace Meterix::Platform
