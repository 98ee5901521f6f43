// Dark mode on the offscreen platform: the system-colour resolver, the
// palette, and the pixels the dark style draws for check and radio glyphs,
// group boxes, headers, menus, tool buttons, tabs, progress bars, the
// status bar's grip and spin boxes, each against the dark table's colours.
// A dialog with all of them is kept as a screenshot beside the same dialog
// drawn light (build/test-artifacts/).
//
// Enabling cannot be undone within a process, so the whole program runs
// dark after the first test's set-up; the light pictures are drawn with
// Fusion and the recorded light palette on the widget itself.
#include "shell/dark_mode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/os/system_color.h"
#include "shell/dark_colors.h"
#include "shell/dark_style.h"

namespace Meterix {
namespace {

using Platform::SystemColorFlag;

struct TRgbCase {
  int R, G, B;
};

::testing::AssertionResult IsRgb(const QColor& Seen, int R, int G, int B) {
  if (Seen.red() == R && Seen.green() == G && Seen.blue() == B) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "saw " << Seen.red() << "," << Seen.green() << "," << Seen.blue()
                                       << " instead of " << R << "," << G << "," << B;
}

bool IsGrey(QRgb P) { return qRed(P) == qGreen(P) && qGreen(P) == qBlue(P); }

std::string ArtifactFile(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/" + Name;
}

QPalette LightPalette;  // the application's palette before dark mode

class DarkMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Mode) return;
    LightPalette = QApplication::palette();
    Mode = new TDarkMode(qApp);
    Mode->Enable();
  }
  static TDarkMode* Mode;

  // A canvas of the dark window colour to draw style elements on.
  static QImage Canvas(int W, int H, const QColor& Ground = QColor(53, 53, 53)) {
    QImage I(W, H, QImage::Format_ARGB32_Premultiplied);
    I.fill(Ground);
    return I;
  }
};
TDarkMode* DarkMode::Mode = nullptr;

TEST_F(DarkMode, EnableRunsOnceAndSetsTheWholeApplication) {
  ASSERT_TRUE(Mode->Enabled());
  EXPECT_TRUE(TDarkMode::EnabledInProcess());
  EXPECT_NE(qobject_cast<TDarkStyle*>(QApplication::style()), nullptr);
  // A second object finds it done and changes nothing.
  const QStyle* Style = QApplication::style();
  TDarkMode Again;
  Again.Enable();
  EXPECT_TRUE(Again.Enabled());
  EXPECT_EQ(QApplication::style(), Style);
}

TEST_F(DarkMode, SystemColoursAnswerTheDarkTable) {
  using Platform::ResolveSystemColor;
  using Platform::RGBToColor;
  struct TCase {
    uint32_t Index;
    Platform::TColor Want;
  } Cases[] = {
      {13, RGBToColor(42, 130, 218)},  {40, 0},  {32, 0}, {255, 0}, {0x7FFFFF, 0},
      {5, RGBToColor(42, 42, 42)},     {15, RGBToColor(53, 53, 53)},    {17, RGBToColor(160, 160, 160)},
      {23, RGBToColor(53, 53, 53)},    {24, RGBToColor(255, 255, 255)}, {25, 0},
      {29, RGBToColor(42, 130, 218)},  {31, RGBToColor(53, 53, 53)},    {6, RGBToColor(20, 20, 20)},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ResolveSystemColor(SystemColorFlag | C.Index), C.Want) << C.Index;
  // Plain colours pass untouched.
  EXPECT_EQ(ResolveSystemColor(RGBToColor(1, 2, 3)), RGBToColor(1, 2, 3));
  // The caption gradients keep the light desktop's own colours.
  const QColor Active = LightPalette.color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(ResolveSystemColor(SystemColorFlag | 27),
            RGBToColor(uint8_t(Active.red()), uint8_t(Active.green()), uint8_t(Active.blue())));
}

