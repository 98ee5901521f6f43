// The usage charts drawn offscreen and judged by their pixels: bars and
// lines, the grid, the modes and the display order, the hover box, the
// mode icon and its menu, the ranked chart's top ten, and the lines held
// against Qt's antialiased painter.  Runs at scale 1 and 2.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "core/settings/language.h"
#include "core/settings/value_axis.h"
#include "windows/tests/usage_chart_qt_series.h"
#include "windows/usage_rank_chart.h"
#include "windows/usage_time_chart.h"

namespace Meterix {
namespace {

using Platform::RGBToColor;
using Platform::TColor;

constexpr TColor White = RGBToColor(255, 255, 255);
constexpr TColor Black = RGBToColor(0, 0, 0);
constexpr TColor Red = RGBToColor(255, 0, 0);
constexpr TColor Green = RGBToColor(0, 255, 0);

void Prepare(TUsageChartBase& C, int W, int H) {
  C.BackColor = White;
  C.TextColor = Black;
  C.RecvColor = Red;
  C.SendColor = Green;
  C.resize(W, H);
}

struct TRGB {
  int R, G, B;
};
TRGB At(const TUsageChartBase& C, int X, int Y) {
  const Platform::TRGB P = Platform::ColorToRGB(C.Frame().PixelColor(X, Y));
  return {P.R, P.G, P.B};
}
// Tinted towards red or green over white, as a fill at alpha 50 or a line
// at 200 leaves it: the other two channels drop, the colour's own stays.
bool Reddish(TRGB P) { return P.R > 200 && P.G < P.R - 30 && P.B < P.R - 30; }
bool Greenish(TRGB P) { return P.G > 200 && P.R < P.G - 30 && P.B < P.G - 30; }
bool IsWhite(TRGB P) { return P.R == 255 && P.G == 255 && P.B == 255; }

void Move(QWidget& W, QPoint P) {
  QMouseEvent E(QEvent::MouseMove, QPointF(P), W.mapToGlobal(QPointF(P)), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(&W, &E);
}

void Click(QWidget& W, QPoint P) {
  QMouseEvent Press(QEvent::MouseButtonPress, QPointF(P), W.mapToGlobal(QPointF(P)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&W, &Press);
  QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(P), W.mapToGlobal(QPointF(P)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&W, &Release);
}

// A device position back in control coordinates.
QPoint Logical(const TUsageChartBase& C, int X, int Y) {
  return QPoint(int(std::floor(X / C.Scale())), int(std::floor(Y / C.Scale())));
}

bool OnlyBackground(const TUsageChartBase& C) {
  for (int Y = 0; Y < C.Frame().Height(); ++Y)
    for (int X = 0; X < C.Frame().Width(); ++X)
      if (!IsWhite(At(C, X, Y))) return false;
  return true;
}

TEST(UsageTimeChart, OnePointIsABarAndManyNarrowSlotsAreLines) {
  struct TCase {
    int Points, Width;
    bool Lines;
  };
  // 14 px slots: 700 plot pixels hold 50 bars, not 51; one point is a bar
  // however narrow the chart.
  const TCase Cases[] = {{1, 760, false}, {1, 90, false}, {2, 760, false}, {40, 760, false}, {200, 760, true},
                         {1826, 760, true}, {20, 200, true}};
  for (const TCase& Case : Cases) {
    TUsageTimeChart C;
    Prepare(C, Case.Width, 200);
    for (int I = 0; I < Case.Points; ++I) C.AddPoint(1000 + 37 * uint64_t(I % 11), 500, std::to_string(I));
    C.Render();
    ASSERT_FALSE(C.PlotRect().isEmpty()) << Case.Points;
    EXPECT_EQ(C.UseLines(), Case.Lines) << Case.Points << " points at " << Case.Width;
    const int Slot = C.PlotRect().width() / Case.Points;
    EXPECT_EQ(C.UseLines(), Case.Points >= 2 && double(C.PlotRect().width()) / Case.Points < C.Px(14))
        << Case.Points << " slot " << Slot;
    // Something of both colours is drawn either way.
    bool SeenRed = false, SeenGreen = false;
    for (int Y = C.PlotRect().top(); Y < C.PlotRect().bottom(); ++Y)
      for (int X = C.PlotRect().left(); X <= C.PlotRect().right(); ++X) {
        SeenRed |= Reddish(At(C, X, Y));
        SeenGreen |= Greenish(At(C, X, Y));
      }
    EXPECT_TRUE(SeenRed && SeenGreen) << Case.Points;
  }
}

TEST(UsageTimeChart, HoverOverLinesPicksThePointNearestByX) {
  TUsageTimeChart C;
  Prepare(C, 760, 200);
  const int Count = 300;
  for (int I = 0; I < Count; ++I) C.AddPoint(uint64_t(I + 1) * 1000, 10, std::string("p").append(std::to_string(I)));
  C.Render();
  ASSERT_TRUE(C.UseLines());
  const std::vector<TUsageSeries> Series = C.LineSeries();
  ASSERT_FALSE(Series.empty());
  const std::vector<Platform::TPointF>& P = Series.front().Points;
  const int Y = C.PlotRect().center().y();
  for (int I : {0, 1, 150, 298, 299}) {
    // Right on the point, and just short of halfway to each neighbour.
    std::vector<int> Xs{int(P[size_t(I)].X)};
    if (I > 0) Xs.push_back(int(std::ceil((P[size_t(I)].X + P[size_t(I) - 1].X) / 2 + 0.6)));
    if (I + 1 < Count) Xs.push_back(int(std::floor((P[size_t(I)].X + P[size_t(I) + 1].X) / 2 - 0.6)));
    for (int X : Xs) EXPECT_EQ(C.HitTest(X, Y), I) << "x " << X;
  }
  EXPECT_EQ(C.HitTest(C.PlotRect().left() - 1, Y), -1);
  EXPECT_EQ(C.HitTest(C.PlotRect().center().x(), C.PlotRect().top() - 1), -1);
  // The mouse, in control coordinates, is scaled before the test.
  Move(C, Logical(C, int(P[150].X), Y));
  EXPECT_EQ(C.HotIndex(), 150);
  QEvent Leave(QEvent::Leave);
  QApplication::sendEvent(&C, &Leave);
  EXPECT_EQ(C.HotIndex(), -1);
}

// The line a text of the chart's font needs, as Qt's own metrics give it.
int LineOf(const TUsageChartBase& C, int FontPixels) {
  QFont F = C.font();
  F.setPixelSize(FontPixels);
  return QFontMetrics(F).height();
}

// The labels under the bars: each in a whole line of its font inside the
// picture, never shortened, side by side without overlapping, and on as
// many bars as their width lets (every one where the slots are wide).  At
// the report's size (a panel of about 200 pixels under an 820-pixel
// window) a month chart of 15 bars and a day chart of 31 bars have them.
TEST(UsageTimeChart, LabelsUnderBarsTakeAWholeLineOfTheFontAndTheWidthTheyNeed) {
  struct TCase {
    const char* Name;
    int Points, Width, Height;
    std::string (*Label)(int);
    bool EveryBar;
  };
  const TCase Cases[] = {
      {"three wide slots", 3, 760, 200, [](int I) { return "M" + std::to_string(I); }, true},
      {"eight slots", 8, 760, 200, [](int I) { return "M" + std::to_string(I); }, true},
      {"Per Month at the report's size", 15, 790, 200,
       [](int I) { return std::string(I % 2 ? "September" : "Jan") + " 20" + std::to_string(10 + I); }, false},
      {"Per Day at the report's size", 31, 790, 200, [](int I) { return std::to_string(I + 1) + " Dec"; }, false},
      {"a low panel", 15, 790, 100, [](int I) { return "Q" + std::to_string(I); }, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TUsageTimeChart C;
    Prepare(C, Case.Width, Case.Height);
    for (int I = 0; I < Case.Points; ++I) C.AddPoint(5000 + 100 * uint64_t(I), 3000, Case.Label(I));
    C.Render();
    ASSERT_FALSE(C.UseLines());
    ASSERT_GT(C.LabelEvery(), 0);
    if (Case.EveryBar) {
      EXPECT_EQ(C.LabelEvery(), 1);
    }
    std::vector<TUsageChartBase::TDrawnText> Labels;
    for (const auto& T : C.DrawnTexts())
      if (T.Box.top() > C.PlotRect().bottom()) Labels.push_back(T);
    ASSERT_FALSE(Labels.empty());
    EXPECT_GE(Labels.size(), size_t((Case.Points - 1) / C.LabelEvery())) << "labels skipped";
    int Right = 0;
    for (const auto& T : Labels) {
      SCOPED_TRACE(T.Text);
      EXPECT_GE(T.Box.height(), LineOf(C, T.FontPixels)) << "the label's line is cut";
      EXPECT_GE(T.Box.left(), 0);
      EXPECT_LE(T.Box.right(), C.Frame().Width() - 1);
      EXPECT_LE(T.Box.bottom(), C.Frame().Height() - 1) << "below the picture";
      EXPECT_EQ(T.Shown, T.Text);
      EXPECT_GE(T.Box.left(), Right) << "over the previous label";
      Right = T.Box.right() + 1;
    }
    // The strip holds dark text pixels, the labels drawn.
    int Dark = 0;
    for (int Y = C.PlotRect().bottom() + 2; Y < C.Frame().Height(); ++Y)
      for (int X = 0; X < C.Frame().Width(); ++X) {
        const TRGB P = At(C, X, Y);
        Dark += P.R < 128 && P.G < 128 && P.B < 128;
      }
    EXPECT_GT(Dark, 20 * int(Labels.size()));
  }
}

// The labels under a time chart: each one the label of an n-th point (n the
// chart's LabelEvery), centred under that point unless moved in from the
// picture's edge, whole, inside the picture, clear of the one before; and
// an n-th point goes without its label only where its text, placed so,
// would come closer than 8 px to the text before it.  Label texts are
// unique: "<index>|<text>" is not needed, the index is looked up by text.
void CheckLabels(const TUsageTimeChart& C) {
  const int Count = int(C.Points().size());
  ASSERT_GT(Count, 0);
  const int L = C.PlotRect().left(), R = C.PlotRect().right() + 1, W = C.Frame().Width();
  const auto Centre = [&](int I) {
    if (C.UseLines()) return L + int(std::lround(double(R - L) / Count * (I + 0.5)));
    const int Slot = std::max(1, (R - L) / Count);
    return L + Slot * I + Slot / 2;
  };
  std::map<std::string, int> Index;
  for (int I = 0; I < Count; ++I) Index[C.Points()[size_t(I)].Label] = I;
  ASSERT_EQ(Index.size(), size_t(Count)) << "the case's labels are not unique";
  const int N = C.LabelEvery();
  ASSERT_GT(N, 0) << "no labels at all";
  const int Space = C.Px(8);
  int FontPixels = 0;
  std::map<int, std::pair<int, int>> Texts;  // index -> text's left and right
  int Right = 0;
  for (const auto& T : C.DrawnTexts()) {
    if (T.Box.top() <= C.PlotRect().bottom()) continue;  // the scale
    SCOPED_TRACE(T.Text);
    ASSERT_TRUE(Index.count(T.Text));
    const int I = Index[T.Text];
    EXPECT_EQ(I % N, 0) << "not an n-th point";
    EXPECT_EQ(T.Shown, T.Text);
    EXPECT_GE(T.Box.left(), Right) << "over the label before";
    EXPECT_GE(T.Box.left(), 0);
    EXPECT_LE(T.Box.right(), W - 1);
    EXPECT_LE(T.Box.bottom(), C.Frame().Height() - 1);
    if (T.Box.left() > 0 && T.Box.right() < W - 1) {
      EXPECT_LE(std::abs((T.Box.left() + T.Box.right() + 1) / 2 - Centre(I)), 1) << "not under its point";
    }
    Right = T.Box.right() + 1;
    FontPixels = T.FontPixels;
    QFont F = C.font();
    F.setPixelSize(T.FontPixels);
    const int Width = QFontMetrics(F).horizontalAdvance(QString::fromStdString(T.Text));
    const int Mid = (T.Box.left() + T.Box.right() + 1) / 2;
    Texts[I] = {Mid - Width / 2, Mid - Width / 2 + Width};
  }
  ASSERT_FALSE(Texts.empty()) << "no label drawn";
  QFont F = C.font();
  F.setPixelSize(FontPixels);
  for (int I = 0; I < Count; I += N) {
    if (Texts.count(I)) continue;
    const int Width = QFontMetrics(F).horizontalAdvance(QString::fromStdString(C.Points()[size_t(I)].Label));
    const int Left = std::clamp(Centre(I) - (Width + Space) / 2, 0, std::max(0, W - Width - Space)) + Space / 2;
    auto Before = Texts.lower_bound(I);
    ASSERT_NE(Before, Texts.begin()) << "the first label is missing";
    --Before;
    EXPECT_LT(Left, Before->second.second + Space)
        << "the label of point " << I << " (" << C.Points()[size_t(I)].Label << ") is left out, though its text "
        << "would start at " << Left << ", clear of the one before, which ends at " << Before->second.second;
  }
}

// Dates under the chart, whether it draws bars or (over many periods)
// lines: a day chart and a week chart of fifteen months are lines, and
// their dates say where each stretch lies; and the last n-th bar keeps its
// label wherever it fits.
TEST(UsageTimeChart, LabelsUnderBarsAndLinesOnEveryNthPointWhereverTheyFit) {
  const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto Day = [&](int I) {
    // Unique "dd mmm" texts over 15 months, with the year when they repeat.
    const int Month = (I / 30) % 12, Year = I / 360;
    return std::to_string(1 + I % 30) + " " + Months[Month] + (Year ? " '" + std::to_string(24 + Year) : "");
  };
  struct TCase {
    const char* Name;
    int Points, Width, Height;
    std::function<std::string(int)> Label;
    bool Lines;
  };
  const TCase Cases[] = {
      {"Per Day over 15 months", 456, 790, 200, Day, true},
      {"Per Week over 15 months", 66, 790, 200, [&](int I) { return Day(I * 7); }, true},
      {"Per Day over 15 months, full screen", 456, 1240, 300, Day, true},
      {"Per Month at the report's size", 15, 790, 200,
       [](int I) { return std::string(I % 2 ? "September" : "Jan") + " 20" + std::to_string(10 + I); }, false},
      {"Per Day of a month", 31, 790, 200, Day, false},
      {"Per Day of a month, narrow", 31, 600, 200, Day, false},
      {"Per Week of a year", 53, 1000, 200, [&](int I) { return Day(I * 7); }, false},
      {"Per Month, narrow", 15, 600, 200,
       [&](int I) { return std::string(Months[I % 12]) + " 20" + std::to_string(10 + I / 12); }, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TUsageTimeChart C;
    Prepare(C, Case.Width, Case.Height);
    for (int I = 0; I < Case.Points; ++I) C.AddPoint(5000 + 977 * uint64_t(I % 13), 3000, Case.Label(I));
    C.Render();
    ASSERT_EQ(C.UseLines(), Case.Lines);
    CheckLabels(C);
  }
}

// Pings of a millisecond or two still get a scale: steps of one below the
// rows there is room for.
TEST(UsageTimeChart, SmallWholeValuesStillGetScaleLabels) {
  for (uint64_t Max : {1u, 2u, 3u}) {
    SCOPED_TRACE(Max);
    TUsageTimeChart C;
    Prepare(C, 455, 161);
    C.SetMode(TUsageChartMode::Received);
    C.DecimalBase = true;
    C.ValueFormat = [](const TUsageChartBase&, uint64_t V) { return std::to_string(V) + " ms"; };
    for (int I = 0; I < 6; ++I) C.AddPoint(1 + uint64_t(I) % Max, 0, std::to_string(I) + ":00");
    C.Render();
    std::vector<std::string> Scale;
    for (const auto& T : C.DrawnTexts())
      if (T.Box.left() < C.PlotRect().left()) Scale.push_back(T.Text);
    std::vector<std::string> Want;
    for (uint64_t V = 1; V <= Max; ++V) Want.push_back(std::to_string(V) + " ms");
    EXPECT_EQ(Scale, Want);
  }
}

TEST(UsageTimeChart, ModeIconOnlyFromSixtyFourPixelsAndItsMenuSetsTheMode) {
  for (int Width : {63, 64, 300}) {
    TUsageTimeChart C;
    Prepare(C, Width, 200);
    C.AddPoint(100, 200, "a");
    int Changes = 0;
    C.OnModeChange = [&](TUsageTimeChart&) { ++Changes; };
    C.Render();
    const bool Icon = Width >= 64;
    EXPECT_EQ(!C.ModeIconRect().isEmpty(), Icon) << Width;
    // Where the icon stands (or would), a click opens the menu or nothing.
    const int Right = C.Frame().Width() - C.Px(10);
    const QPoint Spot = Logical(C, Right - C.Px(8), C.Px(10) / 2 + C.Px(8));
    Click(C, Spot);
    EXPECT_EQ(C.ModeMenu().isVisible(), Icon) << Width;
    if (!Icon) continue;
    int Checked = -1;
    for (QAction* A : C.ModeMenu().actions())
      if (A->isChecked()) Checked = A->data().toInt();
    EXPECT_EQ(Checked, 0);
    C.ModeMenu().actions()[1]->trigger();
    C.ModeMenu().hide();
    EXPECT_EQ(C.Mode(), TUsageChartMode::Mirrored);
    EXPECT_EQ(Changes, 1);
    C.SetMode(TUsageChartMode::Mirrored);
    EXPECT_EQ(Changes, 1);
  }
}

TEST(UsageTimeChart, MirroredValueOfTheWholeRangeReachesTheOuterGridLineOfItsHalf) {
  for (uint8_t Order : {0, 1}) {
    TUsageTimeChart C;
    Prepare(C, 400, 240);
    C.DisplayOrder = Order;
    C.SetMode(TUsageChartMode::Mirrored);
    // The range the grid gives 1000, then that range as the value.
    C.AddPoint(1000, 1000, "a");
    C.Render();
    const uint64_t Range = C.Range();
    ASSERT_GE(Range, 1000u);
    C.Clear();
    C.AddPoint(Range, Range, "a");
    C.AddPoint(300, 700, "b");
    C.Render();
    ASSERT_EQ(C.Range(), Range);
    const QRect Plot = C.PlotRect();
    const int Top = Plot.top(), Bottom = Plot.bottom() + 1;
    const int Mid = (Top + Bottom) / 2, Half = (Bottom - Top) / 2;
    // The first bar's column at its middle.
    const int X = Plot.left() + (Plot.width() / 2) / 2;
    const TRGB Above = At(C, X, Mid - Half), Below = At(C, X, Mid + Half);
    EXPECT_TRUE(Order == 0 ? Reddish(Above) : Greenish(Above)) << int(Order);
    EXPECT_TRUE(Order == 0 ? Greenish(Below) : Reddish(Below)) << int(Order);
    EXPECT_TRUE(IsWhite(At(C, X, Mid - Half - 1))) << int(Order);
    EXPECT_TRUE(IsWhite(At(C, X, Mid + Half + 1))) << int(Order);
  }
}

TEST(UsageTimeChart, StackedPutsTheFirstDirectionOfTheDisplayOrderAtTheBottom) {
  for (uint8_t Order : {0, 1}) {
    TUsageTimeChart C;
    Prepare(C, 400, 240);
    C.DisplayOrder = Order;
    C.AddPoint(600, 400, "a");
    C.Render();
    const QRect Plot = C.PlotRect();
    const int X = Plot.center().x(), Bottom = Plot.bottom() + 1;
    const TRGB Low = At(C, X, Bottom - 3), High = At(C, X, Plot.top() + (Bottom - Plot.top()) / 10 + 3);
    // Received is red, sent green, whichever sits at the bottom.
    EXPECT_TRUE(Order == 0 ? Reddish(Low) : Greenish(Low)) << int(Order);
    EXPECT_TRUE(Order == 0 ? Greenish(High) : Reddish(High)) << int(Order);
  }
}

TEST(UsageTimeChart, OneDirectionModesDrawOnlyThatDirection) {
  for (TUsageChartMode Mode : {TUsageChartMode::Received, TUsageChartMode::Sent}) {
    TUsageTimeChart C;
    Prepare(C, 400, 200);
    C.SetMode(Mode);
    for (int I = 0; I < 5; ++I) C.AddPoint(700, 900, "x");
    C.Render();
    bool SeenRed = false, SeenGreen = false;
    for (int Y = 0; Y < C.Frame().Height(); ++Y)
      for (int X = 0; X < C.Frame().Width(); ++X) {
        SeenRed |= Reddish(At(C, X, Y));
        SeenGreen |= Greenish(At(C, X, Y));
      }
    EXPECT_EQ(SeenRed, Mode == TUsageChartMode::Received);
    EXPECT_EQ(SeenGreen, Mode == TUsageChartMode::Sent);
    EXPECT_EQ(C.Series(), Mode == TUsageChartMode::Received ? 1 : 2);
    EXPECT_EQ(C.GetTotal(), 5u * (Mode == TUsageChartMode::Received ? 700 : 900));
  }
}

TEST(UsageTimeChart, NothingButTheBackgroundWithoutValues) {
  struct TCase {
    int Points, W, H;
  };
  // All zero; no points; too low for a plot.
  const TCase Cases[] = {{5, 400, 200}, {0, 400, 200}, {3, 400, 30}};
  for (const TCase& Case : Cases) {
    TUsageTimeChart C;
    Prepare(C, Case.W, Case.H);
    for (int I = 0; I < Case.Points; ++I) C.AddPoint(Case.H == 30 ? 50 : 0, 0, "z");
    for (TUsageChartMode M : {TUsageChartMode::Stacked, TUsageChartMode::Mirrored, TUsageChartMode::Received}) {
      C.SetMode(M);
      C.Render();
      EXPECT_TRUE(OnlyBackground(C)) << Case.Points << " " << int(M);
    }
  }
}

TEST(UsageTimeChart, GridLabelsTakeTheKiloBaseUnlessDecimal) {
  for (bool Decimal : {false, true}) {
    TUsageTimeChart C;
    Prepare(C, 400, 240);
    C.DecimalBase = Decimal;
    std::set<uint64_t> Asked;
    C.ValueFormat = [&](const TUsageChartBase&, uint64_t V) {
      Asked.insert(V);
      return std::to_string(V);
    };
    C.AddPoint(3000000, 2000000, "a");
    C.Render();
    // The top line's value goes through the kilo base; the range itself
    // is asked for anyway, to measure the label column.
    const uint64_t Top = DecimalToUnitBase(C.Range(), 1024);
    ASSERT_NE(Top, C.Range());
    EXPECT_EQ(Asked.count(Top), Decimal ? 0u : 1u);
    EXPECT_EQ(Asked.count(C.Range()), 1u);
  }
}

TEST(UsageTimeChart, HoverBoxStaysInsideThePicture) {
  struct TCase {
    double FX, FY;  // the mouse as a share of the control's size
  };
  const TCase Cases[] = {{0.3, 0.3}, {0.9, 0.5}, {0.5, 0.85}, {0.9, 0.85}};
  for (const TCase& Case : Cases) {
    TUsageTimeChart C;
    Prepare(C, 400, 200);
    C.AddPoint(300, 100, "first");
    C.AddPoint(500, 100, "second");
    C.AddPoint(0, 0, "third");
    C.Render();
    const Platform::TBitmap32 Before = C.Frame();
    const QPoint Mouse(int(400 * Case.FX), int(200 * Case.FY));
    Move(C, Mouse);
    ASSERT_NE(C.HotIndex(), -1) << Case.FX;
    C.Render();
    // The box is what the hover changed: its texts lie inside it.
    int X1 = 1 << 30, Y1 = 1 << 30, X2 = -1, Y2 = -1;
    for (int Y = 0; Y < C.Frame().Height(); ++Y)
      for (int X = 0; X < C.Frame().Width(); ++X)
        if (C.Frame().Pixel(X, Y) != Before.Pixel(X, Y)) {
          X1 = std::min(X1, X), Y1 = std::min(Y1, Y), X2 = std::max(X2, X), Y2 = std::max(Y2, Y);
        }
    ASSERT_GE(X2, 0) << "no box at " << Case.FX << "," << Case.FY;
    SCOPED_TRACE(testing::Message() << Case.FX << "," << Case.FY << ": box " << X1 << "," << Y1 << " - " << X2 << ","
                                    << Y2);
    EXPECT_GE(X1, 0);
    EXPECT_GE(Y1, 0);
    const int W = C.Frame().Width(), H = C.Frame().Height();
    const int MX = int(std::lround(Mouse.x() * C.Scale())), MY = int(std::lround(Mouse.y() * C.Scale()));
    const int BoxW = X2 - X1 + 1, BoxH = Y2 - Y1 + 1;
    // 10 px right of and below the mouse where it fits, else 10 px off the
    // picture's edge.
    EXPECT_EQ(X1, MX + C.Px(10) + BoxW > W ? std::max(0, W - BoxW - C.Px(10)) : MX + C.Px(10));
    EXPECT_EQ(Y1, MY + C.Px(10) + BoxH > H ? std::max(0, H - BoxH - C.Px(10)) : MY + C.Px(10));
    EXPECT_LT(X2, W);
    EXPECT_LT(Y2, H);
  }
}

TEST(UsageTimeChart, DamagedHugeValuesSaturateAndStayInThePlot) {
  TUsageTimeChart C;
  Prepare(C, 400, 200);
  C.ShowModeIcon = false;
  const uint64_t Big = (uint64_t(1) << 63) - 1;
  C.AddPoint(Big, Big, "a");
  C.AddPoint(Big, Big, "b");
  C.AddPoint(5, 5, "c");
  EXPECT_EQ(C.GetTotal(), UINT64_MAX);
  EXPECT_EQ(C.Points()[0].Total(), Big * 2);
  C.AddPoint(UINT64_MAX, 1, "d");
  EXPECT_EQ(C.Points()[3].Total(), UINT64_MAX);
  for (TUsageChartMode M : {TUsageChartMode::Stacked, TUsageChartMode::Mirrored, TUsageChartMode::Sent}) {
    C.SetMode(M);
    C.Render();
    ASSERT_FALSE(C.PlotRect().isEmpty()) << int(M);
    // Nothing coloured above the plot's top.
    for (int Y = 0; Y < C.PlotRect().top(); ++Y)
      for (int X = C.PlotRect().left(); X <= C.PlotRect().right(); ++X)
        ASSERT_FALSE(Reddish(At(C, X, Y)) || Greenish(At(C, X, Y))) << int(M) << " at " << X << "," << Y;
  }
}

TEST(UsageTimeChart, LinesAgreeWithQtsAntialiasedPainterOnNearlyEveryDrawnPixel) {
  for (TUsageChartMode M : {TUsageChartMode::Stacked, TUsageChartMode::Mirrored, TUsageChartMode::Received}) {
    TUsageTimeChart C;
    Prepare(C, 760, 220);
    // Grid, labels and icon vanish white on white: only the series remain.
    C.TextColor = White;
    C.ShowModeIcon = false;
    C.SetMode(M);
    // Five years of days: weekly and seasonal swings with some noise.
    uint64_t Seed = 12345;
    for (int I = 0; I < 1826; ++I) {
      Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const double Noise = double((Seed >> 33) % 1000) / 1000.0;
      const double Day = 2e9 + 1e9 * std::sin(I / 58.0) + 4e8 * std::sin(I * 0.9) + 3e8 * Noise;
      C.AddPoint(uint64_t(Day), uint64_t(Day * 0.3), "d");
    }
    C.Render();
    ASSERT_TRUE(C.UseLines());
    Platform::TBitmap32 Oracle(C.Frame().Width(), C.Frame().Height());
    Oracle.Fill(Platform::ColorToPixel(White));
    UsageChartQt::DrawSeries(Oracle, C.LineSeries(), C.LineWidth());
    const Platform::TPixel32 Back = Platform::ColorToPixel(White);
    int Drawn = 0, Close = 0;
    for (int Y = 0; Y < Oracle.Height(); ++Y)
      for (int X = 0; X < Oracle.Width(); ++X) {
        const Platform::TPixel32 A = C.Frame().Pixel(X, Y), B = Oracle.Pixel(X, Y);
        if (A == Back && B == Back) continue;
        ++Drawn;
        int Worst = 0;
        for (int S = 0; S < 32; S += 8) Worst = std::max(Worst, std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)));
        Close += Worst <= 8;
      }
    ASSERT_GT(Drawn, 1000) << int(M);
    EXPECT_GE(double(Close) / Drawn, 0.99) << int(M) << ": " << Close << " of " << Drawn;
  }
}

TEST(UsageRankChart, TenLargestAndOthersWithTheSumsOfTheRest) {
  struct TCase {
    int Items;
    size_t Bars;
    bool Others;
  };
  const TCase Cases[] = {{1, 1, false}, {10, 10, false}, {11, 11, true}, {12, 11, true}, {500, 11, true}};
  for (const TCase& Case : Cases) {
    TUsageRankChart C;
    Prepare(C, 760, 400);
    // Item i has total 10 * (i + 1): the last added are the largest.
    uint64_t RestIn = 0, RestOut = 0;
    for (int I = 0; I < Case.Items; ++I) {
      const uint64_t In = 7 * uint64_t(I + 1), Out = 3 * uint64_t(I + 1);
      C.AddPoint(In, Out, "item" + std::to_string(I));
      if (I < Case.Items - 10) RestIn += In, RestOut += Out;
    }
    C.Render();
    ASSERT_EQ(C.TopList().size(), Case.Bars) << Case.Items;
    EXPECT_EQ(C.TopList().front()->Label, "item" + std::to_string(Case.Items - 1));
    EXPECT_EQ(C.TopList().back()->Label == Language().Translate("Others"), Case.Others) << Case.Items;
    if (Case.Others) {
      EXPECT_EQ(C.TopList().back()->Received, RestIn);
      EXPECT_EQ(C.TopList().back()->Sent, RestOut);
    }
    uint64_t Sum = 0;
    for (const TUsageDataPoint* P : C.TopList()) Sum += P->Total();
    EXPECT_EQ(C.GetTotal(), Sum);
    // Hovering each drawn row finds it.
    for (size_t I = 0; I < C.TopList().size(); ++I) {
      const int Y = C.Px(8) + int(I) * C.RowHeight() + C.RowHeight() / 2;
      if (Y >= C.Frame().Height()) break;
      EXPECT_EQ(C.HitTest(C.Frame().Width() / 2, Y), int(I)) << Case.Items;
    }
  }
}

// At the report's panel height all ten rows and "Others" show, each name
// in a whole line of its font; a long name ends in "…" within its column.
// Where even the smallest font leaves no room for all, only whole rows
// show.
TEST(UsageRankChart, RowsFitTheRoomAndLongNamesEndInAnEllipsis) {
  const std::string Long = "an application with a very long descriptive name that goes on.bin";
  struct TCase {
    int Height;
    size_t Rows;
  };
  for (const TCase& Case : {TCase{200, 11}, TCase{400, 11}, TCase{120, 0}}) {
    SCOPED_TRACE(Case.Height);
    TUsageRankChart C;
    Prepare(C, 790, Case.Height);
    for (int I = 0; I < 14; ++I) C.AddPoint(1000 * uint64_t(I + 1), 10, I == 13 ? Long : "app" + std::to_string(I));
    C.Render();
    std::vector<TUsageChartBase::TDrawnText> Names;
    for (const auto& T : C.DrawnTexts())
      if (T.Box.left() < C.Frame().Width() / 2) Names.push_back(T);
    if (Case.Rows) {
      EXPECT_EQ(Names.size(), Case.Rows);
    }
    ASSERT_FALSE(Names.empty());
    EXPECT_GE(Names.front().FontPixels, std::min(C.Px(TUsageRankChart::MinFontPixels), C.Px(19)));
    for (const auto& T : Names) {
      SCOPED_TRACE(T.Text);
      EXPECT_GE(T.Box.height(), LineOf(C, T.FontPixels));
      EXPECT_LE(T.Box.bottom(), C.Frame().Height() - 1) << "a row cut at the bottom";
      QFont F = C.font();
      F.setPixelSize(T.FontPixels);
      EXPECT_LE(QFontMetrics(F).horizontalAdvance(QString::fromStdString(T.Shown)), T.Box.width());
      if (T.Text == Long) {
        EXPECT_NE(T.Shown, T.Text);
        EXPECT_EQ(T.Shown.substr(T.Shown.size() - 3), "\u2026");
        EXPECT_EQ(T.Text.rfind(T.Shown.substr(0, T.Shown.size() - 3), 0), 0u);
      } else {
        EXPECT_EQ(T.Shown, T.Text);
      }
    }
    EXPECT_EQ(Names.front().Text, Long) << "the largest first";
  }
}

TEST(UsageRankChart, EqualTotalsKeepTheirOrderAndBarsSplitByDirection) {
  TUsageRankChart C;
  Prepare(C, 760, 300);
  C.AddPoint(100, 0, "b-first");
  C.AddPoint(0, 100, "a-second");
  C.AddPoint(50, 50, "c-third");
  C.AddPoint(0, 0, "zero");
  C.Render();
  ASSERT_EQ(C.TopList().size(), 4u);
  EXPECT_EQ(C.TopList()[0]->Label, "b-first");
  EXPECT_EQ(C.TopList()[1]->Label, "a-second");
  EXPECT_EQ(C.TopList()[2]->Label, "c-third");
  // Row 0 is all received, row 1 all sent, row 2 half and half.
  auto RowColours = [&](int Row, bool& R, bool& G) {
    R = G = false;
    const int Y = C.Px(8) + Row * C.RowHeight() + C.RowHeight() / 2;
    for (int X = 0; X < C.Frame().Width(); ++X) R |= Reddish(At(C, X, Y)), G |= Greenish(At(C, X, Y));
  };
  bool R, G;
  RowColours(0, R, G);
  EXPECT_TRUE(R && !G);
  RowColours(1, R, G);
  EXPECT_TRUE(!R && G);
  RowColours(2, R, G);
  EXPECT_TRUE(R && G);
  RowColours(3, R, G);
  EXPECT_TRUE(!R && !G);
  C.Clear();
  C.Render();
  EXPECT_TRUE(OnlyBackground(C));
}

// On screen a chart is painted again at every hover, tab change or new
// period.  Each paint shows what the first one showed, texts included, at
// the screen's scale (this program runs at 1, 1.5 and 2): the same picture
// before and after a hover, and the picture the chart drew itself.
TEST(UsageCharts, EveryRepaintOnScreenShowsTheFirstPaintsPicture) {
  struct TCase {
    const char* Name;
    bool Rank;
    int Points;
  };
  const TCase Cases[] = {{"bars", false, 15}, {"lines", false, 400}, {"ranked", true, 12}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TUsageChartBase> C;
    if (Case.Rank)
      C = std::make_unique<TUsageRankChart>();
    else
      C = std::make_unique<TUsageTimeChart>();
    // Whole device pixels at 1.5 as well.
    Prepare(*C, 600, 220);
    for (int I = 0; I < Case.Points; ++I)
      C->AddPoint(4000 + 1000 * uint64_t(I % 7), 2500 + 300 * uint64_t(I % 5), "Item " + std::to_string(I));
    const QImage First = C->grab().toImage();
    ASSERT_EQ(First.size(), QSize(C->Frame().Width(), C->Frame().Height()));
    const std::vector<TUsageChartBase::TDrawnText> Texts = C->DrawnTexts();
    ASSERT_FALSE(Texts.empty());
    for (int Round = 0; Round < 3; ++Round) {
      SCOPED_TRACE(Round);
      const QImage Again = C->grab().toImage();
      EXPECT_TRUE(Again == First) << "a repaint changed the picture";
      int Differ = 0;
      for (int Y = 0; Y < C->Frame().Height(); ++Y)
        for (int X = 0; X < C->Frame().Width(); ++X)
          Differ += QColor(Again.pixel(X, Y)).rgb() != QColor(Platform::ColorToPixel(C->Frame().PixelColor(X, Y))).rgb();
      EXPECT_EQ(Differ, 0) << "the screen does not show the chart's own picture";
    }
    // A hover paints the box; leaving paints the chart as it was.
    Move(*C, QPoint(300, 100));
    ASSERT_GE(C->HotIndex(), 0);
    const QImage Hovered = C->grab().toImage();
    EXPECT_FALSE(Hovered == First);
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(C.get(), &Leave);
    EXPECT_TRUE(C->grab().toImage() == First) << "the picture after a hover differs";
    ASSERT_EQ(C->DrawnTexts().size(), Texts.size());
    for (size_t I = 0; I < Texts.size(); ++I) {
      EXPECT_EQ(C->DrawnTexts()[I].Box, Texts[I].Box) << Texts[I].Text;
      EXPECT_EQ(C->DrawnTexts()[I].FontPixels, Texts[I].FontPixels) << Texts[I].Text;
    }
  }
}

#ifdef USAGE_CHART_RENDER_FILE
// The render tool as a program: the device-pixel picture at both scales,
// its figures line, the hover index from control coordinates.
TEST(UsageChartRender, WritesTheDevicePixelPictureAndItsFigures) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Points = Dir.filePath("points.tsv").toStdString();
  {
    std::ofstream F(Points);
    for (int I = 0; I < 1826; ++I) F << "d" << I << "\t" << (I * 7919 % 100000) << "\t" << (I * 104729 % 50000) << "\n";
  }
  struct TCase {
    const char* Kind;
    const char* Mode;
    const char* Scale;
    int Factor;
  };
  const TCase Cases[] = {{"time", "stacked", "1", 1}, {"time", "mirrored", "2", 2}, {"rank", "sent", "1", 1}};
  for (const TCase& Case : Cases) {
    const QString Out = Dir.filePath(QString("%1_%2.png").arg(Case.Kind, Case.Mode));
    QProcess P;
    P.start(USAGE_CHART_RENDER_FILE, {"--kind", Case.Kind, "--mode", Case.Mode, "--order", "1", "--size", "760x200",
                                      "--scale", Case.Scale, "--points", QString::fromStdString(Points), "--hover",
                                      "380,100", "--out", Out, "--repeat", "2"});
    ASSERT_TRUE(P.waitForFinished(120000));
    const QString Output = QString::fromUtf8(P.readAllStandardOutput());
    EXPECT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
    EXPECT_TRUE(Output.contains(QRegularExpression("^paint_ms=[0-9.]+ qt_ms=[0-9.]+ hot=[0-9]+\\n$")))
        << Output.toStdString();
    QImage Picture(Out);
    EXPECT_EQ(Picture.size(), QSize(760 * Case.Factor, 200 * Case.Factor)) << Case.Kind;
  }
  QProcess Bad;
  Bad.start(USAGE_CHART_RENDER_FILE, {"--kind", "pie", "--points", QString::fromStdString(Points), "--out",
                                      Dir.filePath("x.png")});
  ASSERT_TRUE(Bad.waitForFinished(60000));
  EXPECT_NE(Bad.exitCode(), 0);
}
#endif

}  // namespace
}  // namespace Meterix
