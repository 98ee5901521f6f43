// The bitmap's drawing calls checked pixel by pixel on small pictures, the
// way the tray icon uses them.
#include "platform/graphics/bitmap32.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/svg_image.h"

namespace Meterix::Platform {
namespace {

constexpr TColor Red = RGBToColor(255, 0, 0);
constexpr TColor Blue = RGBToColor(0, 0, 255);
constexpr TColor White = RGBToColor(255, 255, 255);

// The picture as rows of characters: '.' transparent, 'R', 'B', 'W' for
// the three colours above, '?' for anything else.
std::string Picture(const TBitmap32& B) {
  std::string S;
  for (int Y = 0; Y < B.Height(); ++Y) {
    for (int X = 0; X < B.Width(); ++X) {
      const TPixel32 P = B.Pixel(X, Y);
      S += P == 0 ? '.'
           : P == ColorToPixel(Red)   ? 'R'
           : P == ColorToPixel(Blue)  ? 'B'
           : P == ColorToPixel(White) ? 'W'
                                      : '?';
    }
    S += '\n';
  }
  return S;
}

TEST(Bitmap32, ColourValuesBecomeOpaqueQtPixels) {
  EXPECT_EQ(ColorToPixel(RGBToColor(0x12, 0x34, 0x56)), 0xFF123456u);
  TBitmap32 B(2, 1);
  B.FillRect(0, 0, 1, 1, RGBToColor(0x12, 0x34, 0x56));
  EXPECT_EQ(B.PixelColor(0, 0), RGBToColor(0x12, 0x34, 0x56));
  EXPECT_EQ(B.PixelAlpha(0, 0), 255);
  EXPECT_EQ(B.PixelAlpha(1, 0), 0);
  EXPECT_EQ(B.Image().format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(Bitmap32, RectanglesExcludeTheirRightAndBottomEdgesAndAreClipped) {
  TBitmap32 B(6, 5);
  B.Rectangle(0, 0, 6, 5, Red, White);
  EXPECT_EQ(Picture(B),
            "RRRRRR\n"
            "RWWWWR\n"
            "RWWWWR\n"
            "RWWWWR\n"
            "RRRRRR\n");
  B.FillRect(4, 3, 100, 100, Blue);
  B.FillRect(-5, -5, 1, 1, Blue);
  EXPECT_EQ(Picture(B),
            "BRRRRR\n"
            "RWWWWR\n"
            "RWWWWR\n"
            "RWWWBB\n"
            "RRRRBB\n");
}

TEST(Bitmap32, VerticalGradientRunsFromTheFirstRowToTheLastAndIsClippedInPlace) {
  const TColor Top = RGBToColor(0, 100, 7), Bottom = RGBToColor(200, 0, 7);
  TBitmap32 B(3, 5);
  B.VertGradient(0, 0, 3, 5, Top, Bottom);
  // Steps of a quarter: 50 up in red, 25 down in green, blue unchanged.
  const TColor Rows[5] = {Top, RGBToColor(50, 75, 7), RGBToColor(100, 50, 7), RGBToColor(150, 25, 7), Bottom};
  for (int Y = 0; Y < 5; ++Y)
    for (int X = 0; X < 3; ++X) {
      EXPECT_EQ(B.PixelColor(X, Y), Rows[Y]) << X << "," << Y;
      EXPECT_EQ(B.PixelAlpha(X, Y), 255);
    }
  // Halves round up, whichever way the channel runs.
  TBitmap32 C(1, 3);
  C.VertGradient(0, 0, 1, 3, RGBToColor(0, 1, 0), RGBToColor(1, 0, 0));
  EXPECT_EQ(C.PixelColor(0, 1), RGBToColor(1, 1, 0));
  // Wide rectangles of a tall gradient still land on both end colours.
  TBitmap32 T(1, 1000);
  T.VertGradient(0, 0, 1, 1000, RGBToColor(255, 0, 255), RGBToColor(0, 255, 0));
  EXPECT_EQ(T.PixelColor(0, 0), RGBToColor(255, 0, 255));
  EXPECT_EQ(T.PixelColor(0, 999), RGBToColor(0, 255, 0));
  // Clipped: the visible rows keep the colours of the whole gradient.
  TBitmap32 D(2, 2);
  D.VertGradient(-4, -2, 1, 3, Top, Bottom);
  EXPECT_EQ(D.PixelColor(0, 0), Rows[2]);
  EXPECT_EQ(D.PixelColor(0, 1), Rows[3]);
  EXPECT_EQ(D.PixelAlpha(1, 0), 0);
  // One row is the top colour.
  TBitmap32 E(1, 1);
  E.VertGradient(0, 0, 1, 1, Top, Bottom);
  EXPECT_EQ(E.PixelColor(0, 0), Top);
}

// Long rows are filled another way than short ones; on a picture wider
// than both, every rectangle, clipped or not, covers exactly its own
// columns and rows, and the whole-picture fill and gradient reach every
// pixel of every row.
TEST(Bitmap32, WideFillsCoverExactlyTheirColumns) {
  const int W = 203, H = 5;
  const struct {
    int X1, X2;
  } Spans[] = {{0, 31}, {0, 32}, {1, 34}, {7, 40}, {5, 198}, {-9, 60}, {150, 260}, {-4, 300}, {0, W}, {100, 100}};
  for (const auto& S : Spans) {
    TBitmap32 B(W, H);
    B.FillRect(S.X1, 1, S.X2, 4, Red);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const bool Inside = X >= S.X1 && X < S.X2 && Y >= 1 && Y < 4;
        ASSERT_EQ(B.Pixel(X, Y), Inside ? ColorToPixel(Red) : 0u) << S.X1 << ".." << S.X2 << " at " << X << "," << Y;
      }
    B.VertGradient(S.X1, 0, S.X2, H, Blue, White);
    for (int X = 0; X < W; ++X) {
      const bool Inside = X >= S.X1 && X < S.X2;
      ASSERT_EQ(B.Pixel(X, 0), Inside ? ColorToPixel(Blue) : 0u) << S.X1 << ".." << S.X2 << " at " << X;
      ASSERT_EQ(B.Pixel(X, H - 1), Inside ? ColorToPixel(White) : 0u) << S.X1 << ".." << S.X2 << " at " << X;
    }
  }
  std::string AllBlue, AllClear;
  for (int Y = 0; Y < H; ++Y) {
    AllBlue += std::string(W, 'B') + '\n';
    AllClear += std::string(W, '.') + '\n';
  }
  TBitmap32 B(W, H);
  B.Fill(ColorToPixel(Blue));
  EXPECT_EQ(Picture(B), AllBlue);
  B.SetSize(W, H);
  EXPECT_EQ(Picture(B), AllClear);
}

TEST(Bitmap32, LinesIncludeBothEndsInEitherOrder) {
  TBitmap32 B(4, 4);
  B.VertLine(1, 3, 1, Red);
  B.HorizLine(3, 2, 0, Blue);
  B.VertLine(7, 0, 3, Red);  // outside: nothing
  EXPECT_EQ(Picture(B),
            "..BB\n"
            ".R..\n"
            ".R..\n"
            ".R..\n");
}

TEST(Bitmap32, SetSizeKeepsNothingOfTheOldPicture) {
  TBitmap32 B(3, 3);
  B.FillRect(0, 0, 3, 3, Red);
  B.SetSize(3, 3);
  EXPECT_EQ(Picture(B), "...\n...\n...\n");
  B.SetSize(0, 7);
  EXPECT_TRUE(B.Empty());
}

TEST(Bitmap32, GreyConversionKeepsAlphaAndUsesLuminance) {
  TBitmap32 B(3, 1);
  B.FillRect(0, 0, 1, 1, RGBToColor(255, 0, 0));
  B.FillRect(1, 0, 2, 1, RGBToColor(0, 255, 0));
  B.Image().setPixel(2, 0, 0x80400000u);  // half-transparent premultiplied red
  B.ToGrey();
  EXPECT_EQ(B.Pixel(0, 0), 0xFF4D4D4Du);  // 255 * 77 / 256
  EXPECT_EQ(B.Pixel(1, 0), 0xFF969696u);  // 255 * 151 / 256
  EXPECT_EQ(B.Pixel(2, 0), 0x80131313u);
}

TEST(Bitmap32, SamePixelsAndAssign) {
  TBitmap32 A(4, 4), B(4, 4), C(4, 5);
  EXPECT_TRUE(A.SamePixels(B));
  EXPECT_FALSE(A.SamePixels(C));
  A.FillRect(3, 3, 4, 4, Red);
  EXPECT_FALSE(A.SamePixels(B));
  const uchar* Memory = B.Image().constBits();
  B.Assign(A);
  EXPECT_TRUE(A.SamePixels(B));
  EXPECT_EQ(B.Image().constBits(), Memory);  // same size: no new memory
  C.Assign(A);
  EXPECT_TRUE(C.SamePixels(A));
}

// A chart draws its plot and its rates strip straight into their rows of
// the frame through views: what is drawn on a view lands in those rows
// and nowhere else, a copy of the frame taken before keeps its own pixels,
// and rows asked for beyond the frame are left out.
TEST(Bitmap32, RowViewsDrawIntoTheirRowsOfTheSource) {
  struct TCase {
    int FirstRow, Rows;
    const char* Expected;  // the frame after the view is filled with blue
    int ViewHeight;
  } const Cases[] = {
      {0, 2, "BBB\nBBB\nWWW\nWWW\n", 2},
      {1, 2, "WWW\nBBB\nBBB\nWWW\n", 2},
      {3, 5, "WWW\nWWW\nWWW\nBBB\n", 1},
      {-2, 1, "BBB\nWWW\nWWW\nWWW\n", 1},
      {4, 1, "WWW\nWWW\nWWW\nWWW\n", 0},
      {1, 0, "WWW\nWWW\nWWW\nWWW\n", 0},
  };
  for (const TCase& C : Cases) {
    TBitmap32 Frame(3, 4);
    Frame.FillRect(0, 0, 3, 4, White);
    const TBitmap32 Before = Frame;
    TBitmap32 View;
    View.ViewRows(Frame, C.FirstRow, C.Rows);
    EXPECT_EQ(View.Height(), C.ViewHeight) << C.FirstRow << "+" << C.Rows;
    EXPECT_EQ(View.Empty(), C.ViewHeight == 0) << C.FirstRow << "+" << C.Rows;
    View.FillRect(0, 0, 3, 4, Blue);
    EXPECT_EQ(Picture(Frame), C.Expected) << C.FirstRow << "+" << C.Rows;
    EXPECT_EQ(Picture(Before), "WWW\nWWW\nWWW\nWWW\n") << C.FirstRow << "+" << C.Rows;
  }
}

// The memory of a large picture that goes away is kept for the next one
// of its size; a copy of the picture that is still held must keep its
// pixels however many pictures of that size come and go meanwhile, and
// each new picture starts as its own call promises.
TEST(Bitmap32, ReusedMemoryNeverReachesAPictureStillHeld) {
  constexpr int W = 400, H = 300;  // large enough to be kept
  std::vector<QImage> Held;
  for (int Round = 0; Round < 12; ++Round) {
    const TColor Colour = Round % 2 ? Red : Blue;
    TBitmap32 Picture;
    if (Round % 3 == 0) {
      Picture.SetSize(W, H);
      ASSERT_EQ(Picture.Pixel(W - 1, H - 1), 0u) << "round " << Round;
      ASSERT_EQ(Picture.Pixel(0, 0), 0u) << "round " << Round;
    } else {
      Picture.SetSizeForOverwrite(W, H);
    }
    Picture.FillRect(0, 0, W, H, Colour);
    // Half the rounds keep a copy of what they drew; the other half let
    // their memory go back.
    if (Round % 2 == 0) Held.push_back(Picture.Image());
    TBitmap32 Other;
    Other.Assign(Picture);
    EXPECT_TRUE(Other.SamePixels(Picture)) << "round " << Round;
  }
  ASSERT_EQ(Held.size(), 6u);
  for (const QImage& Image : Held)
    for (const QPoint P : {QPoint(0, 0), QPoint(W / 2, H / 2), QPoint(W - 1, H - 1)})
      EXPECT_EQ(Image.pixel(P), ColorToPixel(Blue)) << P.x() << "," << P.y();
}

TEST(Bitmap32, StretchDrawBlendsBySourceAlpha) {
  TBitmap32 Back(4, 4), Over(2, 2);
  Back.FillRect(0, 0, 4, 4, White);
  Over.FillRect(0, 0, 1, 2, Red);  // right column stays transparent
  Back.StretchDraw(0, 0, 4, 4, Over);
  EXPECT_EQ(Back.PixelColor(0, 0), Red);
  EXPECT_EQ(Back.PixelColor(0, 3), Red);
  EXPECT_EQ(Back.PixelColor(3, 0), White);
  EXPECT_EQ(Back.PixelColor(3, 3), White);
}

TEST(Bitmap32, TextIsDrawnInItsColour) {
  TBitmap32 B(24, 16);
  B.FillRect(0, 0, 24, 16, White);
  B.TextOut(1, 1, "M", Red, 12);
  int Reddish = 0;
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 24; ++X) {
      const TRGB C = ColorToRGB(B.PixelColor(X, Y));
      if (C.R == 255 && C.G < 128 && C.B < 128) ++Reddish;
    }
  EXPECT_GT(Reddish, 5);
}

TEST(SvgImage, RendersIntoTheGivenRectangleAndRejectsBrokenDocuments) {
  const std::string Square =
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
      "<rect x='0' y='0' width='10' height='10' fill='#0000ff'/></svg>";
  TBitmap32 B(8, 8);
  RenderSvg(Square, B, 4, 4, 4, 4);
  EXPECT_EQ(B.Pixel(2, 2), 0u);
  EXPECT_EQ(B.Pixel(3, 5), 0u);
  EXPECT_EQ(B.PixelColor(5, 5), Blue);
  EXPECT_EQ(B.PixelAlpha(7, 7), 255);
  EXPECT_THROW(RenderSvg("<svg", B, 0, 0, 8, 8), ESvgError);
}

}  // namespace
}  // namespace Meterix::Platform