TEST_F(DarkMode, PaletteComesFromTheTableTooltipsIncluded) {
  const QPalette P = QApplication::palette();
  struct TCase {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
    TRgbCase Want;
  } Cases[] = {
      {QPalette::Active, QPalette::Window, {53, 53, 53}},
      {QPalette::Inactive, QPalette::Window, {53, 53, 53}},
      {QPalette::Active, QPalette::WindowText, {255, 255, 255}},
      {QPalette::Active, QPalette::Base, {42, 42, 42}},
      {QPalette::Active, QPalette::Highlight, {42, 130, 218}},
      {QPalette::Active, QPalette::ToolTipText, {53, 53, 53}},
      {QPalette::Active, QPalette::ToolTipBase, {255, 255, 255}},
      {QPalette::Disabled, QPalette::WindowText, {160, 160, 160}},
      {QPalette::Disabled, QPalette::ButtonText, {160, 160, 160}},
  };
  for (const TCase& C : Cases)
    EXPECT_TRUE(IsRgb(P.color(C.Group, C.Role), C.Want.R, C.Want.G, C.Want.B)) << C.Group << "/" << C.Role;
  // Every role is set in every group, so no theme change can resolve one
  // anew and mix light into it.
  for (int G = 0; G < QPalette::NColorGroups; ++G)
    for (int R = 0; R < QPalette::NColorRoles; ++R) {
      if (R == QPalette::NoRole) continue;
      EXPECT_TRUE(P.isBrushSet(QPalette::ColorGroup(G), QPalette::ColorRole(R))) << G << "/" << R;
    }
}

// The glyph size follows the box in device pixels: the largest of 32, 28,
// 24, 20 and 16 that fits, 16 when none does.
TEST_F(DarkMode, CheckGlyphsPickTheirSizeAndState) {
  const QStyle* S = QApplication::style();
  struct TCase {
    int Box;
    QStyle::State State;
    bool Radio;
    bool WantOn;
    bool WantGrey;
    int WantSize;
  } Cases[] = {
      {18, QStyle::State_Enabled | QStyle::State_On, false, true, false, 16},
      {40, QStyle::State_Enabled | QStyle::State_On, false, true, false, 32},
      {27, QStyle::State_Enabled | QStyle::State_Off, false, false, false, 24},
      {12, QStyle::State_Enabled | QStyle::State_On, false, true, false, 16},
      // Pressed boxes show what the click will give; radios do not.
      {18, QStyle::State_Enabled | QStyle::State_Off | QStyle::State_Sunken, false, true, false, 16},
      {18, QStyle::State_Enabled | QStyle::State_On | QStyle::State_Sunken, false, false, false, 16},
      {18, QStyle::State_Enabled | QStyle::State_Off | QStyle::State_Sunken, true, false, false, 16},
      {40, QStyle::State_Enabled | QStyle::State_On, true, true, false, 32},
      // Disabled: grey, checked or not.
      {18, QStyle::State_On, false, true, true, 16},
      {40, QStyle::State_Off, false, false, true, 32},
      {40, QStyle::State_On, true, true, true, 32},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Box) + (C.Radio ? " radio" : " check") + " state " + std::to_string(int(C.State)));
    // Room around the box: a glyph larger than a small box overhangs it.
    QImage I(C.Box + 8, C.Box + 8, QImage::Format_ARGB32_Premultiplied);
    I.fill(Qt::transparent);
    QStyleOptionButton O;
    O.rect = QRect(4, 4, C.Box, C.Box);
    O.state = C.State;
    {
      QPainter P(&I);
      S->drawPrimitive(C.Radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &O, &P);
    }
    // Bounding box of what was drawn, and its colours.
    QRect Drawn;
    int Blue = 0, Coloured = 0;
    for (int Y = 0; Y < I.height(); ++Y)
      for (int X = 0; X < I.width(); ++X) {
        const QRgb Px = I.pixel(X, Y);
        if (qAlpha(Px) == 0) continue;
        Drawn |= QRect(X, Y, 1, 1);
        if (!IsGrey(Px)) ++Coloured;
        if (qAlpha(Px) == 255 && Px == qRgb(42, 130, 218)) ++Blue;
      }
    ASSERT_FALSE(Drawn.isEmpty());
    // The artwork leaves at most one pixel free on each side of its square.
    EXPECT_LE(Drawn.width(), C.WantSize);
    EXPECT_GE(Drawn.width(), C.WantSize - 2);
    // Centred to the pixel: half a pixel of rounding on each axis.
    EXPECT_LE(std::abs(Drawn.center().x() - O.rect.center().x()), 1) << "centred";
    EXPECT_LE(std::abs(Drawn.center().y() - O.rect.center().y()), 1) << "centred";
    if (C.WantGrey) {
      EXPECT_EQ(Coloured, 0);
    } else if (C.WantOn) {
      EXPECT_GT(Blue, C.WantSize * C.WantSize / 8) << "the highlight colour fills a checked glyph";
    } else {
      EXPECT_EQ(Coloured, 0) << "an unchecked glyph has no highlight";
    }
  }
  // The grey is the luminance of the colour glyph, pixel for pixel.
  const QImage Colour = TDarkStyle::GlyphImage(TDarkStyle::TGlyph::CheckOn, 20, false);
  const QImage Grey = TDarkStyle::GlyphImage(TDarkStyle::TGlyph::CheckOn, 20, true);
  for (int Y = 0; Y < 20; ++Y)
    for (int X = 0; X < 20; ++X) {
      const QRgb C = Colour.pixel(X, Y), G = Grey.pixel(X, Y);
      const int L = qRound(0.2125 * qRed(C) + 0.7154 * qGreen(C) + 0.0721 * qBlue(C));
      ASSERT_EQ(qRed(G), L) << X << "," << Y;
      ASSERT_TRUE(IsGrey(G));
      ASSERT_EQ(qAlpha(G), qAlpha(C));
    }
}

