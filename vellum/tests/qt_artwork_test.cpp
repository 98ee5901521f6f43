// The tree's artwork on Qt: the glyph picture cache and the shared check
// image lists hold every picture at its size, and the widget draws them at
// the device pixels of the screen (the program runs once per device pixel
// ratio: 1, 1.5 and 2, and at 144 and 192 logical dpi).  Pixel checks compare the grabbed viewport with an
// oracle: the decoded PNG over the row's colour, the style's own indicator
// drawn by hand, or a picture of a known solid colour; screenshots are kept
// under the build's test-artifacts.  The shared artwork is freed with the
// application object: a child program shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <set>

#include "platform/ui/multi_res_image_list.h"
#include "vellum/qt/vellum_icon_cache.h"
#include "vellum/qt/vellum_shared_artwork.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;
using Meterix::Platform::TMultiResImageList;

// Builds small trees and artwork objects, sets one visible condition at a time, and judges the
// result pixel by pixel. A pixel test configures a TWidget, grabs its viewport once, asks the tree
// for the logical place of the glyph, maps that place with Device and compares it with an oracle
// or a known colour. Everything that affects the look has to be set before Grab, as the image is a
// snapshot. Most of these tests also compare with a picture that must not match, so a comparison
// that accepts everything would fail. The palette and the check image lists are shared by the
// whole process; other state lives in the test's own locals.
constexpr TColor White = RGBToColor(255, 255, 255);
constexpr int32_t RowHeight = 20;

// Handling one event can post others, such as a repaint asked for by a change, so a single pass
// could return with paints still queued.
void ProcessEvents() {
  for (int I = 0; I < 3; ++I) QApplication::processEvents();
}

// A tree of Rows top-level rows on white, without tree lines, 20 pixels
// high at 96 dpi.
struct TWidget {
  TVellumStringTree Tree;
  explicit TWidget(uint32_t Rows = 3, int Width = 240, int Height = 160) {
    Tree.resize(Width, Height);
    Tree.SetColor(White);
    Tree.SetDefaultNodeHeight(uint32_t(Tree.Scaled(RowHeight)));  // room for scaled glyphs
    // P is a copy of the option set: the change reaches the tree only through SetPaintOptions
    // below. Misc and Paint go the same way, so the other options keep their values.
    TVellumPaintOptions P = Tree.TreeOptions().PaintOptions();
    P.Exclude(toShowTreeLines);
    Tree.TreeOptions().SetPaintOptions(P);
    Tree.SetRootNodeCount(Rows);
  }
  // Can be fractional, for example 1.5, so callers multiply first and round afterwards.
  double Ratio() const { return Tree.devicePixelRatioF(); }
  // Renders the viewport even when the tree was not shown. The result is in device pixels: 240
  // logical pixels at ratio 1.5 become 360. The ratio in the file name keeps runs at different
  // ratios from overwriting each other's screenshots.
  QImage Grab(const QString& Name) {
    QImage Image = Tree.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QDir().mkpath(METERIX_ARTIFACT_DIR);
    Image.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_artwork_" + Name + "_" + QString::number(Ratio()) + ".png");
    return Image;
  }
  // Walks visible rows, so children of a collapsed node are not counted. Index must be below the
  // number of visible rows, as the walk has no check for its end.
  PVellumNode Row(uint32_t Index) {
    PVellumNode Run = Tree.GetFirst();
    for (uint32_t I = 0; I < Index; ++I) Run = Tree.GetNextVisible(Run);
    return Run;
  }
  void Misc(TVellumMiscOption Option, bool On) {
    TVellumMiscOptions M = Tree.TreeOptions().MiscOptions();
    M.Set(Option, On);
    Tree.TreeOptions().SetMiscOptions(M);
  }
  void Paint(TVellumPaintOption Option, bool On) {
    TVellumPaintOptions P = Tree.TreeOptions().PaintOptions();
    P.Set(Option, On);
    Tree.TreeOptions().SetPaintOptions(P);
  }
};

// Mean absolute channel difference between Size device pixels of A at
// AtA and of B at AtB (pixels outside either count as 255 apart).
double MeanDifference(const QImage& A, QPoint AtA, const QImage& B, QPoint AtB, QSize Size) {
  // Alpha is ignored. Size must not be empty, or the division at the end is 0 by 0. Example: of
  // two pixels one is equal and one lies outside, so Sum is 765 and the result 765 / (3 × 2 × 1) =
  // 127.5.
  double Sum = 0;
  for (int Y = 0; Y < Size.height(); ++Y)
    for (int X = 0; X < Size.width(); ++X) {
      const QPoint PA = AtA + QPoint(X, Y), PB = AtB + QPoint(X, Y);
      // Tested before any read, since QImage::pixel has no defined result for a position outside
      // the image. The 765 makes a misplaced glyph count as a bad match rather than be skipped.
      if (!A.valid(PA) || !B.valid(PB)) {
        Sum += 255 * 3;
        continue;
      }
      const QRgb CA = A.pixel(PA), CB = B.pixel(PB);
      Sum += std::abs(qRed(CA) - qRed(CB)) + std::abs(qGreen(CA) - qGreen(CB)) + std::abs(qBlue(CA) - qBlue(CB));
    }
  return Sum / (3.0 * Size.width() * Size.height());
}

