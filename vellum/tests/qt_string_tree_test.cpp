// The tree widget on the offscreen platform: what it paints (grabbed from
// its viewport, the pictures kept under the build's test-artifacts), how
// Qt's scroll bars, wheel, timers and focus reach the tree, and that
// moving the rows repaints only what the move uncovers.  The program runs
// once per device pixel ratio (1, 1.5 and 2) and at 144 and 192 dpi.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Platform::ColorToRGB;
using Meterix::Platform::RGBToColor;
using Meterix::Platform::TRGB;

constexpr TColor White = RGBToColor(255, 255, 255);
constexpr TColor Stripe = RGBToColor(200, 220, 240);
constexpr TColor LineColor = RGBToColor(120, 0, 0);
constexpr TColor Focused = RGBToColor(0, 80, 200);
constexpr TColor FocusedBorder = RGBToColor(0, 40, 100);
constexpr TColor Unfocused = RGBToColor(190, 190, 190);
constexpr TColor UnfocusedBorder = RGBToColor(90, 90, 90);
constexpr int32_t RowHeight = 20;

TRGB Px(QRgb P) { return {uint8_t(qRed(P)), uint8_t(qGreen(P)), uint8_t(qBlue(P))}; }
TRGB Rgb(TColor C) { return ColorToRGB(C); }

std::string Describe(TRGB C) {
  return std::string("(")
      .append(std::to_string(C.R))
      .append(",")
      .append(std::to_string(C.G))
      .append(",")
      .append(std::to_string(C.B))
      .append(")");
}

// A tree of four top-level rows, the first with two children, expanded,
// in colours no theme uses, with empty texts unless a test gives some.
struct TWidget {
  TVellumStringTree Tree;
  std::vector<std::string> Texts;

  // Width and Height at 96 dpi: the widget grows with the font's dpi as
  // its rows, header and columns do, so that what fits (or scrolls) at 96
  // dpi fits (or scrolls) at any dpi.
  explicit TWidget(int Width = 240, int Height = 160) {
    Tree.resize(Tree.Scaled(Width), Tree.Scaled(Height));
    Tree.SetColor(White);
    Tree.Colors().Set(ciTreeLineColor, LineColor);
    Tree.Colors().Set(ciFocusedSelectionColor, Focused);
    Tree.Colors().Set(ciFocusedSelectionBorderColor, FocusedBorder);
    Tree.Colors().Set(ciUnfocusedSelectionColor, Unfocused);
    Tree.Colors().Set(ciUnfocusedSelectionBorderColor, UnfocusedBorder);
    Tree.SetDefaultNodeHeight(RowHeight);
    Tree.OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex, TVSTTextType Type, std::string& Text) {
      Text = Type == ttNormal && Node->Index < Texts.size() && Node->Parent == Tree.RootNode() ? Texts[Node->Index]
                                                                                               : std::string();
    };
  }

  void Fill(uint32_t Rows = 4) {
    Tree.SetRootNodeCount(Rows);
    PVellumNode First = Tree.GetFirst();
    Tree.AddChild(First);
    Tree.AddChild(First);
    Tree.SetExpanded(First, true);
  }

  void PaintOptions(std::initializer_list<TVellumPaintOption> On, std::initializer_list<TVellumPaintOption> Off) {
    TVellumPaintOptions P = Tree.TreeOptions().PaintOptions();
    for (auto O : On) P.Include(O);
    for (auto O : Off) P.Exclude(O);
    Tree.TreeOptions().SetPaintOptions(P);
  }

  QImage Grab(const char* Name) {
    QImage Image = Tree.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QDir().mkpath(METERIX_ARTIFACT_DIR);
    const double Ratio = Tree.devicePixelRatioF();
    Image.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_widget_" + Name + "_" + QString::number(Ratio) + ".png");
    return Image;
  }

  // The pixel at a point of the viewport (its device pixel's top-left).
  TRGB At(const QImage& Image, int X, int Y) const {
    const double Ratio = Tree.devicePixelRatioF();
    return Px(Image.pixel(int(std::floor(X * Ratio + 0.5)), int(std::floor(Y * Ratio + 0.5))));
  }
};

void ProcessEvents() {
  for (int I = 0; I < 3; ++I) QApplication::processEvents();
}

// --- painting --------------------------------------------------------------------