// Header sections: a gradient from bright(F, b + 8) down to bright(F, b)
// (b = 116, 166 when hot), a top line, a bottom line and two lines at the
// right edge.  F = 53: bright(F, p) = 53 p / 100 rounded, dim(F, p) =
// 5300 / p rounded.
TEST_F(DarkMode, HeaderSectionsAreShadedFromTheButtonFace) {
  struct TCase {
    bool Hot;
    int Low, High;  // bright(F, b) and bright(F, b + 8)
  } Cases[] = {{false, 61, 66}, {true, 88, 92}};  // 61.48, 65.72; 87.98, 92.22
  for (const TCase& C : Cases) {
    QImage I = Canvas(60, 24, Qt::magenta);
    QStyleOptionHeader O;
    O.rect = QRect(0, 0, 60, 24);
    O.state = QStyle::State_Enabled | (C.Hot ? QStyle::State_MouseOver : QStyle::State_None);
    {
      QPainter P(&I);
      QApplication::style()->drawControl(QStyle::CE_HeaderSection, &O, &P);
    }
    EXPECT_TRUE(IsRgb(I.pixelColor(10, 0), 87, 87, 87)) << "top line bright(F, 164) = 86.92";
    EXPECT_TRUE(IsRgb(I.pixelColor(10, 23), 38, 38, 38)) << "bottom line dim(F, 140) = 37.86";
    EXPECT_TRUE(IsRgb(I.pixelColor(59, 12), 55, 55, 55)) << "right edge bright(F, 104) = 55.12";
    EXPECT_TRUE(IsRgb(I.pixelColor(58, 12), 84, 84, 84)) << "next to it bright(F, 158) = 83.74";
    const QColor Upper = I.pixelColor(10, 1), Lower = I.pixelColor(10, 22);
    EXPECT_TRUE(IsGrey(Upper.rgb()) && IsGrey(Lower.rgb()));
    EXPECT_NEAR(Upper.red(), C.High, 1) << C.Hot;
    EXPECT_NEAR(Lower.red(), C.Low, 1) << C.Hot;
    EXPECT_GE(Upper.red(), Lower.red());
    // The empty area right of the last section has no edge lines.
    QImage E = Canvas(30, 24, Qt::magenta);
    {
      QPainter P(&E);
      QApplication::style()->drawControl(QStyle::CE_HeaderEmptyArea, &O, &P);
    }
    EXPECT_NEAR(E.pixelColor(29, 12).red(), (C.Low + C.High) / 2, 3);
  }
}