// The best match of Oracle within one device pixel of At in Image.
double BestMatch(const QImage& Image, QPoint At, const QImage& Oracle) {
  // Tries nine offsets, because rounding a logical place to device pixels can differ by one from
  // the rounding in the drawing. The start value lies above any real mean, which is at most 255.
  // An empty Oracle yields 0 by 0 each time, std::min then keeps Best, and the 1e9 returned fails
  // any upper limit.
  double Best = 1e9;
  for (int DY = -1; DY <= 1; ++DY)
    for (int DX = -1; DX <= 1; ++DX)
      Best = std::min(Best, MeanDifference(Image, At + QPoint(DX, DY), Oracle, {0, 0}, Oracle.size()));
  return Best;
}

// A picture composed over white, the way a row shows it.
QImage OverWhite(const QImage& Picture) {
  QImage Out(Picture.size(), QImage::Format_ARGB32);
  // A new QImage has undefined contents, so the white must be laid down before the picture is
  // blended over it.
  Out.fill(Qt::white);
  QPainter P(&Out);
  P.drawImage(0, 0, Picture);
  return Out;
}

// Rounds halves away from zero: logical 13 at ratio 1.5 is 19.5 and becomes 20. All expected
// places go through here, so a change of rounding moves every sample point.
QPoint Device(QPoint Logical, double Ratio) {
  return {int(std::lround(Logical.x() * Ratio)), int(std::lround(Logical.y() * Ratio))};
}

// --- the glyph picture cache -----------------------------------------------------------

TEST(VellumIconCacheTest, EveryWantedSizeGivesThePictureOfItsStoredSize) {
  TVellumIconCache Cache;
  std::set<const QImage*> Distinct;
  for (TThemeMode Theme : {tmLight, tmDark})
    for (int K = 0; K < IconTypeCount; ++K)
      for (int32_t Size = 1; Size <= 60; ++Size) {
        const TIconType Kind = TIconType(K);
        const QImage* Picture = Cache.GetIcon(Kind, Theme, Size);
        ASSERT_NE(Picture, nullptr) << GlyphResourceName(Kind, Theme, Size);
        const int32_t Stored = GlyphArtworkSize(Kind, Size);
        EXPECT_EQ(Picture->size(), QSize(Stored, Stored)) << K << " " << Size;
        EXPECT_EQ(Cache.GetIcon(Kind, Theme, Size), Picture) << "decoded once";
        // Counts addresses, not contents: wanted sizes that share a stored picture must give the
        // same pointer and so add one entry. The total below is 2 × (168 + 16) = 368.
        Distinct.insert(Picture);
      }
  // Eight button kinds at 21 odd sizes, four others at 4 sizes, two themes.
  EXPECT_EQ(Distinct.size(), size_t(2 * (8 * 21 + 4 * 4)));
  // A larger count here would mean that the cache decoded a picture it then did not hand out.
  EXPECT_EQ(Cache.LoadedCount(), Distinct.size());
  Cache.Clear();
  // Distinct still holds the addresses from before Clear; nothing reads through them from here on.
  EXPECT_EQ(Cache.LoadedCount(), 0u);
  EXPECT_NE(Cache.GetIcon(itSortAscending, tmLight, 11), nullptr) << "loads again after Clear";
}

TEST(VellumIconCacheTest, ClampsAsTheStoredSizesAllow) {
  struct TCase {
    TIconType Kind;
    int32_t Wanted, Width;
  };
  // Button kinds have odd sizes from 9 to 49: an even wish goes down by one (12 gives 11), and
  // wishes outside the range go to its ends (0 gives 9, 60 gives 49). Sort arrows and drop marks
  // take the nearest of 16, 24, 32 and 48, which can be smaller than the wish: 33 gives 32.
  const TCase Cases[] = {
      {itWindowsPlusNormal, 12, 11}, {itWindowsPlusNormal, 8, 9},    {itWindowsPlusNormal, 60, 49},
      {itWindowsMinusHot, 0, 9},     {itTriangleExpandedHot, 20, 19}, {itSortAscending, 11, 16},
      {itSortDescending, 22, 24},    {itSortAscending, 33, 32},      {itSortDescending, 44, 48},
      {itDropMarkLeft, 24, 24},      {itDropMarkRight, 48, 48},      {itDropMarkLeft, 200, 48},
  };
  TVellumIconCache Cache;
  for (const TCase& C : Cases) {
    const QImage* Picture = Cache.GetIcon(C.Kind, tmLight, C.Wanted);
    ASSERT_NE(Picture, nullptr);
    EXPECT_EQ(Picture->width(), C.Width) << int(C.Kind) << " " << C.Wanted;
  }
}

TEST(VellumIconCacheTest, StatesAndThemesArePicturesApart) {
  TVellumIconCache Cache;
  struct TPair {
    TIconType A, B;
    TThemeMode ThemeA, ThemeB;
  };
  // Each pair differs in one respect only: state, direction, or theme. A failure therefore names
  // the distinction that was lost.
  const TPair Pairs[] = {
      {itWindowsPlusNormal, itWindowsPlusHot, tmLight, tmLight},
      {itWindowsPlusNormal, itWindowsMinusNormal, tmLight, tmLight},
      {itTriangleCollapsedNormal, itTriangleExpandedNormal, tmDark, tmDark},
      {itTriangleExpandedNormal, itTriangleExpandedHot, tmDark, tmDark},
      {itWindowsPlusNormal, itWindowsPlusNormal, tmLight, tmDark},
      {itSortAscending, itSortDescending, tmLight, tmLight},
      {itSortAscending, itSortAscending, tmLight, tmDark},
  };
  for (const TPair& P : Pairs)
    for (int32_t Size : {9, 13, 19, 25, 49}) {
      const QImage* A = Cache.GetIcon(P.A, P.ThemeA, Size);
      const QImage* B = Cache.GetIcon(P.B, P.ThemeB, Size);
      ASSERT_TRUE(A && B);
      // Compares the pictures' contents. Comparing the pointers would pass even if two kinds had
      // been given the same artwork.
      EXPECT_NE(*A, *B) << int(P.A) << " " << int(P.B) << " " << Size;
    }
}