TEST(VellumWidgetPaintTest, SelectionFollowsFocusAndCornerRadius) {
  // The selected second row: its body in the selection colour of the
  // focus state, its corner pixel the border colour with radius 0 and the
  // row background with radius 6.
  struct TCase {
    const char* Name;
    bool Focus;
    uint32_t Radius;
    TColor Body, Corner;
  };
  const TCase Cases[] = {
      {"focused_r0", true, 0, Focused, FocusedBorder},
      {"unfocused_r0", false, 0, Unfocused, UnfocusedBorder},
      {"focused_r6", true, 6, Focused, White},
      {"unfocused_r6", false, 6, Unfocused, White},
  };
  for (const TCase& C : Cases) {
    TWidget W;
    W.Fill();
    W.PaintOptions({}, {toShowTreeLines, toShowButtons});
    W.Tree.SetSelectionCurveRadius(C.Radius);
    W.Tree.SetSelected(W.Tree.GetFirst()->FirstChild, true);
    if (C.Focus) {
      W.Tree.show();
      W.Tree.activateWindow();
      W.Tree.setFocus();
      ProcessEvents();
      ASSERT_TRUE(W.Tree.hasFocus()) << C.Name;
    }
    const QImage Image = W.Grab(C.Name);
    // The second row, as high as the tree made its rows for the font.
    const TRect Row = W.Tree.GetDisplayRect(W.Tree.GetFirst()->FirstChild);
    const int Top = Row.Top, Height = int(Row.Height());
    EXPECT_EQ(W.At(Image, 120, Top + Height / 2), Rgb(C.Body)) << C.Name;
    EXPECT_EQ(W.At(Image, 0, Top), Rgb(C.Corner)) << C.Name << " " << Describe(W.At(Image, 0, Top));
    // The rows around it are not selected.
    EXPECT_EQ(W.At(Image, 120, Top - Height / 2), Rgb(White)) << C.Name;
    EXPECT_EQ(W.At(Image, 120, Top + Height + Height / 2), Rgb(White)) << C.Name;
  }
}

TEST(VellumWidgetPaintTest, StripesCoverTheFirstAndThirdTopLevelRowsWithTheirChildren) {
  TWidget W;
  W.Fill();
  W.PaintOptions({}, {toShowTreeLines, toShowButtons});
  W.Tree.Colors().Set(ciOddRowColor, Stripe);
  const QImage Image = W.Grab("stripes");
  // Rows: top 1, its two children, top 2, top 3, top 4.
  const TColor Expected[] = {Stripe, Stripe, Stripe, White, Stripe, White};
  for (int Row = 0; Row < 6; ++Row)
    EXPECT_EQ(W.At(Image, 200, Row * RowHeight + RowHeight / 2), Rgb(Expected[Row])) << "row " << Row;
  // Below the last row: the tree's colour.
  EXPECT_EQ(W.At(Image, 200, 6 * RowHeight + 5), Rgb(White));
}

TEST(VellumWidgetPaintTest, EmptyListMessageIsCentredInGreyText) {
  TWidget W;
  W.Tree.SetEmptyListMessage("Nothing to show");
  const QImage Image = W.Grab("empty_message");
  const TRGB Background = Rgb(White);
  int Left = 1000, Right = -1, Top = 1000, Bottom = -1;
  const QSize Size = W.Tree.viewport()->size();
  for (int Y = 0; Y < Size.height(); ++Y)
    for (int X = 0; X < Size.width(); ++X)
      if (!(W.At(Image, X, Y) == Background)) {
        Left = std::min(Left, X), Right = std::max(Right, X);
        Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
      }
  ASSERT_GE(Right, 0) << "no message painted";
  // Centred within a few pixels of the glyphs' side bearings.
  EXPECT_NEAR((Left + Right) / 2.0, Size.width() / 2.0, 4);
  EXPECT_NEAR((Top + Bottom) / 2.0, Size.height() / 2.0, 6);
  // Without a message the area is blank.
  W.Tree.SetEmptyListMessage("");
  const QImage Blank = W.Grab("empty_blank");
  EXPECT_EQ(W.At(Blank, (Left + Right) / 2, (Top + Bottom) / 2), Background);
}

TEST(VellumWidgetPaintTest, BlendedSelectionIsTheBlendFormula) {
  // Each channel: (w * selection + (256 - w) * background) / 256.
  for (uint8_t Factor : {uint8_t(64), uint8_t(128), uint8_t(200)}) {
    TWidget W;
    W.Fill();
    W.PaintOptions({toUseBlendedSelection}, {toShowTreeLines, toShowButtons});
    W.Tree.Colors().Set(ciOddRowColor, Stripe);
    W.Tree.SetSelectionBlendFactor(Factor);
    W.Tree.SetSelected(W.Tree.GetFirst(), true);
    const QImage Image = W.Grab("blended");
    const TRGB S = Rgb(Unfocused), B = Rgb(Stripe);
    auto Mix = [&](uint8_t Sel, uint8_t Back) { return uint8_t((Factor * Sel + (256 - Factor) * Back) / 256); };
    const TRGB Expected{Mix(S.R, B.R), Mix(S.G, B.G), Mix(S.B, B.B)};
    EXPECT_EQ(W.At(Image, 120, RowHeight / 2), Expected)
        << int(Factor) << " " << Describe(W.At(Image, 120, RowHeight / 2)) << " vs " << Describe(Expected);
    // The next row keeps its own colour.
    EXPECT_EQ(W.At(Image, 120, RowHeight + RowHeight / 2), B) << int(Factor);
  }
}