// Tool buttons by state: face colours, the hot-and-checked inner fill and
// the two rounded outlines of every state but normal and disabled.
TEST_F(DarkMode, ToolButtonsByState) {
  using S = QStyle;
  struct TCase {
    S::State State;
    int Fill;       // at the centre
    int Outline;    // at the left edge's middle; -1: no outline, the fill
  } Cases[] = {
      {S::State_Enabled | S::State_Raised, 53, -1},
      {S::State_Raised, 53, -1},                                             // disabled
      {S::State_Enabled | S::State_MouseOver | S::State_Raised, 61, 38},     // bright(116) = 61.48
      {S::State_Enabled | S::State_Sunken, 46, 38},                          // dim(116) = 45.69
      {S::State_Enabled | S::State_MouseOver | S::State_On, 77, 38},         // bright(146) = 77.38 inside
      {S::State_Enabled | S::State_On, 53, 38},
  };
  for (const TCase& C : Cases) {
    QImage I = Canvas(32, 24, Qt::magenta);
    QStyleOption O;
    O.rect = QRect(0, 0, 32, 24);
    O.state = C.State;
    {
      QPainter P(&I);
      QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonTool, &O, &P);
    }
    SCOPED_TRACE(int(C.State));
    EXPECT_TRUE(IsRgb(I.pixelColor(16, 12), C.Fill, C.Fill, C.Fill));
    if (C.Outline < 0) {
      EXPECT_TRUE(IsRgb(I.pixelColor(0, 12), C.Fill, C.Fill, C.Fill));
    } else {
      EXPECT_TRUE(IsRgb(I.pixelColor(0, 12), C.Outline, C.Outline, C.Outline));
      EXPECT_TRUE(IsRgb(I.pixelColor(1, 12), 74, 74, 74)) << "bright(F, 140) = 74.2";
    }
  }
}

// Tabs: selected bright(F, 176), hot bright(F, 200), others bright(F,
// 117); edges bright(F, 160); the pane F with a bright(F, 160) frame.
TEST_F(DarkMode, TabsAndTheirPane) {
  using S = QStyle;
  struct TCase {
    S::State State;
    QStyleOptionTab::TabPosition Position;
    int Fill;
    bool LeftLine;
  } Cases[] = {
      {S::State_Enabled | S::State_Selected, QStyleOptionTab::Middle, 93, true},   // 93.28; both sides
      {S::State_Enabled | S::State_MouseOver, QStyleOptionTab::Middle, 106, false},
      {S::State_Enabled, QStyleOptionTab::Beginning, 62, true},                    // 62.01
      {S::State_Enabled, QStyleOptionTab::End, 62, false},
  };
  for (const TCase& C : Cases) {
    QImage I = Canvas(40, 20, Qt::magenta);
    QStyleOptionTab O;
    O.rect = QRect(0, 0, 40, 20);
    O.state = C.State;
    O.position = C.Position;
    O.shape = QTabBar::RoundedNorth;
    {
      QPainter P(&I);
      QApplication::style()->drawControl(QStyle::CE_TabBarTabShape, &O, &P);
    }
    SCOPED_TRACE(int(C.State));
    const bool Selected = C.State & S::State_Selected;
    const QRect R = Selected ? QRect(1, 1, 38, 17) : QRect(0, 0, 40, 20);
    EXPECT_TRUE(IsRgb(I.pixelColor(R.center()), C.Fill, C.Fill, C.Fill));
    EXPECT_TRUE(IsRgb(I.pixelColor(R.center().x(), R.top()), 85, 85, 85)) << "top edge bright(F, 160) = 84.8";
    EXPECT_TRUE(IsRgb(I.pixelColor(R.right(), R.center().y()), 85, 85, 85)) << "right edge";
    const int LeftSeen = I.pixelColor(R.left(), R.center().y()).red();
    EXPECT_EQ(LeftSeen, C.LeftLine ? 85 : C.Fill) << "left edge";
    if (Selected) {
      EXPECT_TRUE(IsRgb(I.pixelColor(10, 0), 255, 0, 255)) << "a selected tab is one pixel smaller";
    }
  }
  QImage Pane = Canvas(30, 30, Qt::magenta);
  QStyleOptionTabWidgetFrame F;
  F.rect = QRect(0, 0, 30, 30);
  F.state = QStyle::State_Enabled;
  {
    QPainter P(&Pane);
    QApplication::style()->drawPrimitive(QStyle::PE_FrameTabWidget, &F, &P);
  }
  EXPECT_TRUE(IsRgb(Pane.pixelColor(15, 15), 53, 53, 53));
  EXPECT_TRUE(IsRgb(Pane.pixelColor(0, 15), 85, 85, 85));
}