// --- shared check image lists ------------------------------------------------------------

TEST(VellumCheckImagesTest, SharedListsHoldTheCheckArtworkAtEveryResolution) {
  // The system and flat kinds have no pictures of their own, so a null list is their normal answer
  // and callers must expect it.
  EXPECT_EQ(CheckImageList(ckSystem), nullptr);
  EXPECT_EQ(CheckImageList(ckFlat), nullptr);
  EXPECT_EQ(CreateCheckImageList(ckSystem), nullptr);
  for (TCheckImageKind Kind : {ckLightCheck, ckDarkCheck}) {
    TMultiResImageList* List = CheckImageList(Kind);
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(CheckImageList(Kind), List) << "one list per kind for all trees";
    EXPECT_EQ(List->BaseWidth(), 16);
    EXPECT_EQ(List->Resolutions(), (std::vector<int>{16, 24, 32, 40, 48}));
    // Index 0 is the blank picture and 1 to 24 are the artwork numbers, so a picture number is
    // used as the list index without any shift.
    ASSERT_EQ(List->Count(), 25);
    for (int Size : {16, 24, 32, 40, 48}) {
      const QImage Blank = List->Picture(0, Size);
      ASSERT_EQ(Blank.width(), Size);
      // Starts true and is cleared by the first pixel with any alpha, so the whole square has to
      // be empty.
      bool Transparent = true;
      for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) Transparent &= qAlpha(Blank.pixel(X, Y)) == 0;
      EXPECT_TRUE(Transparent) << Size;
      for (int Number = 1; Number <= 24; ++Number) {
        const QImage Expected = LoadCheckImage(Number, Kind == ckDarkCheck, Size);
        ASSERT_EQ(Expected.size(), QSize(Size, Size)) << Number;
        // Comparing QImages of different formats gives unequal even for the same colours, hence
        // the conversion to the format the list hands out.
        EXPECT_EQ(List->Picture(Number, Size), Expected.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << Number << " at " << Size;
      }
    }
    EXPECT_NE(List->Picture(13, 16), List->Picture(9, 16)) << "checked against unchecked";
  }
  EXPECT_NE(CheckImageList(ckLightCheck)->Picture(9, 24), CheckImageList(ckDarkCheck)->Picture(9, 24));
  // Numbers run from 1 to 24. Outside them, and for a size that is not stored (20 lies between 16
  // and 24), the loader answers with a null image instead of scaling a neighbour.
  EXPECT_TRUE(LoadCheckImage(0, false, 16).isNull());
  EXPECT_TRUE(LoadCheckImage(25, false, 16).isNull());
  EXPECT_TRUE(LoadCheckImage(1, false, 20).isNull());
}

// --- glyphs on the screen ----------------------------------------------------------------

TEST(VellumArtworkPixelTest, ExpandButtonsUseTheArtworkOfTheirDevicePixels) {
  // A 13-pixel button covers 13 × ratio device pixels; the picture of
  // round(13 × ratio) (made odd) is stretched over them, light or dark
  // by the window colour.
  const QPalette Saved = QApplication::palette();
  struct TCase {
    const char* Name;
    QColor Base;
    TThemeMode Theme;
    bool Expanded;
  };
  const TCase Cases[] = {{"light_collapsed", Qt::white, tmLight, false},
                         {"light_expanded", Qt::white, tmLight, true},
                         {"dark_collapsed", QColor(32, 32, 32), tmDark, false}};
  for (const TCase& C : Cases) {
    QPalette P = Saved;
    // Base only selects the light or dark picture here: TWidget gives the tree its own white
    // colour, which is why the oracle is filled with white in the dark case too.
    P.setColor(QPalette::Base, C.Base);
    QApplication::setPalette(P);
    TWidget W;
    PVellumNode First = W.Row(0);
    // The expand button belongs to a row that has something to expand, so the child must exist
    // before SetExpanded.
    W.Tree.AddChild(First);
    W.Tree.SetExpanded(First, C.Expanded);
    const QImage Image = W.Grab(QString("button_") + C.Name);
    const double Ratio = W.Ratio();
    // 13 at 96 dpi, scaled with the font's pixels per inch.
    const int32_t Size = W.Tree.ButtonSize();
    const TRect R{W.Tree.ExpandButtonLeft(1), W.Tree.ExpandButtonTop(W.Tree.GetGlyphAnchor(First, 0, 0)), 0, 0};
    const TRect Button{R.Left, R.Top, R.Left + Size, R.Top + Size};
    // The oracle: the expected picture drawn the same way over white.
    auto Reference = [&](int32_t Artwork) {
      // Has the logical size and ratio of the viewport, so the same device position At can be used
      // in both images and edge pixels are rounded alike.
      TVellumQtCanvas Canvas(W.Tree.viewport()->width(), W.Tree.viewport()->height(), Ratio);
      Canvas.Brush = {White, bsSolidBrush};
      Canvas.FillRect({0, 0, Canvas.Width(), Canvas.Height()});
      EXPECT_TRUE(Canvas.DrawGlyph(C.Expanded ? itWindowsMinusNormal : itWindowsPlusNormal, C.Theme, Artwork, Button,
                                   gpStretch));
      return Canvas.Image().convertToFormat(QImage::Format_ARGB32);
    };
    // With the default rounding mode nearbyint takes halves to the even number: 13 × 1.5 = 19.5
    // becomes 20, and the stored odd size is 19. The plus kind serves for the expanded case as
    // well, since both button kinds share their sizes.
    const int32_t Expected = GlyphArtworkSize(itWindowsPlusNormal, int32_t(std::nearbyint(Size * Ratio)));
    const QPoint At = Device({Button.Left, Button.Top}, Ratio);
    // Rounded up so that a partly covered last column and row are compared too: 19.5 gives 20.
    const QSize Span(int(std::ceil(Size * Ratio)), int(std::ceil(Size * Ratio)));
    EXPECT_LE(MeanDifference(Image, At, Reference(Expected), At, Span), 0.5) << C.Name << " ratio " << Ratio;
    // The picture differs from the next smaller one stretched, so the
    // check tells the sizes apart.
    EXPECT_GT(MeanDifference(Image, At, Reference(Expected - 2), At, Span), 2.0) << C.Name;
    // The glyph covers its square of device pixels and no more.
    EXPECT_EQ(Image.pixel(At.x() + Span.width() + 1, At.y() + Span.height() / 2), qRgb(255, 255, 255)) << C.Name;
  }
  // The palette belongs to the application and would change the trees of later tests. The loop
  // uses only EXPECT checks, which do not leave the test, so this line is reached after a failure
  // as well.
  QApplication::setPalette(Saved);
}

