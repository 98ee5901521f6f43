// The header's glyphs and the push-button check pictures on the widget, at
// device pixel ratios 1, 1.5 and 2 (the program runs once per ratio).
//
// A column's check box is the picture a node's check box of the same state
// gets, so the oracle for it is a node's box in the same grab (and one of
// another state, which it must not match); right to left it stands at the
// mirrored place.  A column's image comes from the header's own list at the
// device pixels of the screen.  The push-button pictures (21-24) are the
// style's own button panel drawn by hand, one pixel larger than the box on
// every side, and the four looks differ.  Screenshots are kept under the
// build's test-artifacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <functional>

#include "platform/ui/multi_res_image_list.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;
using Meterix::Platform::TMultiResImageList;

constexpr TColor White = RGBToColor(255, 255, 255);
// The header's height at 96 dpi; the tree scales it like its fonts.
constexpr int32_t HeaderHeight96 = 24;

void ProcessEvents() {
  for (int I = 0; I < 3; ++I) QApplication::processEvents();
}

// A tree that can hand the paint any check picture for its first row, as
// a derived window's GetCheckImage may.
class TPictureTree : public TVellumStringTree {
 public:
  using TVellumStringTree::GetCheckImage;
  int32_t Picture = 0;  // 0: the row's own
  int32_t GetCheckImage(PVellumNode Node) override {
    return Picture > 0 && Node == GetFirst() ? Picture : TVellumStringTree::GetCheckImage(Node);
  }
};

struct TWidget {
  TPictureTree Tree;
  explicit TWidget(TColor Background = White) {
    // As large as the scaled rows and header need: no scroll bar at any dpi.
    Tree.resize(Tree.Scaled(300), Tree.Scaled(140));
    Tree.SetColor(Background);
    Tree.SetDefaultNodeHeight(uint32_t(Tree.Scaled(20)));
    TVellumPaintOptions P = Tree.TreeOptions().PaintOptions();
    P.Exclude(toShowTreeLines);
    Tree.TreeOptions().SetPaintOptions(P);
    TVellumMiscOptions M = Tree.TreeOptions().MiscOptions();
    M.Include(toCheckSupport);
    Tree.TreeOptions().SetMiscOptions(M);
    Tree.SetRootNodeCount(3);
  }
  // Columns 120 and 100 wide under a header that shows images, 24 pixels
  // high at 96 dpi, so that check boxes and images scaled for the font
  // fit it at any dpi.
  void Header() {
    TVellumHeader& H = Tree.Header();
    H.Columns().Add().SetWidth(120);
    H.Columns().Add().SetWidth(100);
    H.Options.Include(hoVisible);
    H.Options.Include(hoShowImages);
    H.SetHeight(Tree.Scaled(HeaderHeight96));
  }
  PVellumNode Row(uint32_t Index) {
    PVellumNode Run = Tree.GetFirst();
    for (uint32_t I = 0; I < Index; ++I) Run = Tree.GetNextVisible(Run);
    return Run;
  }
  double Ratio() const { return Tree.devicePixelRatioF(); }
  int32_t HeaderHeight() const { return Tree.Header().GetHeight(); }
  // Where the header puts a column's glyph: the column's margin less 2
  // from its left edge, centred vertically.
  TRect GlyphPlace(int32_t ColumnLeft, int32_t Size) {
    const int32_t X = ColumnLeft + Tree.Header().Columns()[1].Margin() - 2, Y = (HeaderHeight() - Size) / 2;
    return {X, Y, X + Size, Y + Size};
  }
  QImage Grab(const QString& Name) {
    ProcessEvents();
    QImage Image = Tree.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QDir().mkpath(METERIX_ARTIFACT_DIR);
    Image.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_header_glyph_" + Name + "_" + QString::number(Ratio()) +
               ".png");
    return Image;
  }
  // The top-left corner of a row's check box in client coordinates.
  TPoint NodeBox(uint32_t Index) {
    PVellumNode Node = Row(Index);
    const int32_t Size = Tree.CheckImageWidth();
    const int32_t Top = Tree.GetDisplayRect(Node).Top + Tree.GetGlyphAnchor(Node, 0, 0) - Size / 2;
    const int32_t Left = Tree.Margin() + int32_t(Tree.Indent());
    return {Tree.UseRightToLeftAlignment() ? Tree.viewport()->width() - Left - Size : Left, Top};
  }
};

