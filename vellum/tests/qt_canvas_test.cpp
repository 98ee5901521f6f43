// The Qt canvas paints the tree as the Qt-free canvas does (the same tree
// painted on both gives the same pixels wherever no text or smoothing is
// involved, and the Qt canvas shows the artwork where the other has none),
// rows meet without a seam at fractional device pixel ratios,
// and text is measured and drawn by the font engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "fake_vellum_host.h"
#include "test_tree.h"
#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/qt/vellum_qt_canvas.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;
using Testing::TFakeVellumHost;
using Testing::TTestTree;

constexpr TColor White = RGBToColor(255, 255, 255);
constexpr TColor Stripe = RGBToColor(200, 220, 240);

struct TTreeFixture {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  explicit TTreeFixture(uint32_t NodeHeight) {
    Host.Tree = &Tree;
    Host.Client = {160, 120};
    Tree.SetColor(White);
    Tree.Colors().Set(ciOddRowColor, Stripe);
    Tree.Colors().Set(ciTreeLineColor, RGBToColor(90, 0, 0));
    Tree.Colors().Set(ciGridLineColor, RGBToColor(0, 90, 0));
    Tree.Colors().Set(ciFocusedSelectionColor, RGBToColor(0, 80, 200));
    Tree.Colors().Set(ciFocusedSelectionBorderColor, RGBToColor(0, 40, 100));
    Tree.SetDefaultNodeHeight(NodeHeight);
    Tree.SetRootNodeCount(4);
    PVellumNode First = Tree.GetFirst();
    Tree.AddChild(First);
    Tree.AddChild(First);
    Tree.SetExpanded(First, true);
  }
};

void Save(const QImage& Image, const char* Name) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  Image.save(QString(METERIX_ARTIFACT_DIR) + "/" + Name + ".png");
}

TEST(QtCanvasTest, PaintsTheTreeLikeThePixelCanvas) {
  struct TCase {
    const char* Name;
    bool Grid, Selected, Buttons;
  };
  const TCase Cases[] = {
      {"vellum_qt_plain", false, false, false},
      {"vellum_qt_grid", true, false, false},
      {"vellum_qt_selection", false, true, false},
      {"vellum_qt_buttons", false, false, true},
  };
  for (const TCase& C : Cases) {
    TTreeFixture F(19);
    F.Host.HasFocus = true;
    TVellumPaintOptions P = F.Tree.TreeOptions().PaintOptions();
    P.Set(toShowHorzGridLines, C.Grid);
    P.Set(toShowButtons, C.Buttons);
    F.Tree.TreeOptions().SetPaintOptions(P);
    if (C.Selected) F.Tree.SetSelected(F.Tree.GetFirst()->NextSibling, true);
    TVellumPixelCanvas Plain(160, 120);
    TVellumQtCanvas Qt(160, 120);
    F.Tree.PaintWindow(Plain, {0, 0, 160, 120});
    F.Tree.PaintWindow(Qt, {0, 0, 160, 120});
    const QImage& Image = Qt.Image();
    Save(Image, C.Name);
    // The expand button is where the canvases part: the Qt canvas shows
    // the artwork's picture (the first row is expanded: a minus) over the
    // row's colour, the pixel canvas its framed square.
    QRect Button;
    QImage Expected;
    if (C.Buttons) {
      PVellumNode First = F.Tree.GetFirst();
      const int32_t Size = F.Tree.ButtonSize();
      Button = QRect(F.Tree.ExpandButtonLeft(1), F.Tree.ExpandButtonTop(F.Tree.GetGlyphAnchor(First, 0, 0)), Size,
                     Size);
      const std::string_view Png = FindArtwork(GlyphResourceName(itWindowsMinusNormal, tmLight, Size));
      QImage Picture;
      ASSERT_TRUE(Picture.loadFromData(reinterpret_cast<const uchar*>(Png.data()), int(Png.size()), "PNG"));
      Expected = QImage(Size, Size, QImage::Format_ARGB32);
      Expected.fill(QColor(200, 220, 240));  // the first row's stripe
      QPainter(&Expected).drawImage(0, 0, Picture);
    }
    int32_t Differences = 0;
    for (int32_t Y = 0; Y < 120; ++Y)
      for (int32_t X = 0; X < 160; ++X) {
        const QRgb Want = Button.contains(X, Y) ? Expected.pixel(X - Button.left(), Y - Button.top())
                                                : QRgb(Plain.Pixel(X, Y));
        if (Image.pixel(X, Y) != Want && Differences++ < 5)
          ADD_FAILURE() << C.Name << " at " << X << "," << Y << std::hex << ": " << Image.pixel(X, Y) << " vs "
                        << Want;
      }
    EXPECT_EQ(Differences, 0) << C.Name;
  }
}