TEST(VellumArtworkPixelTest, SortGlyphIsDrawnAtItsOwnDevicePixels) {
  // The arrow covers 60 % of its picture's width: of the 16-pixel picture
  // at ratios 1 and 1.5, of the 24-pixel one at 2; never scaled by the
  // ratio on top.
  for (TSortDirection Direction : {sdAscending, sdDescending}) {
    TWidget W;
    TVellumHeader& H = W.Tree.Header();
    H.Columns().Add().SetWidth(120);
    H.Options.Include(hoVisible);
    H.Options.Include(hoShowSortGlyphs);
    H.SetHeight(24);
    H.SortColumn = 0;
    H.SortDirection = Direction;
    const QImage Image = W.Grab(Direction == sdAscending ? "sort_up" : "sort_down");
    const double Ratio = W.Ratio();
    // Samples the plain header colour well left of the glyph, at half the header's height of 24.
    // Both the search below and Width measure contrast against it.
    const QRgb Face = Image.pixel(Device({40, 12}, Ratio));
    // The bounds start inside out, so the first hit sets all four. If no pixel stands out, Right
    // stays -1 and the ASSERT stops the test before the bounds are used.
    int Left = 1 << 20, Right = -1, Top = 1 << 20, Bottom = -1;
    // Searches logical columns 83 to 114 and rows 2 to 22: the place of the glyph with some room
    // around it, but clear of the header's edges, whose lines would otherwise widen the bounds.
    for (int Y = int(2 * Ratio); Y < int(22 * Ratio); ++Y)
      for (int X = int((120 - 29 - 8) * Ratio); X < int((120 - 6) * Ratio); ++X) {
        const QRgb C = Image.pixel(X, Y);
        // The threshold leaves out faint, smoothed edge pixels, which is one reason the size check
        // allows two pixels of tolerance.
        if (std::abs(qGray(C) - qGray(Face)) > 60) {
          Left = std::min(Left, X), Right = std::max(Right, X);
          Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
        }
      }
    ASSERT_GE(Right, 0) << "no sort glyph at ratio " << Ratio;
    // 11 × 1.5 = 16.5 still takes the 16-pixel picture, while 11 × 2 = 22 takes the 24-pixel one.
    // The arrow is then about 9.6 or 14.4 device pixels wide; a 16-pixel picture doubled for ratio
    // 2 would give 19.2 and fail.
    const int32_t Artwork = SizeClass(11, Ratio);
    EXPECT_NEAR(Right - Left + 1, 0.6 * Artwork, 2.0) << "ratio " << Ratio;
    // Centred on the 11 × 9 place 29 to 18 pixels from the right edge.
    EXPECT_NEAR((Left + Right + 1) / 2.0, (120 - 23.5) * Ratio, 1.5);
    // Right and Bottom are inclusive, so 1 is added to get the middle of the covered span. The
    // header is 24 high, hence 12.
    EXPECT_NEAR((Top + Bottom + 1) / 2.0, 12 * Ratio, 1.5);
    // Up for ascending: the widest row is the lowest.
    auto Width = [&](int Y) {
      // Counts contrasting pixels in one row with the threshold of the search, so the top and
      // bottom rows each hold at least one.
      int N = 0;
      for (int X = Left; X <= Right; ++X) N += std::abs(qGray(Image.pixel(X, Y)) - qGray(Face)) > 60;
      return N;
    };
    if (Direction == sdAscending) {
      EXPECT_GT(Width(Bottom), Width(Top));
    } else {
      EXPECT_GT(Width(Top), Width(Bottom));
    }
  }
}

// --- check boxes -------------------------------------------------------------------------

struct TCheckCase {
  const char* Name;
  TCheckType Type;
  TCheckState State;
  bool Hot, NodeDisabled, TreeDisabled;
  int32_t Number;                     // the picture expected
  std::vector<int32_t> NotNumbers;    // pictures it must not be
};