TEST(VellumWidgetPaintTest, DottedTreeLinesContinueAcrossRowEdges) {
  // The vertical line of the top level runs through every row boundary
  // with its dots alternating: no two neighbouring pixels are both set,
  // and no gap is longer than one pixel.
  struct TCase {
    const char* Name;
    uint32_t Height;
  };
  for (const TCase& C : {TCase{"lines_even_rows", 20}, TCase{"lines_odd_rows", 19}}) {
    TWidget W;
    W.Tree.SetDefaultNodeHeight(C.Height);
    W.Tree.SetRootNodeCount(6);
    W.PaintOptions({toShowTreeLines, toShowRootTreeLines}, {toShowButtons});
    const QImage Image = W.Grab(C.Name);
    // The line's column: the first column holding line colour in the
    // second row.
    int LineX = -1;
    for (int X = 0; X < 60 && LineX < 0; ++X)
      for (int Y = int(C.Height); Y < int(2 * C.Height); ++Y)
        if (W.At(Image, X, Y) == Rgb(LineColor)) {
          LineX = X;
          break;
        }
    ASSERT_GE(LineX, 0) << C.Name;
    if (W.Tree.devicePixelRatioF() != 1.0) continue;  // dots are device pixels only at ratio 1
    const int From = int(C.Height) / 2 + 1, To = int(5 * C.Height);
    for (int Y = From; Y < To; ++Y) {
      const bool Here = W.At(Image, LineX, Y) == Rgb(LineColor);
      const bool Next = W.At(Image, LineX, Y + 1) == Rgb(LineColor);
      EXPECT_NE(Here, Next) << C.Name << " at y " << Y << " (rows of " << C.Height << ")";
    }
  }
}

TEST(VellumWidgetPaintTest, RowsMeetWithoutASeamAtTheDeviceRatio) {
  // Every device row in the row area belongs to one row: stripe or plain,
  // never an unpainted or blended line between rows.
  TWidget W(200, 300);
  W.Tree.SetDefaultNodeHeight(19);
  W.Tree.SetRootNodeCount(40);
  W.PaintOptions({}, {toShowTreeLines, toShowButtons});
  W.Tree.Colors().Set(ciOddRowColor, Stripe);
  const QImage Image = W.Grab("seams");
  const int X = Image.width() / 2;
  for (int Y = 0; Y < Image.height(); ++Y) {
    const TRGB P = Px(Image.pixel(X, Y));
    EXPECT_TRUE(P == Rgb(Stripe) || P == Rgb(White)) << "device row " << Y << " " << Describe(P);
  }
}

TEST(VellumWidgetPaintTest, EveryRowKeepsItsFrameAtTheDeviceRatio) {
  // Selected rows framed in the border colour, their bodies in the
  // selection colour.  Down one device column the picture must run frame,
  // body, frame, body ... with one body per row, and every frame between
  // two rows must hold both rows' lines: a one-pixel line is floor(ratio)
  // to ceil(ratio) device rows, so two of them are 2 floor(ratio) to
  // 2 ceil(ratio).  A row image placed at a fractional position loses its
  // first device row or is overlapped by its neighbour's; odd heights put
  // every other row on half a device pixel at ratio 1.5.
  for (uint32_t Height : {19u, 20u, 21u}) {
    TWidget W(200, 300);
    W.Tree.SetDefaultNodeHeight(Height);
    W.Tree.SetRootNodeCount(12);
    W.PaintOptions({}, {toShowTreeLines, toShowButtons});
    TVellumSelectionOptions S = W.Tree.TreeOptions().SelectionOptions();
    S.Include(toMultiSelect);
    W.Tree.TreeOptions().SetSelectionOptions(S);
    for (PVellumNode Node = W.Tree.GetFirst(); Node; Node = Node->NextSibling) W.Tree.SetSelected(Node, true);
    const QImage Image = W.Grab(("frames_" + std::to_string(Height)).c_str());
    const double Ratio = W.Tree.devicePixelRatioF();
    const int X = int(100 * Ratio), End = int(std::lround(12 * Height * Ratio));
    // Runs of frame (true) and body (false) colour down the column.
    std::vector<std::pair<bool, int>> Runs;
    for (int Y = 0; Y < End; ++Y) {
      const TRGB P = Px(Image.pixel(X, Y));
      ASSERT_TRUE(P == Rgb(UnfocusedBorder) || P == Rgb(Unfocused)) << Height << " device row " << Y << " " << Describe(P);
      const bool Frame = P == Rgb(UnfocusedBorder);
      if (Runs.empty() || Runs.back().first != Frame) Runs.push_back({Frame, 0});
      ++Runs.back().second;
    }
    ASSERT_EQ(Runs.size(), 2u * 12 + 1) << Height;
    const int Least = int(std::floor(Ratio)), Most = int(std::ceil(Ratio));
    for (size_t I = 0; I < Runs.size(); I += 2) {
      const bool Outer = I == 0 || I + 1 == Runs.size();
      EXPECT_GE(Runs[I].second, Outer ? Least : 2 * Least) << Height << " frame run " << I / 2;
      EXPECT_LE(Runs[I].second, Outer ? Most : 2 * Most) << Height << " frame run " << I / 2;
    }
  }
}

