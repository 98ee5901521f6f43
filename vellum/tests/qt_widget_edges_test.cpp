// The widget's header and cell edges on the offscreen platform, at device
// pixel ratios 1, 1.5 and 2: the button edges of each header style and
// state, the group band over a run of columns, the sort glyph's place at
// the cell's right end, the check box of a disabled row that the mouse is
// over, and a right-justified text too long for its column.
//
// Expectations come from the drawing rules, never from a picture: an edge
// ring is one logical pixel wide, its colours are the palette's 3-D roles
// (the application palette is set to colours no theme uses, so every role
// is told apart), and a soft edge trades the top-left colours of its two
// rings.  Pictures are kept under the build's test-artifacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <cmath>

#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Platform::ColorToRGB;
using Meterix::Platform::RGBToColor;
using Meterix::Platform::TRGB;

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

// The palette's 3-D roles in colours of their own.
const QColor Face(200, 200, 200), Light(252, 250, 248), Midlight(228, 226, 224), Dark(120, 118, 116),
    Shadow(40, 38, 36), WindowBase(255, 255, 255), TextColor(0, 0, 0), Grey(150, 150, 150), Highlight(0, 90, 200);
TRGB Of(const QColor& C) { return {uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue())}; }

constexpr TColor HeaderBack = RGBToColor(90, 200, 90);
constexpr TColor HeaderText = RGBToColor(150, 0, 120);

// Sets the application palette for one test and puts the old one back.
struct TPaletteScope {
  QPalette Saved = QApplication::palette();
  TPaletteScope() {
    QPalette P = Saved;
    for (QPalette::ColorGroup G : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      P.setColor(G, QPalette::Button, Face);
      P.setColor(G, QPalette::Light, Light);
      P.setColor(G, QPalette::Midlight, Midlight);
      P.setColor(G, QPalette::Dark, Dark);
      P.setColor(G, QPalette::Shadow, Shadow);
      P.setColor(G, QPalette::Base, WindowBase);
      P.setColor(G, QPalette::Text, G == QPalette::Disabled ? Grey : TextColor);
      P.setColor(G, QPalette::WindowText, TextColor);
      P.setColor(G, QPalette::Highlight, Highlight);
    }
    QApplication::setPalette(P);
  }
  ~TPaletteScope() { QApplication::setPalette(Saved); }
};

struct TWidget {
  TPaletteScope Palette;
  TVellumStringTree Tree;
  std::vector<std::string> Texts;

  explicit TWidget(int Width = 300, int Height = 120) {
    Tree.resize(Width, Height);
    Tree.SetColor(RGBToColor(255, 255, 255));
    Tree.SetDefaultNodeHeight(20);
    Tree.OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                            std::string& Text) {
      const size_t I = Column < 0 ? 0 : size_t(Column);
      Text = Type == ttNormal && Node->Index == 0 && I < Texts.size() ? Texts[I] : std::string();
    };
  }

  // Columns of the given widths with empty captions; a visible header.
  void Columns(std::initializer_list<int32_t> Widths, int32_t HeaderHeight = 24) {
    TVellumHeader& H = Tree.Header();
    for (int32_t W : Widths) H.Columns().Add().SetWidth(W);
    H.Options.Include(hoVisible);
    H.SetHeight(HeaderHeight);
    H.SetBackground(HeaderBack);
    H.FontColor = HeaderText;
  }

  QImage Grab(const std::string& Name) {
    QApplication::processEvents();
    QImage Image = Tree.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QDir().mkpath(METERIX_ARTIFACT_DIR);
    Image.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_edges_" + QString::fromStdString(Name) + "_" +
               QString::number(Tree.devicePixelRatioF()) + ".png");
    return Image;
  }

  // The device pixel whose centre lies in logical pixel (X, Y).
  TRGB At(const QImage& Image, int X, int Y) const {
    const double Ratio = Tree.devicePixelRatioF();
    return Px(Image.pixel(int(std::floor(X * Ratio + 0.5)), int(std::floor(Y * Ratio + 0.5))));
  }
};

// --- header edges ---------------------------------------------------------------

enum TCellState { stNormal, stPressed, stHot };