// A menu with a hot item, a plain one, a disabled one and a separator.
TEST_F(DarkMode, MenusDrawHotPlainAndSeparators) {
  QMenu Menu;
  QAction* First = Menu.addAction(QStringLiteral("Usage"));
  QAction* Hot = Menu.addAction(QStringLiteral("Settings"));
  Menu.addSeparator();
  QAction* Off = Menu.addAction(QStringLiteral("Exit"));
  Off->setEnabled(false);
  Menu.popup(QPoint(0, 0));
  Menu.setActiveAction(Hot);
  QCoreApplication::processEvents();
  const QImage I = Menu.grab().toImage();
  I.save(QString::fromStdString(ArtifactFile("dark_menu.png")));
  auto Row = [&](QAction* A) { return Menu.actionGeometry(A); };
  // Samples near each item's right end, away from its text.
  auto Sample = [&](const QRect& R) { return I.pixelColor(R.right() - 3, R.top() + 2); };
  EXPECT_TRUE(IsRgb(Sample(Row(Hot)), 42, 130, 218));
  EXPECT_TRUE(IsRgb(Sample(Row(First)), 45, 45, 45));
  EXPECT_TRUE(IsRgb(Sample(Row(Off)), 45, 45, 45));
  QRect Sep;
  for (QAction* A : Menu.actions())
    if (A->isSeparator()) Sep = Row(A);
  ASSERT_FALSE(Sep.isEmpty());
  const int Middle = Sep.top() + Sep.height() / 2;
  EXPECT_TRUE(IsRgb(I.pixelColor(Sep.center().x(), Middle), 112, 112, 112));
  EXPECT_TRUE(IsRgb(I.pixelColor(Sep.center().x(), Sep.top()), 45, 45, 45));
  // The hot item's text is white; the disabled one's grey.
  bool White = false, Grey160 = false;
  for (int Y = Row(Hot).top(); Y <= Row(Hot).bottom(); ++Y)
    for (int X = Row(Hot).left(); X < Row(Hot).right(); ++X) White |= I.pixel(X, Y) == qRgb(255, 255, 255);
  for (int Y = Row(Off).top(); Y <= Row(Off).bottom(); ++Y)
    for (int X = Row(Off).left(); X < Row(Off).right(); ++X) Grey160 |= I.pixel(X, Y) == qRgb(160, 160, 160);
  EXPECT_TRUE(White);
  EXPECT_TRUE(Grey160);
  Menu.close();
}