TEST(VellumWidgetPaintTest, RightToLeftMirrorsTheRows) {
  // Lines, buttons and the selection without text: the right-to-left
  // picture is the left-to-right one mirrored.
  auto Make = [](Qt::LayoutDirection Direction) {
    auto W = std::make_unique<TWidget>();
    W->Tree.setLayoutDirection(Direction);
    W->Fill();
    W->PaintOptions({toShowTreeLines, toShowRootTreeLines, toShowButtons}, {});
    W->Tree.SetSelected(W->Tree.GetFirst()->FirstChild, true);
    return W;
  };
  auto L = Make(Qt::LeftToRight);
  auto R = Make(Qt::RightToLeft);
  const QImage Left = L->Grab("ltr"), Right = R->Grab("rtl");
  // At a whole ratio, device pixel for device pixel: the buttons' artwork
  // has detail finer than a logical pixel.  At a fractional one logical
  // pixels start on different device fractions on the two sides, so each
  // logical pixel's first device pixel is compared.
  const double Ratio = L->Tree.devicePixelRatioF();
  const bool Whole = Ratio == std::floor(Ratio);
  const QSize Size = Whole ? Left.size() : L->Tree.viewport()->size();
  auto Sample = [&](const TWidget& W, const QImage& Image, int X, int Y) {
    return Whole ? Px(Image.pixel(X, Y)) : W.At(Image, X, Y);
  };
  int Differences = 0, Asymmetric = 0;
  for (int Y = 0; Y < Size.height(); ++Y)
    for (int X = 0; X < Size.width(); ++X) {
      const TRGB Mirrored = Sample(*L, Left, Size.width() - 1 - X, Y), Got = Sample(*R, Right, X, Y);
      if (!(Sample(*L, Left, X, Y) == Mirrored)) ++Asymmetric;
      if (!(Got == Mirrored) && Differences++ < 5)
        ADD_FAILURE() << "at " << X << "," << Y << ": " << Describe(Got) << " vs mirrored " << Describe(Mirrored);
    }
  EXPECT_EQ(Differences, 0);
  // The picture is not symmetric by itself, so the check means something.
  EXPECT_GT(Asymmetric, 50);
}

TEST(VellumWidgetPaintTest, RightToLeftMirrorsColumnsAndHeader) {
  // Four coloured columns (the first fixed, the view scrolled by 30 so
  // the fixed one stands over a scrolling one), grid and tree lines, a
  // selection, the sort glyph, no text: below the header the right-to-left
  // picture is the left-to-right one mirrored; in the header, whose edges
  // keep their light from the top left, the cells' faces are.
  const TColor Colors[] = {RGBToColor(250, 220, 220), RGBToColor(220, 250, 220), RGBToColor(220, 220, 250),
                           RGBToColor(240, 240, 200)};
  auto Make = [&](Qt::LayoutDirection Direction) {
    // Tall enough that only the horizontal bar shows.
    auto W = std::make_unique<TWidget>(240, 200);
    W->Tree.setLayoutDirection(Direction);
    TVellumHeader& H = W->Tree.Header();
    H.Options.Include(hoVisible);
    const int32_t Widths[] = {50, 70, 40, 110};
    for (int I = 0; I < 4; ++I) {
      TVellumTreeColumn& C = H.Columns().Add();
      C.SetWidth(Widths[I]);
      TVellumColumnOptions O = C.Options();
      O.Exclude(coParentColor);
      if (I == 0) O.Include(coFixed);
      C.SetOptions(O);
      C.SetColor(Colors[I]);
    }
    H.MainColumn = 1;
    H.SortColumn = 2;
    W->Fill();
    W->PaintOptions({toShowTreeLines, toShowRootTreeLines, toShowButtons, toShowVertGridLines, toShowHorzGridLines},
                    {});
    W->Tree.SetSelected(W->Tree.GetFirst()->FirstChild, true);
    W->Tree.show();
    ProcessEvents();
    W->Tree.SetOffsetXY(-30, 0);
    ProcessEvents();
    EXPECT_EQ(W->Tree.OffsetX(), -30);
    return W;
  };
  auto L = Make(Qt::LeftToRight);
  auto R = Make(Qt::RightToLeft);
  const QImage Left = L->Grab("columns_ltr"), Right = R->Grab("columns_rtl");
  const double Ratio = L->Tree.devicePixelRatioF();
  const bool Whole = Ratio == std::floor(Ratio);
  const int HeaderHeight = L->Tree.Header().GetHeight();
  const QSize Logical = L->Tree.viewport()->size();
  const QSize Size = Whole ? Left.size() : Logical;
  const int DeviceHeader = Whole ? int(HeaderHeight * Ratio) : HeaderHeight;
  auto Sample = [&](const TWidget& W, const QImage& Image, int X, int Y) {
    return Whole ? Px(Image.pixel(X, Y)) : W.At(Image, X, Y);
  };
  // A face pixel: the middle of the fixed column's cell, left to right.
  const TRGB Face = L->At(Left, 25, HeaderHeight / 2);
  // Column 2 spans 90..130 scrolled, so right to left its sort glyph's
  // 11 pixels lie 18 to 29 pixels right of its left edge at width - 130.
  // At a fractional ratio the glyph's soft edges fall on other device
  // fractions than its mirror's, so there only its place is checked.
  const int SortLeft = Logical.width() - 130 + 18;
  int GlyphPixels = 0;
  for (int Y = 0; Y < HeaderHeight; ++Y)
    for (int X = SortLeft; X < SortLeft + 11; ++X) GlyphPixels += R->At(Right, X, Y) == Face ? 0 : 1;
  EXPECT_GT(GlyphPixels, 10) << "the sort glyph at its mirrored place";
  auto InSortGlyph = [&](int X, int Y) {
    if (Whole || Y >= HeaderHeight) return false;
    return X >= SortLeft - 1 && X < SortLeft + 12;
  };
  int Differences = 0, Asymmetric = 0;
  for (int Y = 0; Y < Size.height(); ++Y)
    for (int X = 0; X < Size.width(); ++X) {
      const TRGB Mirrored = Sample(*L, Left, Size.width() - 1 - X, Y), Got = Sample(*R, Right, X, Y);
      if (InSortGlyph(X, Y)) continue;
      const bool Same = Y < DeviceHeader ? ((Got == Face) == (Mirrored == Face)) : Got == Mirrored;
      if (!(Sample(*L, Left, X, Y) == Mirrored)) ++Asymmetric;
      if (!Same && Differences++ < 5)
        ADD_FAILURE() << "at " << X << "," << Y << ": " << Describe(Got) << " vs mirrored " << Describe(Mirrored);
    }
  EXPECT_EQ(Differences, 0);
  EXPECT_GT(Asymmetric, 500);
  // Column 0 stands at the right edge, over column 1 scrolled beneath it
  // (on the second top-level row, which is not selected).
  const TRect Row = R->Tree.GetDisplayRect(R->Tree.GetFirst()->NextSibling);
  EXPECT_TRUE(R->At(Right, Logical.width() - 10, (Row.Top + Row.Bottom) / 2) == Rgb(Colors[0]));
}