TEST(VellumWidgetHeaderTest, ButtonEdgesOfEachStyleAndState) {
  // Columns 100, 80 and 60 wide, the header 24 high; the middle column is
  // the one looked at (it has a right neighbour, so a normal cell shows
  // its right edge).  Outer ring at x 100/179 and y 0/23, inner ring one
  // pixel in.  A pressed or flat edge has one ring: inside it the face.
  struct TCase {
    const char* Name;
    TVellumHeaderStyle Style;
    TCellState State;
    QColor Left, LeftInner, Top, Bottom, BottomInner, Right;
  };
  const TCase Cases[] = {
      // Raised inner: highlight top-left, shadow bottom-right.
      {"flat_normal", hsFlatButtons, stNormal, Light, Face, Light, Dark, Face, Dark},
      {"flat_hot", hsFlatButtons, stHot, Light, Face, Light, Dark, Face, Dark},
      // Sunken outer round the whole cell.
      {"flat_pressed", hsFlatButtons, stPressed, Dark, Face, Dark, Light, Face, Light},
      // Raised outer and inner, soft: the outer ring's top-left is the
      // highlight and the inner one's the 3-D light; the dark shadow
      // outside the shadow at the bottom-right.
      {"thick_normal", hsThickButtons, stNormal, Light, Midlight, Light, Shadow, Dark, Shadow},
      {"thick_hot", hsThickButtons, stHot, Light, Midlight, Light, Shadow, Dark, Shadow},
      // Flat: one ring in the shadow colour.
      {"thick_pressed", hsThickButtons, stPressed, Dark, Face, Dark, Dark, Face, Dark},
      // One raised inner ring, soft: the 3-D light top-left.
      {"plates_normal", hsPlates, stNormal, Midlight, Face, Midlight, Dark, Face, Dark},
      // Hot plates lose the soft edge.
      {"plates_hot", hsPlates, stHot, Light, Face, Light, Dark, Face, Dark},
      {"plates_pressed", hsPlates, stPressed, Dark, Face, Dark, Light, Face, Light},
  };
  for (const TCase& C : Cases) {
    TWidget W;
    W.Columns({100, 80, 60});
    W.Tree.Header().SetStyle(C.Style);
    W.Tree.SetRootNodeCount(2);
    // Away from the splitters, in the middle column.
    const TPoint Inside{140, 12};
    if (C.State == stHot) W.Tree.Header().MouseMove({}, Inside);
    if (C.State == stPressed) W.Tree.Header().MouseDown(mbLeft, {ssLeft}, Inside);
    ASSERT_EQ(W.Tree.Header().Columns().HoverIndex(), C.State == stHot ? 1 : NoColumn) << C.Name;
    ASSERT_EQ(W.Tree.Header().Columns().DownIndex(), C.State == stPressed ? 1 : NoColumn) << C.Name;
    const QImage Image = W.Grab(C.Name);
    struct TProbe {
      const char* Where;
      int X, Y;
      QColor Expected;
    };
    const TProbe Probes[] = {
        {"left", 100, 12, C.Left},        {"left inner", 101, 12, C.LeftInner}, {"top", 140, 0, C.Top},
        {"bottom", 140, 23, C.Bottom},    {"bottom inner", 140, 22, C.BottomInner},
        {"right", 179, 12, C.Right},      {"middle", 140, 6, Face},
    };
    for (const TProbe& P : Probes)
      EXPECT_EQ(W.At(Image, P.X, P.Y), Of(P.Expected))
          << C.Name << " " << P.Where << ": " << Describe(W.At(Image, P.X, P.Y));
    // Right of the last column: the header's own background.
    EXPECT_EQ(W.At(Image, 270, 12), Rgb(HeaderBack)) << C.Name;
  }
}

TEST(VellumWidgetHeaderTest, TheLastColumnHasNoRightEdgeExceptOnPlates) {
  struct TCase {
    TVellumHeaderStyle Style;
    bool RightEdge;
  };
  for (const TCase& C : {TCase{hsFlatButtons, false}, TCase{hsThickButtons, false}, TCase{hsPlates, true}}) {
    TWidget W;
    W.Columns({100, 80, 60});
    W.Tree.Header().SetStyle(C.Style);
    const QImage Image = W.Grab("last_column_" + std::to_string(int(C.Style)));
    // The last column ends at 240.
    EXPECT_EQ(W.At(Image, 239, 12) == Of(Face), !C.RightEdge) << int(C.Style) << " " << Describe(W.At(Image, 239, 12));
  }
}