// A checkable item shows its box also while it is off, as the light style
// does: the check column of an unchecked item holds a mark that stands out
// from the menu (3:1, what a control's outline needs), hot or not.
TEST_F(DarkMode, UncheckedMenuItemsShowTheirBox) {
  QMenu Menu;
  QAction* Off = Menu.addAction(QStringLiteral("Display Speed in Taskbar"));
  Off->setCheckable(true);
  QAction* On = Menu.addAction(QStringLiteral("Click-Through Mode"));
  On->setCheckable(true);
  On->setChecked(true);
  QAction* HotOff = Menu.addAction(QStringLiteral("Smooth graph"));
  HotOff->setCheckable(true);
  QAction* Plain = Menu.addAction(QStringLiteral("Exit"));
  Menu.popup(QPoint(0, 0));
  Menu.setActiveAction(HotOff);
  QCoreApplication::processEvents();
  const QImage I = Menu.grab().toImage();
  I.save(QString::fromStdString(ArtifactFile("dark_menu_checks.png")));
  // The best contrast in the item's check column against its ground; the
  // column ends where the text begins.
  const int Column = Menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &Menu) + 6;
  // In the picture's own pixels, at any scale.
  const double Dpr = I.devicePixelRatio();
  auto Mark = [&](QAction* A) {
    const QRect Logical = Menu.actionGeometry(A);
    const QRect R(QPoint(int(Logical.left() * Dpr), int(Logical.top() * Dpr)),
                  QPoint(int((Logical.right() + 1) * Dpr) - 1, int((Logical.bottom() + 1) * Dpr) - 1));
    const QColor Ground = I.pixelColor(R.right() - 3, R.top() + 2);
    double Best = 1;
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
      for (int X = R.left(); X < R.left() + int(Column * Dpr); ++X) {
        const QColor C = I.pixelColor(X, Y);
        auto L = [](const QColor& K) {
          auto Ch = [](double V) { return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
          return 0.2126 * Ch(K.redF()) + 0.7152 * Ch(K.greenF()) + 0.0722 * Ch(K.blueF());
        };
        const double A1 = L(C), A2 = L(Ground);
        Best = std::max(Best, (std::max(A1, A2) + 0.05) / (std::min(A1, A2) + 0.05));
      }
    return Best;
  };
  EXPECT_GE(Mark(Off), 3.0);
  EXPECT_GE(Mark(HotOff), 3.0);
  EXPECT_GE(Mark(On), 3.0);
  EXPECT_LT(Mark(Plain), 1.01) << "an item that cannot be checked has no box";
  Menu.close();
}

// The spin box's own style option, as its paint event makes it.
class TSpin : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  using QSpinBox::initStyleOption;
};

// One dialog with everything else, grabbed dark and (with Fusion and the
// light palette on the widget itself) light.
class TSampler : public QWidget {
 public:
  TSampler() {
    resize(360, 260);
    Unchecked = new QCheckBox(QStringLiteral("Unchecked"), this);
    Unchecked->setGeometry(10, 10, 120, 22);
    Checked = new QCheckBox(QStringLiteral("Checked"), this);
    Checked->setChecked(true);
    Checked->setGeometry(10, 34, 120, 22);
    Pressed = new QCheckBox(QStringLiteral("Pressed"), this);
    Pressed->setDown(true);
    Pressed->setGeometry(10, 58, 120, 22);
    Disabled = new QCheckBox(QStringLiteral("Disabled"), this);
    Disabled->setChecked(true);
    Disabled->setEnabled(false);
    Disabled->setGeometry(10, 82, 120, 22);
    Group = new QGroupBox(QStringLiteral("Group"), this);
    Group->setGeometry(140, 10, 200, 90);
    Table = new QTableWidget(2, 2, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    Table->setGeometry(10, 110, 200, 70);
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    Progress->setGeometry(220, 110, 130, 20);
    Spin = new TSpin(this);
    Spin->setGeometry(220, 140, 80, 28);
    Spin->setRange(0, 10);
    Spin->setValue(5);
    Status = new QStatusBar(this);
    Status->setSizeGripEnabled(true);
    Status->setGeometry(0, 226, 360, 34);
  }
  QCheckBox *Unchecked, *Checked, *Pressed, *Disabled;
  QGroupBox* Group;
  QTableWidget* Table;
  QProgressBar* Progress;
  TSpin* Spin;
  QStatusBar* Status;
};

// Where the glyph of a check box lies, by the style's own layout.
QRect IndicatorRect(QCheckBox* Box) {
  QStyleOptionButton O;
  O.initFrom(Box);
  return Box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &O, Box).translated(Box->pos());
}