// --- scroll bars, wheel, moving the rows -------------------------------------------

struct TScrolledWidget : TWidget {
  TScrolledWidget() : TWidget(240, 200) {
    Tree.SetRootNodeCount(1000);
    Tree.show();
    ProcessEvents();
  }
};

TEST(VellumWidgetScrollTest, ScrollBarActionsMoveTheOffsetOnce) {
  // Each action moves the tree by the tree's own step, and the bar ends
  // where the tree went (never one step more of its own).
  struct TCase {
    const char* Name;
    QAbstractSlider::SliderAction Action;
    int32_t StartY;
    int32_t (*Expected)(TVellumStringTree&, int32_t Start);
  };
  const TCase Cases[] = {
      {"page down", QAbstractSlider::SliderPageStepAdd, 0,
       [](TVellumStringTree& T, int32_t S) { return S - T.RowAreaHeight(); }},
      {"page up", QAbstractSlider::SliderPageStepSub, -1000,
       [](TVellumStringTree& T, int32_t S) { return S + T.RowAreaHeight(); }},
      {"line down", QAbstractSlider::SliderSingleStepAdd, 0,
       [](TVellumStringTree& T, int32_t S) { return S - int32_t(T.ScrollBarOptions().VerticalIncrement()); }},
      {"line up", QAbstractSlider::SliderSingleStepSub, -1000,
       [](TVellumStringTree& T, int32_t S) { return S + int32_t(T.ScrollBarOptions().VerticalIncrement()); }},
      {"bottom", QAbstractSlider::SliderToMaximum, 0,
       [](TVellumStringTree& T, int32_t) { return T.RowAreaHeight() - int32_t(T.RangeY()); }},
      {"top", QAbstractSlider::SliderToMinimum, -1000, [](TVellumStringTree&, int32_t) { return 0; }},
  };
  for (const TCase& C : Cases) {
    TScrolledWidget W;
    W.Tree.SetOffsetY(C.StartY);
    ASSERT_EQ(W.Tree.OffsetY(), C.StartY) << C.Name;
    QScrollBar* Bar = W.Tree.verticalScrollBar();
    ASSERT_TRUE(Bar->isVisible()) << C.Name;
    Bar->triggerAction(C.Action);
    ProcessEvents();
    const int32_t Expected = C.Expected(W.Tree, C.StartY);
    EXPECT_EQ(W.Tree.OffsetY(), Expected) << C.Name;
    EXPECT_EQ(Bar->value(), -Expected) << C.Name;
    EXPECT_FALSE(W.Tree.TreeStates().Contains(tsThumbTracking)) << C.Name;
  }
}