// Both check box tests walk this table, the system one finds its expectation by Name, and the flat
// box test takes entry 1 by position. Keep the checked box there when adding cases.
const std::vector<TCheckCase>& CheckCases() {
  // Numbers come in blocks of four: radio off from 1, radio on from 5, box unchecked from 9,
  // checked from 13, mixed from 17. Within a block the order is normal, hot, pressed, disabled, so
  // a checked pressed box is 13 + 2 = 15. Disabled wins over hot: the disabled hot box expects 12,
  // not 10.
  static const std::vector<TCheckCase> Cases = {
      {"box_unchecked", ctCheckBox, csUncheckedNormal, false, false, false, 9, {13, 10}},
      {"box_checked", ctCheckBox, csCheckedNormal, false, false, false, 13, {9, 14}},
      {"box_mixed", ctTriStateCheckBox, csMixedNormal, false, false, false, 17, {9, 13}},
      {"box_hot", ctCheckBox, csUncheckedNormal, true, false, false, 10, {9, 12}},
      {"box_pressed", ctCheckBox, csCheckedPressed, false, false, false, 15, {13, 14}},
      {"box_disabled", ctCheckBox, csCheckedNormal, false, true, false, 16, {13}},
      {"box_disabled_hot", ctCheckBox, csUncheckedNormal, true, true, false, 12, {10, 9}},
      {"box_tree_disabled", ctCheckBox, csUncheckedNormal, false, false, true, 12, {9}},
      {"radio_off", ctRadioButton, csUncheckedNormal, false, false, false, 1, {5, 9}},
      {"radio_on_hot", ctRadioButton, csCheckedNormal, true, false, false, 6, {5, 2}},
  };
  return Cases;
}

// The tree for a check case: the check box on the first row, the mouse
// over it for a hot case.
void SetUpCheck(TWidget& W, const TCheckCase& C) {
  W.Misc(toCheckSupport, true);
  PVellumNode Node = W.Row(0);
  W.Tree.SetCheckType(Node, C.Type);
  // Written straight into the node, so a pressed state can be shown without playing a mouse click.
  Node->CheckState = C.State;
  W.Tree.SetDisabled(Node, C.NodeDisabled);
  if (C.TreeDisabled) W.Tree.setEnabled(false);
  if (C.Hot) {
    const int32_t Anchor = W.Tree.GetGlyphAnchor(Node, 0, 0);
    // Eight pixels right of the box's left edge and at its vertical middle, so the point falls
    // inside the check box that CheckPlace describes.
    W.Tree.MouseMove({}, {W.Tree.Margin() + int32_t(W.Tree.Indent()) + 8, Anchor});
    // Without this a missed hover would only show up as a wrong picture. A failing ASSERT leaves
    // this helper, not the test that called it.
    ASSERT_EQ(W.Tree.HotNode(), Node) << C.Name;
  }
}

// The top-left corner of the first row's check box in logical pixels. The glyph anchor is the
// vertical middle: an anchor of 10 and a size of 16 give a top of 2. The system test's oracle
// draws at this place as well.
TPoint CheckPlace(TWidget& W) {
  const int32_t Size = W.Tree.CheckImageWidth();
  return {W.Tree.Margin() + int32_t(W.Tree.Indent()), W.Tree.GetGlyphAnchor(W.Row(0), 0, 0) - Size / 2};
}

TEST(VellumCheckPixelTest, CheckArtworkShowsThePictureOfTheState) {
  for (TCheckImageKind Kind : {ckLightCheck, ckDarkCheck}) {
    for (const TCheckCase& C : CheckCases()) {
      TWidget W;
      W.Tree.SetCheckImageKind(Kind);
      SetUpCheck(W, C);
      const QImage Image = W.Grab(QString(Kind == ckDarkCheck ? "dark_" : "light_") + C.Name);
      const double Ratio = W.Ratio();
      // The list's 16 pixels at the font's pixels per inch and the ratio.
      const int32_t Device16 = int32_t(std::lround(W.Tree.CheckImageWidth() * Ratio));
      const TPoint P = CheckPlace(W);
      const QPoint At = Device({P.X, P.Y}, Ratio);
      auto Oracle = [&](int32_t Number) { return OverWhite(LoadCheckImage(Number, Kind == ckDarkCheck, Device16)); };
      // Kept for the loop below, where a wrong picture must be worse by more than 1.0 than the
      // right one, not just worse than a fixed limit.
      const double Match = BestMatch(Image, At, Oracle(C.Number));
      EXPECT_LE(Match, 1.0) << C.Name << " kind " << int(Kind) << " ratio " << Ratio;
      for (int32_t Other : C.NotNumbers)
        EXPECT_GT(BestMatch(Image, At, Oracle(Other)), Match + 1.0) << C.Name << " looks like " << Other;
    }
  }
}