int CountRgb(const QImage& I, const QRect& R, QRgb Want) {
  int N = 0;
  for (int Y = R.top(); Y <= R.bottom(); ++Y)
    for (int X = R.left(); X <= R.right(); ++X) N += I.pixel(X, Y) == Want;
  return N;
}

TEST_F(DarkMode, DialogPixelsUseTheTablesColours) {
  TSampler Dark;
  Dark.show();
  QCoreApplication::processEvents();
  const QImage I = Dark.grab().toImage().convertToFormat(QImage::Format_RGB32);
  I.save(QString::fromStdString(ArtifactFile("dark_dialog.png")));
  {
    TSampler Light;
    Light.setPalette(qobject_cast<TDarkStyle*>(QApplication::style())->LightPalette());
    std::unique_ptr<QStyle> Fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    Light.setStyle(Fusion.get());
    for (QWidget* W : Light.findChildren<QWidget*>()) W->setStyle(Fusion.get());
    Light.show();
    QCoreApplication::processEvents();
    Light.grab().save(QString::fromStdString(ArtifactFile("light_dialog.png")));
  }
  EXPECT_TRUE(IsRgb(I.pixelColor(355, 5), 53, 53, 53)) << "the window is dark(15)";

  // Check glyphs: blue for checked and pressed-unchecked, none for the
  // plain unchecked one, grey only for the disabled one.
  const QRgb Blue = qRgb(42, 130, 218);
  EXPECT_GT(CountRgb(I, IndicatorRect(Dark.Checked), Blue), 10);
  EXPECT_GT(CountRgb(I, IndicatorRect(Dark.Pressed), Blue), 10);
  EXPECT_EQ(CountRgb(I, IndicatorRect(Dark.Unchecked), Blue), 0);
  const QRect Off = IndicatorRect(Dark.Disabled);
  for (int Y = Off.top(); Y <= Off.bottom(); ++Y)
    for (int X = Off.left(); X <= Off.right(); ++X) ASSERT_TRUE(IsGrey(I.pixel(X, Y))) << X << "," << Y;

  // The group box frame: dark(20) on its straight left side.
  QStyleOptionGroupBox G;
  G.initFrom(Dark.Group);
  G.text = Dark.Group->title();
  G.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  const QRect Frame = Dark.Group->style()
                          ->subControlRect(QStyle::CC_GroupBox, &G, QStyle::SC_GroupBoxFrame, Dark.Group)
                          .translated(Dark.Group->pos());
  EXPECT_TRUE(IsRgb(I.pixelColor(Frame.left(), Frame.center().y()), 66, 66, 66));

  // The header's top line and the progress groove's border and inside.
  QHeaderView* H = Dark.Table->horizontalHeader();
  const QPoint HeaderAt = H->mapTo(&Dark, QPoint(H->sectionViewportPosition(0) + 3, 0));
  EXPECT_TRUE(IsRgb(I.pixelColor(HeaderAt), 87, 87, 87));
  const QRect P = Dark.Progress->geometry();
  // (Its left column belongs to the bar's contents, drawn by Fusion.)
  EXPECT_TRUE(IsRgb(I.pixelColor(P.center().x(), P.top()), 35, 35, 35));
  EXPECT_TRUE(IsRgb(I.pixelColor(P.center().x(), P.bottom()), 35, 35, 35));
  EXPECT_TRUE(IsRgb(I.pixelColor(P.right(), P.center().y()), 35, 35, 35));
  EXPECT_TRUE(IsRgb(I.pixelColor(P.center()), 53, 53, 53));

  // The spin box: each half outlined in 38 and, one pixel in, 92, with a
  // white arrow inside.
  QStyleOptionSpinBox S;
  Dark.Spin->initStyleOption(&S);
  for (QStyle::SubControl Half : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
    const QRect R = Dark.Spin->style()->subControlRect(QStyle::CC_SpinBox, &S, Half, Dark.Spin).translated(Dark.Spin->pos());
    EXPECT_TRUE(IsRgb(I.pixelColor(R.left(), R.center().y()), 38, 38, 38)) << Half;
    EXPECT_TRUE(IsRgb(I.pixelColor(R.left() + 1, R.center().y()), 92, 92, 92)) << Half;
    EXPECT_GE(CountRgb(I, R.adjusted(2, 2, -2, -2), qRgb(255, 255, 255)), 5) << Half;
  }

  // The status bar is dark(15) with the grip's six squares in dark(17) in
  // its bottom-right corner.
  const QRect Bar = Dark.Status->geometry();
  EXPECT_TRUE(IsRgb(I.pixelColor(Bar.left() + 5, Bar.center().y()), 53, 53, 53));
  QWidget* Grip = nullptr;
  for (QWidget* W : Dark.Status->findChildren<QWidget*>())
    if (W->inherits("QSizeGrip")) Grip = W;
  ASSERT_NE(Grip, nullptr);
  const QRect GR = QRect(Grip->mapTo(&Dark, QPoint(0, 0)), Grip->size());
  EXPECT_EQ(CountRgb(I, GR, qRgb(160, 160, 160)), 6 * 16);
  const int R = GR.right() + 1, B = GR.bottom() + 1;
  for (int J = 1; J <= 3; ++J)
    for (int K = 1; K <= 3; ++K)
      EXPECT_EQ(I.pixel(R - 24 + 6 * J + 1, B - 6 * K + 1) == qRgb(160, 160, 160), K <= J) << J << "," << K;
}