TEST(VellumWidgetScrollTest, TheHorizontalBarCountsFromTheReadingStart) {
  // Two columns of 200 in a viewport about 238 wide.  A right-to-left Qt
  // bar has its minimum at the right, where such a tree starts reading,
  // so in both directions the bar's value is how far the view moved from
  // the start, and a step added moves one increment further along.
  struct TCase {
    const char* Name;
    QAbstractSlider::SliderAction Action;
    int32_t StartX;
    int32_t (*Expected)(TVellumStringTree&, int32_t Start);
  };
  const TCase Cases[] = {
      {"line along", QAbstractSlider::SliderSingleStepAdd, 0,
       [](TVellumStringTree& T, int32_t S) { return S - int32_t(T.ScrollBarOptions().HorizontalIncrement()); }},
      {"line back", QAbstractSlider::SliderSingleStepSub, -100,
       [](TVellumStringTree& T, int32_t S) { return S + int32_t(T.ScrollBarOptions().HorizontalIncrement()); }},
      {"page along", QAbstractSlider::SliderPageStepAdd, 0,
       [](TVellumStringTree& T, int32_t S) { return std::max(S - T.ClientWidth(), T.ClientWidth() - int32_t(T.RangeX())); }},
      {"to the end", QAbstractSlider::SliderToMaximum, 0,
       [](TVellumStringTree& T, int32_t) { return T.ClientWidth() - int32_t(T.RangeX()); }},
      {"to the start", QAbstractSlider::SliderToMinimum, -100, [](TVellumStringTree&, int32_t) { return 0; }},
  };
  for (Qt::LayoutDirection Direction : {Qt::LeftToRight, Qt::RightToLeft})
    for (const TCase& C : Cases) {
      const std::string Name = std::string(Direction == Qt::RightToLeft ? "right to left, " : "left to right, ") + C.Name;
      TWidget W(240, 200);
      W.Tree.setLayoutDirection(Direction);
      W.Tree.Header().Options.Include(hoVisible);
      W.Tree.Header().Columns().Add().SetWidth(200);
      W.Tree.Header().Columns().Add().SetWidth(200);
      W.Fill();
      W.Tree.show();
      ProcessEvents();
      W.Tree.SetOffsetXY(C.StartX, 0);
      ASSERT_EQ(W.Tree.OffsetX(), C.StartX) << Name;
      QScrollBar* Bar = W.Tree.horizontalScrollBar();
      ASSERT_TRUE(Bar->isVisible()) << Name;
      EXPECT_EQ(Bar->value(), -C.StartX) << Name;
      Bar->triggerAction(C.Action);
      ProcessEvents();
      const int32_t Expected = C.Expected(W.Tree, C.StartX);
      EXPECT_EQ(W.Tree.OffsetX(), Expected) << Name;
      EXPECT_EQ(Bar->value(), -Expected) << Name;
      // The thumb dragged to 100 shows the content 100 pixels along.
      Bar->setSliderDown(true);
      Bar->setSliderPosition(100);
      EXPECT_EQ(W.Tree.OffsetX(), -100) << Name;
      Bar->setSliderDown(false);
      EXPECT_EQ(W.Tree.OffsetX(), -100) << Name;
    }
}

TEST(VellumWidgetScrollTest, DraggingTheThumbTracksAndReleaseEnds) {
  TScrolledWidget W;
  QScrollBar* Bar = W.Tree.verticalScrollBar();
  Bar->setSliderDown(true);
  Bar->setSliderPosition(3000);
  EXPECT_EQ(W.Tree.OffsetY(), -3000);
  EXPECT_TRUE(W.Tree.TreeStates().Contains(tsThumbTracking));
  Bar->setSliderDown(false);
  EXPECT_FALSE(W.Tree.TreeStates().Contains(tsThumbTracking));
  EXPECT_EQ(W.Tree.OffsetY(), -3000);
  EXPECT_EQ(Bar->value(), 3000);
}