TEST(VellumWidgetHeaderTest, GroupBandSpansTheRunOfColumnsWithOneGroupText) {
  // A 40-pixel header: the band is its upper 20 pixels, the cells the
  // lower 20.  Columns 0 and 1 share "Traffic" (band 0..180); column 2
  // has no group text and nothing is drawn above it.
  TWidget W;
  W.Columns({100, 80, 60}, 40);
  TVellumTreeColumns& Cols = W.Tree.Header().Columns();
  Cols[0].SetGroupText("Traffic");
  Cols[1].SetGroupText("Traffic");
  const QImage Image = W.Grab("group_band");
  struct TProbe {
    const char* Where;
    int X, Y;
    TRGB Expected;
  };
  const TProbe Probes[] = {
      {"band left edge", 0, 10, Of(Light)},
      {"band top edge", 20, 0, Of(Light)},
      {"band bottom edge", 20, 19, Of(Dark)},
      {"band right edge, one run over two columns", 179, 10, Of(Dark)},
      {"no band edge between its columns", 99, 10, Of(Face)},
      {"band inside", 10, 10, Of(Face)},
      {"nothing above the ungrouped column", 210, 10, Rgb(HeaderBack)},
      {"cell below the band starts at its middle", 50, 20, Of(Light)},
      {"cell bottom", 50, 39, Of(Dark)},
      {"ungrouped column's cell in the lower half", 210, 20, Of(Light)},
  };
  for (const TProbe& P : Probes)
    EXPECT_EQ(W.At(Image, P.X, P.Y), P.Expected) << P.Where << ": " << Describe(W.At(Image, P.X, P.Y));
  // The band's text: in the header's text colour, centred on the band
  // (within the glyphs' side bearings) and on its height.
  int Left = 1000, Right = -1, Top = 1000, Bottom = -1;
  for (int Y = 1; Y < 19; ++Y)
    for (int X = 1; X < 179; ++X)
      if (W.At(Image, X, Y) == Rgb(HeaderText)) {
        Left = std::min(Left, X), Right = std::max(Right, X);
        Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
      }
  ASSERT_GE(Right, 0) << "no band text";
  EXPECT_NEAR((Left + Right) / 2.0, 90, 3);
  EXPECT_NEAR((Top + Bottom) / 2.0, 10, 3);
  // No text of the band in the cells' half.
  for (int X = 1; X < 179; ++X) EXPECT_NE(W.At(Image, X, 30), Rgb(HeaderText)) << X;
}

// The widget draws the sort glyph from its artwork: its place is checked
// in the artwork tests, the triangle drawn without artwork on the canvases'
// own tests.

// --- cells ----------------------------------------------------------------------

TEST(VellumWidgetCellTest, DisabledWinsOverHotOnACheckBox) {
  // The tree's own check box: its frame is grey text when disabled, the
  // highlight when hot, window text otherwise.  The mouse rests on the
  // first row's check box in each case.
  struct TCase {
    const char* Name;
    bool NodeDisabled, TreeDisabled, Hot;
    QColor Frame;
  };
  const TCase Cases[] = {
      {"normal", false, false, false, TextColor},
      {"hot", false, false, true, Highlight},
      {"disabled_node_hot", true, false, true, Grey},
      {"disabled_tree_hot", false, true, true, Grey},
      {"disabled_node", true, false, false, Grey},
  };
  for (const TCase& C : Cases) {
    TWidget W(200, 100);
    W.Tree.SetCheckImageKind(ckFlat);
    TVellumMiscOptions Misc = W.Tree.TreeOptions().MiscOptions();
    Misc.Include(toCheckSupport);
    W.Tree.TreeOptions().SetMiscOptions(Misc);
    W.Tree.SetRootNodeCount(3);
    PVellumNode First = W.Tree.GetFirst();
    W.Tree.SetCheckType(First, ctCheckBox);
    W.Tree.SetDisabled(First, C.NodeDisabled);
    if (C.TreeDisabled) W.Tree.setEnabled(false);
    // Find the box: the first pixel of the row's middle line that is not
    // the row's background.
    const QImage Before = W.Grab(std::string("check_find_") + C.Name);
    int BoxLeft = -1;
    for (int X = 0; X < 60 && BoxLeft < 0; ++X)
      if (!(W.At(Before, X, 10) == Of(WindowBase))) BoxLeft = X;
    ASSERT_GE(BoxLeft, 0) << C.Name;
    if (C.Hot) W.Tree.HandleHotTrack(BoxLeft + 4, 10);
    ASSERT_EQ(W.Tree.HotNode() == First, C.Hot) << C.Name;
    const QImage Image = W.Grab(std::string("check_") + C.Name);
    EXPECT_EQ(W.At(Image, BoxLeft, 10), Of(C.Frame)) << C.Name << ": " << Describe(W.At(Image, BoxLeft, 10));
  }
}