TEST(VellumCheckPixelTest, SystemCheckBoxesAreTheStylesIndicators) {
  // With theme awareness (the default) the style draws the indicator in
  // the state the picture number stands for; the oracle draws the same
  // indicator by hand.
  struct TExpect {
    QStyle::PrimitiveElement Element;
    QStyle::State State;
  };
  // Keyed by the names in CheckCases; at() throws for a missing name, so a new case needs an entry
  // here too. Disabled cases lack State_Enabled, and the disabled hot one also lacks
  // State_MouseOver.
  const std::map<std::string, TExpect> Expected = {
      {"box_unchecked", {QStyle::PE_IndicatorCheckBox, QStyle::State_Off | QStyle::State_Enabled}},
      {"box_checked", {QStyle::PE_IndicatorCheckBox, QStyle::State_On | QStyle::State_Enabled}},
      {"box_mixed", {QStyle::PE_IndicatorCheckBox, QStyle::State_NoChange | QStyle::State_Enabled}},
      {"box_hot",
       {QStyle::PE_IndicatorCheckBox, QStyle::State_Off | QStyle::State_Enabled | QStyle::State_MouseOver}},
      {"box_pressed",
       {QStyle::PE_IndicatorCheckBox, QStyle::State_On | QStyle::State_Enabled | QStyle::State_Sunken}},
      {"box_disabled", {QStyle::PE_IndicatorCheckBox, QStyle::State_On}},
      {"box_disabled_hot", {QStyle::PE_IndicatorCheckBox, QStyle::State_Off}},
      {"box_tree_disabled", {QStyle::PE_IndicatorCheckBox, QStyle::State_Off}},
      {"radio_off", {QStyle::PE_IndicatorRadioButton, QStyle::State_Off | QStyle::State_Enabled}},
      {"radio_on_hot",
       {QStyle::PE_IndicatorRadioButton, QStyle::State_On | QStyle::State_Enabled | QStyle::State_MouseOver}},
  };
  auto Reference = [](TWidget& W, QStyle::PrimitiveElement Element, QStyle::State State) {
    const double Ratio = W.Ratio();
    const QSize Logical = W.Tree.viewport()->size();
    QImage Out(int(std::ceil(Logical.width() * Ratio)), int(std::ceil(Logical.height() * Ratio)),
               QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is opened, so that it scales the logical rectangle of the
    // check box to device pixels.
    Out.setDevicePixelRatio(Ratio);
    Out.fill(Qt::white);
    QPainter P(&Out);
    P.setRenderHint(QPainter::Antialiasing, true);
    QStyleOptionButton Option;
    // Fills in rect and state from the whole viewport along with palette and direction, so both
    // have to be overwritten after this call, not before.
    Option.initFrom(W.Tree.viewport());
    const TPoint At = CheckPlace(W);
    const int32_t Size = W.Tree.CheckImageWidth();
    Option.rect = QRect(At.X, At.Y, Size, Size);
    Option.state = State;
    W.Tree.style()->drawPrimitive(Element, &Option, &P, &W.Tree);
    // Painting has to be finished before the image is read and converted.
    P.end();
    return Out.convertToFormat(QImage::Format_ARGB32);
  };
  for (const TCheckCase& C : CheckCases()) {
    TWidget W;
    // The case rests on these two defaults; if either changed, something other than the style
    // would draw the box.
    ASSERT_TRUE(W.Tree.TreeOptions().PaintOptions().Contains(toThemeAware));
    ASSERT_EQ(W.Tree.CheckImageKind(), ckSystem);
    SetUpCheck(W, C);
    const QImage Image = W.Grab(QString("system_") + C.Name);
    const TExpect& E = Expected.at(C.Name);
    const double Ratio = W.Ratio();
    const TPoint P = CheckPlace(W);
    // Two extra pixels, with At moved back by one, put a border around the box, so an indicator
    // that is shifted or too large counts as a difference. A size of 16 at ratio 1.5 gives 24 + 2
    // = 26.
    const int Span = int(std::ceil(W.Tree.CheckImageWidth() * Ratio)) + 2;
    const QPoint At = Device({P.X, P.Y}, Ratio) - QPoint(1, 1);
    const double Match = MeanDifference(Image, At, Reference(W, E.Element, E.State), At, {Span, Span});
    EXPECT_LE(Match, 0.5) << C.Name << " ratio " << Ratio;
    // The oracle tells on from off.
    const QStyle::State Flipped = (E.State & ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange)) |
                                  ((E.State & QStyle::State_On) ? QStyle::State_Off : QStyle::State_On);
    // For the mixed case Flipped is on, since that state holds no State_On. Any worse match is
    // enough here, as the style decides how much the two states differ.
    EXPECT_GT(MeanDifference(Image, At, Reference(W, E.Element, Flipped), At, {Span, Span}), Match) << C.Name;
  }
}

TEST(VellumCheckPixelTest, WithoutThemeAwarenessTheSystemKindIsAFlatBox) {
  TWidget W;
  W.Paint(toThemeAware, false);
  SetUpCheck(W, CheckCases()[1]);  // checked
  const QImage Image = W.Grab("system_flat_checked");
  const TPoint P = CheckPlace(W);
  const int32_t Size = W.Tree.CheckImageWidth();
  // The named system colour is resolved to a real one first, since only its red, green and blue
  // parts can be compared with a pixel.
  const TColor Frame = Meterix::Platform::ResolveSystemColor(Meterix::Platform::clWindowText);
  const auto Rgb = Meterix::Platform::ColorToRGB(Frame);
  // A one-pixel frame in the window text colour inside the box, the mark
  // filled in the middle, white outside.
  EXPECT_EQ(QColor(Image.pixel(Device({P.X + 1, P.Y + Size / 2}, W.Ratio()))), QColor(Rgb.R, Rgb.G, Rgb.B));
  EXPECT_EQ(QColor(Image.pixel(Device({P.X + Size / 2, P.Y + Size / 2}, W.Ratio()))), QColor(Rgb.R, Rgb.G, Rgb.B));
  // Between the frame, met at offset 1, and the mark in the middle: for a size of 16 this is the
  // point (8, 2).
  EXPECT_EQ(QColor(Image.pixel(Device({P.X + Size / 2, P.Y + 2}, W.Ratio()))), QColor(Qt::white));
}

// --- images of the tree ---------------------------------------------------------------

QImage Solid(int Size, QColor Color) {
  QImage I(Size, Size, QImage::Format_ARGB32_Premultiplied);
  I.fill(Color);
  return I;
}