QPoint Device(TPoint Logical, double Ratio) {
  return {int(std::lround(Logical.X * Ratio)), int(std::lround(Logical.Y * Ratio))};
}

// Mean absolute channel difference of two Size squares of device pixels.
double MeanDifference(const QImage& A, QPoint AtA, const QImage& B, QPoint AtB, int Size) {
  double Sum = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const QPoint PA = AtA + QPoint(X, Y), PB = AtB + QPoint(X, Y);
      if (!A.valid(PA) || !B.valid(PB)) {
        Sum += 255 * 3;
        continue;
      }
      const QRgb CA = A.pixel(PA), CB = B.pixel(PB);
      Sum += std::abs(qRed(CA) - qRed(CB)) + std::abs(qGreen(CA) - qGreen(CB)) + std::abs(qBlue(CA) - qBlue(CB));
    }
  return Sum / (3.0 * Size * Size);
}

// The device square a box of the check size covers, with a pixel around.
struct TSquare {
  QPoint At;
  int Span;
};
TSquare BoxSquare(TWidget& W, TPoint Box) {
  return {Device(Box, W.Ratio()) - QPoint(1, 1), int(std::ceil(W.Tree.CheckImageWidth() * W.Ratio())) + 2};
}

// --- the header's check box -----------------------------------------------------------

struct TStateCase {
  const char* Name;
  TCheckType Type;
  TCheckState State, Other;  // Other: a state whose picture differs
  bool Disabled;
};

const TStateCase StateCases[] = {
    {"unchecked", ctCheckBox, csUncheckedNormal, csCheckedNormal, false},
    {"checked", ctCheckBox, csCheckedNormal, csUncheckedNormal, false},
    {"mixed", ctTriStateCheckBox, csMixedNormal, csCheckedNormal, false},
    {"radio_checked", ctRadioButton, csCheckedNormal, csUncheckedNormal, false},
    {"disabled_checked", ctCheckBox, csCheckedNormal, csUncheckedNormal, true},
};

// Column 1's check box in the case's state; row 0 in the same state, row 1
// in the other one, both on the header's face colour.
void SetUpStates(TWidget& W, const TStateCase& C) {
  W.Header();
  TVellumTreeColumn& Column = W.Tree.Header().Columns()[1];
  Column.SetCheckBox(true);
  Column.SetCheckType(C.Type);
  Column.SetCheckState(C.State);
  if (C.Disabled) {
    TVellumColumnOptions O = Column.Options();
    O.Exclude(coEnabled);
    Column.SetOptions(O);
  }
  for (uint32_t I = 0; I < 2; ++I) {
    W.Tree.SetCheckType(W.Row(I), C.Type);
    W.Row(I)->CheckState = I == 0 ? C.State : C.Other;
    W.Tree.SetDisabled(W.Row(I), C.Disabled);
  }
}

TEST(VellumHeaderGlyphPixelTest, TheHeaderCheckBoxIsANodesCheckBoxOfItsState) {
  for (TCheckImageKind Kind : {ckSystem, ckLightCheck, ckDarkCheck})
    for (const TStateCase& C : StateCases) {
      TWidget W(Meterix::Platform::clBtnFace);
      W.Tree.SetCheckImageKind(Kind);
      SetUpStates(W, C);
      const QString Name = QString("kind%1_").arg(int(Kind)) + C.Name;
      const QImage Image = W.Grab(Name);
      const TVellumTreeColumn& Column = W.Tree.Header().Columns()[1];
      // Column 1 starts at 120: its box stands at the margin less 2,
      // vertically centred.
      const int32_t Size = W.Tree.CheckImageWidth();
      ASSERT_TRUE(Column.HasImage()) << Name.toStdString();
      const TRect Place = W.GlyphPlace(120, Size);
      const TPoint Box{Place.Left, Place.Top};
      EXPECT_EQ(Column.ImageRect(), Place) << Name.toStdString();
      const TSquare Header = BoxSquare(W, Box), Same = BoxSquare(W, W.NodeBox(0)), Other = BoxSquare(W, W.NodeBox(1));
      const double Match = MeanDifference(Image, Header.At, Image, Same.At, Header.Span);
      EXPECT_LE(Match, 1.0) << Name.toStdString() << " ratio " << W.Ratio();
      EXPECT_GT(MeanDifference(Image, Header.At, Image, Other.At, Header.Span), Match + 1.0)
          << Name.toStdString() << " looks like the other state";
    }
}