TEST(VellumWidgetScrollTest, WheelScrollsRowsTimesWheelLines) {
  struct TCase {
    const char* Name;
    int Delta;
    Qt::KeyboardModifiers Modifiers;
    int32_t StartY;
    int32_t (*Expected)(TVellumStringTree&, int32_t Start);
  };
  const TCase Cases[] = {
      {"one notch down", -120, Qt::NoModifier, 0,
       [](TVellumStringTree& T, int32_t S) {
         return S - int32_t(T.DefaultNodeHeight()) * QApplication::wheelScrollLines();
       }},
      {"two notches up", 240, Qt::NoModifier, -2000,
       [](TVellumStringTree& T, int32_t S) {
         return S + 2 * int32_t(T.DefaultNodeHeight()) * QApplication::wheelScrollLines();
       }},
      {"half a notch down", -60, Qt::NoModifier, 0,
       [](TVellumStringTree& T, int32_t S) {
         return S - int32_t(std::trunc(0.5 * T.DefaultNodeHeight() * QApplication::wheelScrollLines()));
       }},
      {"ctrl pages", -120, Qt::ControlModifier, 0,
       [](TVellumStringTree& T, int32_t S) { return S - T.RowAreaHeight(); }},
  };
  for (const TCase& C : Cases) {
    TScrolledWidget W;
    W.Tree.SetOffsetY(C.StartY);
    const QPointF Pos(50, 50);
    QWheelEvent Event(Pos, W.Tree.viewport()->mapToGlobal(Pos), QPoint(), QPoint(0, C.Delta), Qt::NoButton,
                      C.Modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(W.Tree.viewport(), &Event);
    EXPECT_EQ(W.Tree.OffsetY(), C.Expected(W.Tree, C.StartY)) << C.Name;
    EXPECT_FALSE(W.Tree.TreeStates().Contains(tsWheelScrolling)) << C.Name;
  }
}

TEST(VellumWidgetScrollTest, WheelOverRowsThatFitScrollsSideways) {
  TWidget W(120, 200);
  W.Tree.SetRootNodeCount(3);
  for (int I = 0; I < 4; ++I) W.Tree.Header().Columns().Add().SetWidth(100);
  W.Tree.Header().Options.Include(hoVisible);
  W.Tree.show();
  ProcessEvents();
  const QPointF Pos(50, 80);
  QWheelEvent Event(Pos, W.Tree.viewport()->mapToGlobal(Pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(W.Tree.viewport(), &Event);
  EXPECT_EQ(W.Tree.OffsetY(), 0);
  EXPECT_LT(W.Tree.OffsetX(), 0);
}

TEST(VellumWidgetScrollTest, MovingByOneRowPaintsOnlyTheUncoveredRows) {
  TScrolledWidget W;
  W.Tree.SetOffsetY(-RowHeight * 500);
  ProcessEvents();
  std::vector<PVellumNode> Painted;
  W.Tree.OnAfterItemPaint = [&](TBaseVellumTree*, TVellumCanvas*, PVellumNode Node, const TRect&) {
    Painted.push_back(Node);
  };
  W.Tree.SetOffsetY(W.Tree.OffsetY() - RowHeight);
  ProcessEvents();
  EXPECT_GE(Painted.size(), 1u);
  EXPECT_LE(Painted.size(), 2u);
  // What was repainted is the new bottom row.
  if (!Painted.empty()) {
    EXPECT_EQ(Painted.back(), W.Tree.BottomNode());
  }
}

TEST(VellumWidgetScrollTest, AnimatedScrollingGlidesInPaintedStepsToTheTarget) {
  // With animation on, the offset writer moves the rows in several steps,
  // each painted before the next, and stops exactly at the target.
  TScrolledWidget W;
  W.Tree.SetAnimationDuration(80);
  int32_t Steps = 0, Painted = 0, PaintedBeforeLastStep = -1;
  W.Tree.OnScroll = [&](TBaseVellumTree*, int32_t, int32_t) {
    ++Steps;
    PaintedBeforeLastStep = Painted;
  };
  W.Tree.OnAfterPaint = [&](TBaseVellumTree*, TVellumCanvas*) { ++Painted; };
  const int32_t Target = -RowHeight * 30 - 7;
  W.Tree.SetOffsetY(Target);
  EXPECT_EQ(W.Tree.OffsetY(), Target);
  EXPECT_GE(Steps, 2);
  // Every step but the last was painted before the next one moved.
  EXPECT_GE(PaintedBeforeLastStep, Steps - 1);
  EXPECT_EQ(W.Tree.verticalScrollBar()->value(), -Target);
}

TEST(VellumWidgetScrollTest, WhatTheScreenKeepsAfterAMoveIsWhatAFullPaintShows) {
  // The rows that moved keep their pixels and only the uncovered strips
  // are painted; the window's picture must then equal a fresh paint of
  // the whole viewport, line for line.  The offscreen platform hands out
  // its window pictures at one pixel per logical pixel only, so the check
  // runs at ratio 1.
  if (QGuiApplication::primaryScreen()->devicePixelRatio() != 1.0)
    GTEST_SKIP() << "the offscreen platform grabs windows at ratio 1 only";
  struct TCase {
    const char* Name;
    void (*Act)(TVellumStringTree&);
  };
  const TCase Cases[] = {
      {"down_one_row", [](TVellumStringTree& T) { T.SetOffsetY(T.OffsetY() - RowHeight); }},
      {"up_three_rows", [](TVellumStringTree& T) { T.SetOffsetY(T.OffsetY() + 3 * RowHeight); }},
      {"down_seven_pixels", [](TVellumStringTree& T) { T.SetOffsetY(T.OffsetY() - 7); }},
      {"page_down", [](TVellumStringTree& T) { T.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
      {"animated_open",
       [](TVellumStringTree& T) {
         T.SetAnimationDuration(60);
         T.ToggleNode(T.TopNode()->NextSibling);
       }},
      {"animated_close",
       [](TVellumStringTree& T) {
         PVellumNode Node = T.TopNode()->NextSibling;
         T.SetAnimationDuration(0);
         T.ToggleNode(Node);
         QApplication::processEvents();
         T.SetAnimationDuration(60);
         T.ToggleNode(Node);
       }},
      {"animated_offset_down",
       [](TVellumStringTree& T) {
         T.SetAnimationDuration(60);
         T.SetOffsetY(T.OffsetY() - 5 * RowHeight - 3);
       }},
      {"animated_into_view_above",
       [](TVellumStringTree& T) {
         T.SetAnimationDuration(60);
         T.ScrollIntoView(T.TopNode()->PrevSibling->PrevSibling->PrevSibling, false);
       }},
  };
  for (const TCase& C : Cases) {
    TWidget W(240, 200);
    W.Tree.Colors().Set(ciOddRowColor, Stripe);
    W.PaintOptions({toShowRootTreeLines}, {});
    W.Tree.SetRootNodeCount(200);
    for (PVellumNode Node = W.Tree.GetFirst(); Node; Node = Node->NextSibling) {
      W.Tree.AddChild(Node);
      W.Tree.AddChild(Node);
    }
    W.Tree.show();
    ProcessEvents();
    W.Tree.SetOffsetY(-RowHeight * 40);
    ProcessEvents();
    C.Act(W.Tree);
    ProcessEvents();
    QWidget* Window = W.Tree.window();
    const QImage Screen = QGuiApplication::primaryScreen()->grabWindow(Window->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
    const double Ratio = W.Tree.devicePixelRatioF();
    const QPoint Origin = W.Tree.viewport()->mapTo(Window, QPoint(0, 0));
    const QRect Device(int(std::lround(Origin.x() * Ratio)), int(std::lround(Origin.y() * Ratio)),
                       int(std::lround(W.Tree.viewport()->width() * Ratio)),
                       int(std::lround(W.Tree.viewport()->height() * Ratio)));
    const QImage Shown = Screen.copy(Device);
    const QImage Fresh = W.Grab(C.Name);
    ASSERT_EQ(Shown.size(), Fresh.size()) << C.Name;
    Shown.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_widget_" + C.Name + "_screen_" + QString::number(Ratio) + ".png");
    int Differences = 0;
    for (int Y = 0; Y < Fresh.height(); ++Y)
      for (int X = 0; X < Fresh.width(); ++X)
        if (Shown.pixel(X, Y) != Fresh.pixel(X, Y) && Differences++ < 3)
          ADD_FAILURE() << C.Name << " device pixel " << X << "," << Y << ": screen " << Describe(Px(Shown.pixel(X, Y)))
                        << ", fresh " << Describe(Px(Fresh.pixel(X, Y)));
    EXPECT_EQ(Differences, 0) << C.Name;
  }
}

// --- timers, focus -----------------------------------------------------------------

TEST(VellumWidgetTimerTest, ChangeDelayGivesOneChangeNotBeforeItsDelay) {
  TWidget W;
  W.Tree.SetRootNodeCount(20);
  W.Tree.SetChangeDelay(100);
  std::vector<qint64> Changes;
  QElapsedTimer Clock;
  W.Tree.OnChange = [&](TBaseVellumTree*, PVellumNode) { Changes.push_back(Clock.elapsed()); };
  Clock.start();
  // A burst: every selection change restarts the delay.
  for (PVellumNode Node = W.Tree.GetFirst(); Node; Node = W.Tree.GetNext(Node)) W.Tree.SetSelected(Node, true);
  const qint64 BurstEnd = Clock.elapsed();
  QElapsedTimer Wait;
  Wait.start();
  while (Wait.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_GE(Changes[0], BurstEnd + 100);
  EXPECT_FALSE(W.Tree.IsTimerRunning(ChangeTimer));
}

TEST(VellumWidgetTimerTest, FocusLossStopsTheInputTimers) {
  TWidget W;
  W.Tree.show();
  W.Tree.setFocus();
  ProcessEvents();
  for (TVellumTimerId Id : {ExpandTimer, ScrollTimer, SearchTimer}) W.Tree.StartTimer(Id, 10000);
  W.Tree.StartTimer(ChangeTimer, 10000);
  W.Tree.clearFocus();
  ProcessEvents();
  for (TVellumTimerId Id : {ExpandTimer, ScrollTimer, SearchTimer}) EXPECT_FALSE(W.Tree.IsTimerRunning(Id)) << Id;
  EXPECT_TRUE(W.Tree.IsTimerRunning(ChangeTimer));
}

TEST(VellumWidgetHostTest, ScalesToTheWindowAndMeasuresInItsFont) {
  TWidget W;
  const int32_t Ppi = W.Tree.logicalDpiY();
  EXPECT_EQ(W.Tree.FontPixelsPerInch(), Ppi);
  EXPECT_EQ(W.Tree.CanvasScale(), W.Tree.devicePixelRatioF());
  EXPECT_EQ(W.Tree.Indent(), uint32_t(std::lround(18.0 * Ppi / 96)));
  const TVellumFont Big{"", 30, false, false}, Small{"", 10, false, false};
  EXPECT_GT(W.Tree.TextExtent("Wide text", Big).Width, W.Tree.TextExtent("Wide text", Small).Width);
  EXPECT_GE(W.Tree.TextExtent("Ag", Big).Height, 30);
}

}  // namespace
}  // namespace Vellum