TEST(QtCanvasTest, RowsMeetWithoutASeamAtFractionalRatios) {
  // Rows of 19 pixels at 1.5 end on half device pixels; every device row
  // must still be wholly one row's colour, never transparent or a blend.
  for (double Scale : {1.0, 1.25, 1.5, 2.0}) {
    TTreeFixture F(19);
    TVellumPaintOptions P = F.Tree.TreeOptions().PaintOptions();
    P.Exclude(toShowTreeLines);
    P.Exclude(toShowButtons);
    F.Tree.TreeOptions().SetPaintOptions(P);
    TVellumQtCanvas Qt(160, 120, Scale);
    F.Tree.PaintWindow(Qt, {0, 0, 160, 120});
    const QImage& Image = Qt.Image();
    Save(Image, Scale == 1.5 ? "vellum_qt_rows_at_1_5" : "vellum_qt_rows");
    const QRgb A = 0xFF000000u | (Meterix::Platform::ColorToRGB(Stripe).R << 16) |
                   (Meterix::Platform::ColorToRGB(Stripe).G << 8) | Meterix::Platform::ColorToRGB(Stripe).B;
    for (int Y = 0; Y < Image.height(); ++Y) {
      const QRgb Px = Image.pixel(Image.width() / 2, Y);
      EXPECT_TRUE(Px == A || Px == 0xFFFFFFFFu) << "scale " << Scale << " device row " << Y << std::hex << " " << Px;
    }
  }
}

TEST(QtCanvasTest, APolygonCoversTheSameLogicalPixelsAtEveryRatio) {
  // The header's sort triangle as drawn without artwork: outline and fill
  // cover logical columns 91..101 of its widest row and 96 alone at its
  // tip, at every device ratio (at 1.5 an outline one device pixel wide
  // once left column 101 short).
  const TColor Ink = RGBToColor(10, 20, 200);
  for (double Scale : {1.0, 1.5, 2.0}) {
    TVellumQtCanvas Qt(160, 40, Scale);
    Qt.Brush = {Ink, bsSolidBrush};
    Qt.Pen = {Ink, psSolid, 1};
    const TPoint P[] = {{91, 14}, {101, 14}, {96, 9}};
    Qt.Polygon(P, 3);
    const QImage& Image = Qt.Image();
    const QRgb Want = qRgb(10, 20, 200);
    auto At = [&](int X, int Y) { return Image.pixel(int((X + 0.5) * Scale), int((Y + 0.5) * Scale)); };
    for (int X = 91; X <= 101; ++X) EXPECT_EQ(At(X, 14), Want) << "scale " << Scale << " x " << X;
    EXPECT_NE(At(90, 14), Want) << "scale " << Scale;
    EXPECT_NE(At(102, 14), Want) << "scale " << Scale;
    EXPECT_EQ(At(96, 9), Want) << "scale " << Scale;
    EXPECT_NE(At(96, 8), Want) << "scale " << Scale;
  }
}

TEST(QtCanvasTest, TextIsMeasuredAndDrawn) {
  TVellumQtCanvas Qt(200, 40);
  Qt.Font.Height = 16;
  Qt.Brush = {White, bsSolidBrush};
  Qt.FillRect({0, 0, 200, 40});
  const TSize Short = Qt.TextExtent("Mi"), Long = Qt.TextExtent("Minimum");
  EXPECT_GT(Long.Width, Short.Width);
  EXPECT_GE(Short.Height, 16);
  TRect R{10, 5, 190, 35};
  Qt.FontColor = RGBToColor(0, 0, 0);
  Qt.DrawText("Minimum", R, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  const QImage& Image = Qt.Image();
  int32_t Dark = 0, Outside = 0;
  for (int Y = 0; Y < 40; ++Y)
    for (int X = 0; X < 200; ++X)
      if (qGray(Image.pixel(X, Y)) < 128) (X >= 10 && X < 10 + Long.Width + 1 ? Dark : Outside)++;
  EXPECT_GT(Dark, 20);
  EXPECT_EQ(Outside, 0);
  TRect Calc{0, 0, 1, 1};
  Qt.DrawText("Minimum", Calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_NEAR(Calc.Right, Long.Width, 1);
}

}  // namespace
}  // namespace Vellum