TEST(VellumHeaderGlyphPixelTest, RightToLeftTheBoxStandsAtTheMirroredPlace) {
  TWidget W(Meterix::Platform::clBtnFace);
  W.Tree.setLayoutDirection(Qt::RightToLeft);
  SetUpStates(W, StateCases[1]);
  const QImage Image = W.Grab("rtl_checked");
  const int32_t Size = W.Tree.CheckImageWidth(), Width = W.Tree.viewport()->width();
  // Column 1 spans 120..220 from the right edge: its box stands at the
  // mirror of its left-to-right place.
  const TRect Place = W.GlyphPlace(120, Size);
  const TPoint Box{Width - Place.Right, Place.Top};
  const TVellumTreeColumn& Column = W.Tree.Header().Columns()[1];
  ASSERT_TRUE(Column.HasImage());
  EXPECT_EQ(Column.ImageRect(), (TRect{Box.X, Box.Y, Box.X + Size, Box.Y + Size}));
  const TSquare Header = BoxSquare(W, Box), Same = BoxSquare(W, W.NodeBox(0)), Other = BoxSquare(W, W.NodeBox(1));
  const double Match = MeanDifference(Image, Header.At, Image, Same.At, Header.Span);
  EXPECT_LE(Match, 1.0) << "ratio " << W.Ratio();
  EXPECT_GT(MeanDifference(Image, Header.At, Image, Other.At, Header.Span), Match + 1.0);
  // The left-to-right place shows only the header's face.
  const QColor Face = QApplication::palette().color(QPalette::Button);
  EXPECT_EQ(QColor(Image.pixel(Device({Place.Left + Size / 2, W.HeaderHeight() / 2}, W.Ratio()))), Face);
}

// --- the header's images ----------------------------------------------------------------

QImage Solid(int Size, QColor Color) {
  QImage I(Size, Size, QImage::Format_ARGB32_Premultiplied);
  I.fill(Color);
  return I;
}

class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

TEST(VellumHeaderGlyphPixelTest, AColumnsImageComesFromTheHeadersListAtTheScreensPixels) {
  // Red at 16 pixels, blue at 32: a draw of 24 device pixels (ratio 1.5)
  // takes the 32-pixel picture.
  TMultiResImageList Images(16, 16);
  Images.AddMultipleResolutions({Solid(16, Qt::red), Solid(32, Qt::blue)});
  TWidget W;
  W.Header();
  W.Tree.SetHeaderImageList(&Images);
  EXPECT_EQ(W.Tree.HeaderImageList(), &Images);
  W.Tree.Header().Columns()[1].SetImageIndex(0);
  const QImage Image = W.Grab("image");
  const TVellumTreeColumn& Column = W.Tree.Header().Columns()[1];
  ASSERT_TRUE(Column.HasImage());
  EXPECT_FALSE(W.Tree.Header().Columns()[0].HasImage());
  const TRect R = Column.ImageRect();
  // The list's 16 pixels at the font's dpi.
  const int32_t Size = W.Tree.Scaled(16);
  EXPECT_EQ(R, W.GlyphPlace(120, Size));
  const QColor Expected = std::lround(Size * W.Ratio()) == 16 ? QColor(Qt::red) : QColor(Qt::blue);
  auto At = [&](const QImage& I, int32_t X, int32_t Y) { return QColor(I.pixel(Device({X, Y}, W.Ratio()))); };
  EXPECT_EQ(At(Image, R.Left + 1, R.Top + 1), Expected);
  EXPECT_EQ(At(Image, R.Right - 2, R.Bottom - 2), Expected);
  const QColor Face = QApplication::palette().color(QPalette::Button);
  EXPECT_EQ(At(Image, R.Right + 1, R.Top + 8), Face) << "the image ends with its width";
  EXPECT_EQ(At(Image, 4 + 8, 12), Face) << "column 0 has no image";

  // A change of the list repaints the tree; once the list is let go, the
  // image is gone and the list no longer watched.
  TPaintCounter Counter;
  W.Tree.viewport()->installEventFilter(&Counter);
  W.Tree.show();
  ProcessEvents();
  Counter.Paints = 0;
  Images.AddMultipleResolutions({Solid(16, Qt::green)});
  ProcessEvents();
  EXPECT_GT(Counter.Paints, 0);
  W.Tree.SetHeaderImageList(nullptr);
  const QImage Without = W.Grab("image_gone");
  EXPECT_EQ(At(Without, R.Left + 1, R.Top + 1), Face);
  EXPECT_FALSE(Column.HasImage());
  ProcessEvents();
  Counter.Paints = 0;
  Images.Clear();
  ProcessEvents();
  EXPECT_EQ(Counter.Paints, 0);
}