// A corner picture: the top-left quarter in Color, the rest transparent.
QImage Corner(int Size, QColor Color) {
  QImage I(Size, Size, QImage::Format_ARGB32_Premultiplied);
  I.fill(Qt::transparent);
  // The unnamed painter ends with this statement, so the image is complete before it is returned.
  QPainter(&I).fillRect(0, 0, Size / 2, Size / 2, Color);
  return I;
}

TEST(VellumImagePixelTest, ImagesComeAtTheCanvasScaleInTheirOrder) {
  // Normal images: red at 16 pixels, blue at 32; a 24-pixel draw (ratio
  // 1.5) takes the 32-pixel picture scaled.  State images: green.
  TMultiResImageList Images(16, 16), States(16, 16);
  // The two resolutions have different colours, so the colour on the screen tells which one was
  // drawn.
  Images.AddMultipleResolutions({Solid(16, Qt::red), Solid(32, Qt::blue)});
  Images.AddMultipleResolutions({Corner(16, Qt::yellow), Corner(32, Qt::yellow)});  // overlay
  States.AddMultipleResolutions({Solid(16, Qt::green), Solid(32, Qt::green)});
  struct TCase {
    const char* Name;
    bool State, Overlay, Disabled, Ghosted;
  };
  const TCase Cases[] = {{"normal", false, false, false, false},
                         {"state_and_normal", true, false, false, false},
                         {"overlay", false, true, false, false},
                         {"disabled", true, false, true, false},
                         {"ghosted", false, false, false, true}};
  for (const TCase& C : Cases) {
    TWidget W;
    W.Tree.SetImageList(&Images);
    W.Tree.SetStateImageList(&States);
    W.Tree.OnGetImageIndex = [&](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind, TColumnIndex,
                                 bool& Ghosted, int32_t& Index) {
      // Index is left as it came for other rows, which means no image; the last check in the loop
      // looks for that on row 1.
      if (Node != W.Row(0)) return;
      // Both kinds are answered alike, so the expected colour does not depend on whether the row
      // is selected.
      if (Kind == ikNormal || Kind == ikSelected) Index = 0, Ghosted = C.Ghosted;
      if (Kind == ikState && C.State) Index = 0;
      if (Kind == ikOverlay && C.Overlay) Index = 1;
    };
    W.Tree.SetDisabled(W.Row(0), C.Disabled);
    const QImage Image = W.Grab(QString("images_") + C.Name);
    const double Ratio = W.Ratio();
    // 16 pixels at the font's pixels per inch; the 16-pixel picture only
    // where that is 16 device pixels, else the 32-pixel one.
    const int32_t S = W.Tree.NodeImageWidth();
    // At 96 dpi and ratio 1 this is 16, so red; at ratio 1.5 it is 24, so blue.
    const QColor Normal = std::lround(S * Ratio) == 16 ? QColor(Qt::red) : QColor(Qt::blue);
    const int32_t Top = W.Tree.GetGlyphAnchor(W.Row(0), 0, 0) - S / 2;
    const int32_t First = W.Tree.Margin() + int32_t(W.Tree.Indent());
    // The state image comes first and pushes the normal one right by its width and a gap of 2: 18
    // pixels for a width of 16.
    const int32_t NormalLeft = C.State ? First + S + 2 : First;
    auto At = [&](int32_t X, int32_t Y) { return QColor(Image.pixel(Device({X, Y}, Ratio))); };
    auto Grey = [](QColor Q) { return Q.red() == Q.green() && Q.green() == Q.blue(); };
    // At three quarters of the width and height, outside the overlay's yellow quarter, so the
    // overlay case still sees the normal image here.
    const QColor Middle = At(NormalLeft + S * 3 / 4, Top + S * 3 / 4);
    if (C.Disabled) {
      EXPECT_TRUE(Grey(Middle)) << C.Name << " " << Middle.name().toStdString();
      // White is a grey too, so without this check a missing image would pass.
      EXPECT_NE(Middle, QColor(Qt::white)) << C.Name;
      EXPECT_TRUE(Grey(At(First + S / 2, Top + S / 2))) << "the state image too";
    } else if (C.Ghosted) {
      // Half over white.
      EXPECT_NEAR(Middle.red(), (Normal.red() + 255) / 2, 2) << C.Name;
      // One channel shows the blend, the other stays full: for the red picture blue becomes (0 +
      // 255) / 2 = 127 while red remains 255, and for the blue picture it is the reverse.
      EXPECT_NEAR(Middle.blue(), (Normal.blue() + 255) / 2, 2) << C.Name;
    } else {
      EXPECT_EQ(Middle, Normal) << C.Name << " ratio " << Ratio;
    }
    if (C.State && !C.Disabled) {
      EXPECT_EQ(At(First + S / 2, Top + S / 2), QColor(Qt::green)) << C.Name;
    }
    if (C.Overlay) {
      EXPECT_EQ(At(NormalLeft + 3, Top + 3), QColor(Qt::yellow)) << "overlay over the image";
    }
    // The image ends with its width; white beyond.
    EXPECT_EQ(At(NormalLeft + S + 1, Top + S / 2), QColor(Qt::white)) << C.Name;
    // A row without an image shows none.
    EXPECT_EQ(At(First + S / 2, W.Tree.GetDisplayRect(W.Row(1)).Top + S / 2), QColor(Qt::white)) << C.Name;
    W.Tree.SetImageList(nullptr);
    W.Tree.SetStateImageList(nullptr);
  }
}