TEST(VellumWidgetCellTest, ShortenedRightJustifiedTextEndsInAnEllipsisAtTheRightMargin) {
  // Column 1 (80 wide, x 100..180), right-justified, margin 4 and text
  // margin 4 on each side: the text may occupy x 108..176 and ends at
  // 176.  A text too long for it is cut and ends with three dots there.
  struct TCase {
    const char* Name;
    std::string Text;
    bool Shortened;
  };
  const TCase Cases[] = {
      {"long", "Bytes received over the whole month", true},
      {"short", "In", false},
  };
  for (const TCase& C : Cases) {
    TWidget W;
    W.Columns({100, 80, 60});
    W.Tree.Header().Columns()[1].SetAlignment(taRightJustify);
    W.Tree.SetMargin(4);
    W.Tree.SetTextMargin(4);
    W.Texts = {"", C.Text, ""};
    W.Tree.SetRootNodeCount(2);
    const QImage Image = W.Grab(std::string("right_text_") + C.Name);
    // Text pixels of the first row (below the 24-pixel header): dark ones.
    auto Ink = [&](int X, int Y) {
      const TRGB P = W.At(Image, X, Y);
      return P.R < 128 && P.G < 128 && P.B < 128;
    };
    std::vector<bool> Column(300, false);
    int Left = 1000, Right = -1;
    for (int X = 100; X < 180; ++X)
      for (int Y = 24; Y < 44; ++Y)
        if (Ink(X, Y)) {
          Column[size_t(X)] = true;
          Left = std::min(Left, X), Right = std::max(Right, X);
        }
    ASSERT_GE(Right, 0) << C.Name;
    // The right end within the glyphs' side bearing of the text margin.
    EXPECT_LE(Right, 175) << C.Name;
    EXPECT_GE(Right, 172) << C.Name;
    EXPECT_GE(Left, 108) << C.Name;
    if (!C.Shortened) continue;
    // Three dots: from the right, three short runs of ink, each no wider
    // than a dot, split by gaps, all on the same low band of the row.
    int X = Right, Runs = 0;
    while (Runs < 3 && X >= Left) {
      int Width = 0;
      while (X >= Left && Column[size_t(X)]) ++Width, --X;
      EXPECT_LE(Width, 3) << C.Name << " dot " << Runs;
      ++Runs;
      int Gap = 0;
      while (X >= Left && !Column[size_t(X)]) ++Gap, --X;
      EXPECT_GE(Gap, 1) << C.Name << " after dot " << Runs;
    }
    EXPECT_EQ(Runs, 3) << C.Name;
    // The dots sit in the lower half of the text, below the letters' top.
    int DotTop = 1000, TextTop = 1000;
    for (int Y = 24; Y < 44; ++Y) {
      if (Ink(Right, Y)) DotTop = std::min(DotTop, Y);
      for (int X2 = Left; X2 < X; ++X2)
        if (Ink(X2, Y)) TextTop = std::min(TextTop, Y);
    }
    EXPECT_GT(DotTop, TextTop + 3) << C.Name;
    // The cut text stays left of the dots and inside its cell.
    EXPECT_GE(Left, 108) << C.Name;
  }
}

}  // namespace
}  // namespace Vellum