// --- push-button pictures ----------------------------------------------------------------

TEST(VellumHeaderGlyphPixelTest, PushButtonPicturesAreTheStylesPanels) {
  // Pictures 21-24: normal, hot, pressed and disabled push buttons.
  const QStyle::State Looks[] = {QStyle::State_Enabled | QStyle::State_Raised,
                                 QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver,
                                 QStyle::State_Enabled | QStyle::State_Sunken, QStyle::State_Raised};
  auto Oracle = [](TWidget& W, TPoint Box, QStyle::State State) {
    const double Ratio = W.Ratio();
    const QSize Logical = W.Tree.viewport()->size();
    QImage Out(int(std::ceil(Logical.width() * Ratio)), int(std::ceil(Logical.height() * Ratio)),
               QImage::Format_ARGB32_Premultiplied);
    Out.setDevicePixelRatio(Ratio);
    Out.fill(Qt::white);
    QPainter P(&Out);
    P.setRenderHint(QPainter::Antialiasing, true);
    QStyleOptionButton Option;
    Option.initFrom(W.Tree.viewport());
    const int32_t Size = W.Tree.CheckImageWidth();
    Option.rect = QRect(Box.X - 1, Box.Y - 1, Size + 2, Size + 2);
    Option.state = State;
    W.Tree.style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &Option, &P, &W.Tree);
    P.end();
    return Out.convertToFormat(QImage::Format_ARGB32);
  };
  for (int32_t Look = 0; Look < 4; ++Look) {
    TWidget W;
    ASSERT_TRUE(W.Tree.TreeOptions().PaintOptions().Contains(toThemeAware));
    W.Tree.SetCheckType(W.Row(0), ctCheckBox);
    W.Tree.Picture = 21 + Look;
    const QImage Image = W.Grab(QString("push_button_%1").arg(21 + Look));
    const TPoint Box = W.NodeBox(0);
    // One pixel more on every side than the box, and a pixel around that.
    TSquare S = BoxSquare(W, Box);
    S.At -= QPoint(int(std::ceil(W.Ratio())), int(std::ceil(W.Ratio())));
    S.Span += 2 * int(std::ceil(W.Ratio()));
    const double Match = MeanDifference(Image, S.At, Oracle(W, Box, Looks[Look]), S.At, S.Span);
    EXPECT_LE(Match, 0.5) << "picture " << 21 + Look << " ratio " << W.Ratio();
    for (int32_t Other = 0; Other < 4; ++Other) {
      if (Other == Look) continue;
      EXPECT_GT(MeanDifference(Image, S.At, Oracle(W, Box, Looks[Other]), S.At, S.Span), Match + 0.5)
          << "picture " << 21 + Look << " looks like " << 21 + Other;
    }
  }
}

}  // namespace
}  // namespace Vellum