TEST(VellumImagePixelTest, AHandlersOwnListTakesPrecedence) {
  // Declared ahead of the widget: locals are destroyed in reverse order, so the lists outlive the
  // tree that uses them.
  TMultiResImageList Images(16, 16), Own(16, 16);
  Images.AddMultipleResolutions({Solid(16, Qt::red), Solid(32, Qt::red)});
  Own.AddMultipleResolutions({Solid(16, Qt::magenta), Solid(32, Qt::magenta)});
  TWidget W;
  W.Tree.SetImageList(&Images);
  int PlainAsked = 0;
  W.Tree.OnGetImageIndex = [&](TBaseVellumTree*, PVellumNode, TVellumImageKind, TColumnIndex, bool&, int32_t& Index) {
    ++PlainAsked;
    Index = 0;
  };
  // Three outcomes in one picture: row 0 sets only Index and gets the tree's list, row 1 also
  // replaces List, and row 2 sets nothing and stays white.
  W.Tree.OnGetImageIndexEx = [&](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind, TColumnIndex, bool&,
                                 int32_t& Index, TVellumImageList*& List) {
    if (Node == W.Row(1) && (Kind == ikNormal || Kind == ikSelected)) {
      Index = 0;
      List = TVellumStringTree::AsTreeImages(&Own);
    } else if (Node == W.Row(0) && (Kind == ikNormal || Kind == ikSelected)) {
      Index = 0;  // the tree's own list
    }
  };
  const QImage Image = W.Grab("images_own_list");
  const int32_t X = W.Tree.Margin() + int32_t(W.Tree.Indent()) + W.Tree.NodeImageWidth() / 2;
  for (uint32_t Row = 0; Row < 3; ++Row) {
    // The anchor counts from the top of its row, so the row's own top is added to reach the middle
    // of the image.
    const int32_t Y = W.Tree.GetDisplayRect(W.Row(Row)).Top + W.Tree.GetGlyphAnchor(W.Row(Row), 0, 0);
    const QColor Expected = Row == 0 ? QColor(Qt::red) : Row == 1 ? QColor(Qt::magenta) : QColor(Qt::white);
    EXPECT_EQ(QColor(Image.pixel(Device({X, Y}, W.Ratio()))), Expected) << Row;
  }
  EXPECT_EQ(PlainAsked, 0) << "the extended event is asked instead";
  W.Tree.SetImageList(nullptr);
}

class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  // Returns false so that the paint event still reaches the viewport; true would swallow it and
  // the tree would not be drawn.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

TEST(VellumImageListTest, AChangedListRepaintsTheTreeUntilItIsReplaced) {
  TMultiResImageList Images(16, 16), Other(16, 16);
  TWidget W;
  W.Tree.SetImageList(&Images);
  TPaintCounter Counter;
  W.Tree.viewport()->installEventFilter(&Counter);
  // A hidden widget gets no paint events, so the tree has to be shown, and the first paints
  // handled, before counting means anything.
  W.Tree.show();
  ProcessEvents();
  struct TStep {
    const char* Name;
    std::function<void()> Change;
    bool Repaints;
  };
  // The steps build on each other and must keep their order: the fourth puts Other in the tree for
  // the fifth, and its late addition to Images leaves the last step something to clear.
  const TStep Steps[] = {
      {"image added", [&] { Images.AddMultipleResolutions({Solid(16, Qt::red)}); }, true},
      {"cleared", [&] { Images.Clear(); }, true},
      {"inside an update, once at its end", [&] {
         Images.BeginUpdate();
         Images.AddMultipleResolutions({Solid(16, Qt::red)});
         Images.EndUpdate();
       }, true},
      {"replaced: the old list is no longer watched", [&] {
         W.Tree.SetImageList(&Other);
         ProcessEvents();
         // Setting a list may repaint the tree by itself. Those paints are handled and dropped
         // here, so that only the change to Images that follows is counted.
         Counter.Paints = 0;
         Images.AddMultipleResolutions({Solid(16, Qt::red)});
       }, false},
      {"the new one is", [&] { Other.AddMultipleResolutions({Solid(16, Qt::red)}); }, true},
      {"state images too", [&] {
         W.Tree.SetStateImageList(&Images);
         ProcessEvents();
         Counter.Paints = 0;
         Images.Clear();
       }, true},
  };
  for (const TStep& S : Steps) {
    ProcessEvents();
    Counter.Paints = 0;
    S.Change();
    ProcessEvents();
    // Asks only whether any paint came, not how many.
    EXPECT_EQ(Counter.Paints > 0, S.Repaints) << S.Name << ": " << Counter.Paints;
  }
  W.Tree.SetImageList(nullptr);
  W.Tree.SetStateImageList(nullptr);
}

// --- life time ---------------------------------------------------------------------------

TEST(VellumSharedArtworkTest, FreedWithTheApplicationObjectAndTheProcessEndsCleanly) {
  QProcess Child;
  // Puts error output into the same text, so a failing check below prints all that the probe said.
  Child.setProcessChannelMode(QProcess::MergedChannels);
  Child.start(VELLUM_ARTWORK_PROBE, {});
  // Waits at most one minute. It also returns false if the probe could not be started, and the
  // exit checks below would mean nothing then.
  ASSERT_TRUE(Child.waitForFinished(60000));
  const QString Output = QString::fromUtf8(Child.readAll());
  // Checked ahead of the exit code, which is valid only after a normal exit; a crash while the
  // process shuts down shows up here.
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << Output.toStdString();
  EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
  // Matches the probe's own wording, so its message and this text have to change together.
  EXPECT_TRUE(Output.contains(", after it: 0")) << Output.toStdString();
}

}  // namespace
}  // namespace Vellum