TEST_F(DarkMode, DisabledSpinArrowsAreGrey) {
  QSpinBox Spin;
  Spin.resize(80, 28);
  Spin.setEnabled(false);
  Spin.show();
  const QImage I = Spin.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(CountRgb(I, I.rect(), qRgb(255, 255, 255)), 0);
  EXPECT_GE(CountRgb(I, I.rect(), qRgb(160, 160, 160)), 10);
}

TEST_F(DarkMode, CalendarsStayLight) {
  QWidget Window;
  auto* Calendar = new QCalendarWidget(&Window);
  Calendar->setGeometry(0, 0, 300, 220);
  auto* Edit = new QLineEdit(&Window);
  Edit->setGeometry(0, 230, 100, 24);
  Window.resize(300, 260);
  Window.show();
  QCoreApplication::processEvents();
  const QImage I = Window.grab().toImage();
  I.save(QString::fromStdString(ArtifactFile("dark_calendar.png")));
  // Most of the day grid is the light base colour; the edit beside it is
  // dark.
  const QRect Grid(20, 80, 260, 120);
  int Light = 0;
  for (int Y = Grid.top(); Y <= Grid.bottom(); ++Y)
    for (int X = Grid.left(); X <= Grid.right(); ++X) Light += qGray(I.pixel(X, Y)) > 200;
  EXPECT_GT(Light, Grid.width() * Grid.height() / 2);
  EXPECT_TRUE(IsRgb(I.pixelColor(Edit->geometry().center() + QPoint(30, 0)), 42, 42, 42));
}

// Theme and palette events after start change nothing: the palette is
// still the dark table's and the style still ours.
TEST_F(DarkMode, LaterThemeAndPaletteEventsChangeNothing) {
  QWidget W;
  W.show();
  for (QEvent::Type T : {QEvent::ThemeChange, QEvent::ApplicationPaletteChange, QEvent::StyleChange}) {
    QEvent E(T);
    QCoreApplication::sendEvent(qApp, &E);
    QEvent E2(T);
    QCoreApplication::sendEvent(&W, &E2);
  }
  QCoreApplication::processEvents();
  EXPECT_NE(qobject_cast<TDarkStyle*>(QApplication::style()), nullptr);
  EXPECT_TRUE(IsRgb(QApplication::palette().color(QPalette::Window), 53, 53, 53));
  EXPECT_TRUE(IsRgb(W.palette().color(QPalette::Window), 53, 53, 53));
  EXPECT_EQ(Platform::ResolveSystemColor(Platform::clHighlight), Platform::RGBToColor(42, 130, 218));
}

}  // namespace
}  // namespace Meterix
