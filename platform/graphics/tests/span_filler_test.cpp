// The span filler against Qt's antialiased painter as the oracle: the same
// shapes drawn both ways must agree on nearly every pixel either one drew.
#include "platform/graphics/span_filler.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace Meterix::Platform {
namespace {

constexpr TColor Navy = RGBToColor(0, 0, 0x80);
constexpr TColor Green = RGBToColor(0, 0x80, 0);
constexpr TColor Black = RGBToColor(0, 0, 0);

QColor ToQColor(TColor C, int Alpha) {
  return QColor(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF), Alpha);
}

int ChannelDistance(TPixel32 A, TPixel32 B) {
  int Worst = 0;
  for (int Shift = 0; Shift < 32; Shift += 8)
    Worst = std::max(Worst, std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF)));
  return Worst;
}

struct TAgreement {
  int Drawn = 0;  // pixels that either renderer changed
  int Close = 0;  // of those, within the tolerance on every channel
  int Worst = 0;
};

TAgreement Compare(const TBitmap32& Ours, const TBitmap32& Oracle, const TBitmap32& Background, int Tolerance) {
  TAgreement Result;
  for (int Y = 0; Y < Ours.Height(); ++Y)
    for (int X = 0; X < Ours.Width(); ++X) {
      const TPixel32 A = Ours.Pixel(X, Y), B = Oracle.Pixel(X, Y), Back = Background.Pixel(X, Y);
      if (A == Back && B == Back) continue;
      ++Result.Drawn;
      const int D = ChannelDistance(A, B);
      Result.Worst = std::max(Result.Worst, D);
      if (D <= Tolerance) ++Result.Close;
    }
  return Result;
}

// The chart's two layers drawn by Qt: the closed area at one opacity, the
// polyline over it at another, round joins and caps.
void OracleSeries(TBitmap32& Target, const std::vector<TPointF>& Points, double BaseY, double Width, TColor Color,
                  int FillAlpha, int StrokeAlpha) {
  QPainter Painter(&Target.Image());
  Painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath Area;
  Area.moveTo(Points.front().X, BaseY);
  for (const TPointF& P : Points) Area.lineTo(P.X, P.Y);
  Area.lineTo(Points.back().X, BaseY);
  Area.closeSubpath();
  Painter.fillPath(Area, ToQColor(Color, FillAlpha));
  QPainterPath Line;
  Line.moveTo(Points.front().X, Points.front().Y);
  for (size_t I = 1; I < Points.size(); ++I) Line.lineTo(Points[I].X, Points[I].Y);
  QPen Pen(ToQColor(Color, StrokeAlpha), Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  Painter.strokePath(Line, Pen);
}

void OurSeries(TBitmap32& Target, const std::vector<TPointF>& Points, double BaseY, double Width, TColor Color,
               int FillAlpha, int StrokeAlpha) {
  TSpanFiller Filler(Target);
  Filler.FillUnder(Points, BaseY, Color, FillAlpha);
  Filler.StrokePolyline(Points, Width, Color, StrokeAlpha);
}

// A chart series as the histogram lays it out: one point every Step
// pixels from the newest edge, heights drawn from a generator.
struct TSeriesCase {
  const char* Name;
  int Width, Height;
  int Step;
  bool LeftToRight;
  bool BelowBaseline;  // the lower half of a mirrored chart
  int Shape;           // 0 random walk, 1 random spikes, 2 flat, 3 sawtooth, 4 out of the picture
};

std::vector<TPointF> MakeSeries(const TSeriesCase& Case, double BaseY, uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::vector<TPointF> Points;
  const double Room = Case.BelowBaseline ? Case.Height - BaseY - 2 : BaseY - 1;
  double Level = Room / 2;
  for (int K = 0;; ++K) {
    const int Offset = Case.Step * K;
    const bool Last = Offset >= Case.Width - 2;
    const double X = Case.LeftToRight ? 1 + std::min(Offset, Case.Width - 2) : Case.Width - 1 - std::min(Offset, Case.Width - 2);
    double H = 0;
    switch (Case.Shape) {
      case 0:
        Level = std::clamp(Level + std::uniform_real_distribution<double>(-6, 6)(Random), 0.0, Room);
        H = std::round(Level);
        break;
      case 1:
        H = std::uniform_int_distribution<int>(0, 9)(Random) == 0 ? std::uniform_int_distribution<int>(0, int(Room))(Random) : 0;
        break;
      case 2:
        H = std::round(Room / 3);
        break;
      case 3:
        H = (K % 2) ? Room : 0;
        break;
      default:
        H = std::uniform_int_distribution<int>(0, int(Room) * 3)(Random);
        break;
    }
    Points.push_back({X, Case.BelowBaseline ? BaseY + 1 + H : BaseY - H});
    if (Last) break;
  }
  return Points;
}

// The picture the oracle tests draw on: a gradient, so no channel hides a
// wrong blend behind a flat colour.
TBitmap32 ChartBackground(const TSeriesCase& Case) {
  TBitmap32 Background(Case.Width, Case.Height);
  Background.VertGradient(0, 0, Case.Width, Case.Height, RGBToColor(170, 170, 255), RGBToColor(255, 255, 255));
  return Background;
}

// Two series over each other, as receive and send are drawn, by us and by
// the painter, each on its own copy of the background.
void DrawTwoSeries(TBitmap32& Ours, TBitmap32& Oracle, const TBitmap32& Background, const std::vector<TPointF>& First,
                   const std::vector<TPointF>& Second, double BaseY, int Step) {
  Ours.Assign(Background);
  Oracle.Assign(Background);
  OurSeries(Ours, First, BaseY, Step, Navy, 50, 200);
  OracleSeries(Oracle, First, BaseY, Step, Navy, 50, 200);
  OurSeries(Ours, Second, BaseY, Step, Green, 50, 200);
  OracleSeries(Oracle, Second, BaseY, Step, Green, 50, 200);
}

class SpanFillerOracle : public testing::TestWithParam<TSeriesCase> {};

TEST_P(SpanFillerOracle, AreaAndStrokeAgreeWithQtOnNearlyEveryDrawnPixel) {
  const TSeriesCase& Case = GetParam();
  for (uint32_t Seed : {1u, 2u, 3u}) {
    const double BaseY = Case.BelowBaseline ? Case.Height / 2 : Case.Height - 1;
    const std::vector<TPointF> Points = MakeSeries(Case, BaseY, Seed);
    const TBitmap32 Background = ChartBackground(Case);
    TBitmap32 Ours, Oracle;
    std::vector<TPointF> Second = Points;
    for (TPointF& P : Second) P.Y = BaseY + (P.Y - BaseY) / 2;
    DrawTwoSeries(Ours, Oracle, Background, Points, Second, BaseY, Case.Step);

    const TAgreement A = Compare(Ours, Oracle, Background, 8);
    std::printf("%s seed %u: %d of %d drawn pixels within 8, worst %d\n", Case.Name, Seed, A.Close, A.Drawn, A.Worst);
    ASSERT_GT(A.Drawn, Case.Width) << "the case draws almost nothing";
    EXPECT_GE(double(A.Close) / A.Drawn, 0.99)
        << Case.Name << " seed " << Seed << ": " << A.Close << " of " << A.Drawn << " pixels close, worst "
        << A.Worst;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charts, SpanFillerOracle,
    testing::Values(TSeriesCase{"walk_step2", 455, 161, 2, false, false, 0},
                    TSeriesCase{"walk_step2_ltr", 455, 161, 2, true, false, 0},
                    TSeriesCase{"spikes_step2", 455, 161, 2, false, false, 1},
                    TSeriesCase{"spikes_step4", 300, 120, 4, false, false, 1},
                    TSeriesCase{"flat_step6", 200, 80, 6, true, false, 2},
                    TSeriesCase{"sawtooth_step2", 200, 100, 2, false, false, 3},
                    TSeriesCase{"sawtooth_step8", 200, 100, 8, true, false, 3},
                    TSeriesCase{"mirrored_lower_half", 455, 161, 2, false, true, 0},
                    TSeriesCase{"mirrored_lower_spikes", 300, 161, 4, true, true, 1},
                    TSeriesCase{"clipped_above_the_top", 300, 100, 2, false, false, 4},
                    TSeriesCase{"wide", 1920, 400, 2, false, false, 0}),
    [](const testing::TestParamInfo<TSeriesCase>& Info) { return std::string(Info.param.Name); });

// Many random charts against the painter, summed: the share of drawn
// pixels within 8 per channel, and the mean channel error.  Sizes, steps
// (the stroke width), directions, halves and shapes are drawn at random
// from a fixed seed, so a change to the geometry shows here as a change
// of the figures even when every single chart above still passes.  The
// line chart strokes one segment at a time at full opacity, receive and
// send in turn, and is summed on its own.
struct TAgreementSum {
  long Drawn = 0, Close = 0;
  double ChannelError = 0;
  double WorstShare = 1;
  std::string WorstChart;
  void Add(const TBitmap32& Ours, const TBitmap32& Oracle, const TBitmap32& Background, const std::string& Chart) {
    long ChartDrawn = 0, ChartClose = 0;
    for (int Y = 0; Y < Ours.Height(); ++Y)
      for (int X = 0; X < Ours.Width(); ++X) {
        const TPixel32 A = Ours.Pixel(X, Y), B = Oracle.Pixel(X, Y), Back = Background.Pixel(X, Y);
        if (A == Back && B == Back) continue;
        ++ChartDrawn;
        const int D = ChannelDistance(A, B);
        if (D <= 8) ++ChartClose;
        for (int Shift = 0; Shift < 32; Shift += 8)
          ChannelError += std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF));
      }
    Drawn += ChartDrawn;
    Close += ChartClose;
    if (ChartDrawn > 0 && double(ChartClose) / double(ChartDrawn) < WorstShare) {
      WorstShare = double(ChartClose) / double(ChartDrawn);
      WorstChart = Chart;
    }
  }
  double Share() const { return Drawn == 0 ? 0 : double(Close) / double(Drawn); }
  double MeanError() const { return Drawn == 0 ? 0 : ChannelError / (4.0 * double(Drawn)); }
};

// One random chart of Case drawn both ways, its areas-with-strokes and
// its line chart added to the sums.  HalfPixel puts the points on pixel
// centres, as the histogram lays them out.
void AddRandomChart(const TSeriesCase& Case, bool HalfPixel, std::mt19937& Random, TAgreementSum& Areas,
                    TAgreementSum& Lines) {
  const double BaseY = Case.BelowBaseline ? Case.Height / 2 : Case.Height - 1;
  const uint32_t Seed = uint32_t(Random());
  const std::string Name = std::to_string(Case.Width) + "x" + std::to_string(Case.Height) + " step " +
                           std::to_string(Case.Step) + (Case.LeftToRight ? " ltr" : " rtl") +
                           (Case.BelowBaseline ? " lower" : "") + " shape " + std::to_string(Case.Shape) +
                           (HalfPixel ? " centred" : "");
  std::vector<TPointF> Centred = MakeSeries(Case, BaseY, Seed);
  if (HalfPixel)
    for (TPointF& P : Centred) P.X += 0.5;
  const std::vector<TPointF>& Points = Centred;
  std::vector<TPointF> Second = Points;
  for (TPointF& P : Second) P.Y = BaseY + (P.Y - BaseY) * std::uniform_real_distribution<double>(0.2, 1.0)(Random);
  const TBitmap32 Background = ChartBackground(Case);
  TBitmap32 Ours, Oracle;
  DrawTwoSeries(Ours, Oracle, Background, Points, Second, BaseY, Case.Step);
  Areas.Add(Ours, Oracle, Background, Name);

  // The line chart: each segment its own stroke with round caps.
  Ours.Assign(Background);
  Oracle.Assign(Background);
  {
    TSpanFiller Filler(Ours);
    QPainter Painter(&Oracle.Image());
    Painter.setRenderHint(QPainter::Antialiasing);
    for (size_t I = 1; I < Points.size(); ++I)
      for (const std::vector<TPointF>* Series : {&Points, static_cast<const std::vector<TPointF>*>(&Second)}) {
        const TColor Color = Series == &Points ? Navy : Green;
        const TPointF A = (*Series)[I - 1], B = (*Series)[I];
        Filler.StrokePolyline({A, B}, Case.Step, Color, 255);
        Painter.setPen(QPen(ToQColor(Color, 255), Case.Step, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        Painter.drawLine(QPointF(A.X, A.Y), QPointF(B.X, B.Y));
      }
  }
  Lines.Add(Ours, Oracle, Background, Name);
}

void PrintSums(const char* Family, const TAgreementSum& Areas, const TAgreementSum& Lines) {
  std::printf("%s areas: %ld of %ld drawn pixels within 8 (%.4f %%), mean channel error %.4f, worst chart %.4f %% (%s)\n",
              Family, Areas.Close, Areas.Drawn, 100 * Areas.Share(), Areas.MeanError(), 100 * Areas.WorstShare,
              Areas.WorstChart.c_str());
  std::printf("%s lines: %ld of %ld drawn pixels within 8 (%.4f %%), mean channel error %.4f, worst chart %.4f %% (%s)\n",
              Family, Lines.Close, Lines.Drawn, 100 * Lines.Share(), Lines.MeanError(), 100 * Lines.WorstShare,
              Lines.WorstChart.c_str());
}

TEST(SpanFiller, RandomChartsAgreeWithQtInTheSum) {
  std::mt19937 Random(20261215);
  auto Pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); };
  TAgreementSum Areas, Lines;
  constexpr int Charts = 120;
  for (int Chart = 0; Chart < Charts; ++Chart) {
    const TSeriesCase Case{"random", Pick(40, 700), Pick(24, 260), 2 * Pick(1, 5), Pick(0, 1) == 1,
                           Pick(0, 3) == 0, Pick(0, 4)};
    AddRandomChart(Case, false, Random, Areas, Lines);
  }
  PrintSums("steps 2-10", Areas, Lines);
  ASSERT_GT(Areas.Drawn, 100000);
  ASSERT_GT(Lines.Drawn, 50000);
  EXPECT_GE(Areas.Share(), 0.997);
  EXPECT_GE(Lines.Share(), 0.997);
  // No single chart far off either: the lowest are small charts with wide
  // strokes, where one pixel's share of the few drawn counts most.
  EXPECT_GE(Areas.WorstShare, 0.97) << Areas.WorstChart;
  EXPECT_GE(Lines.WorstShare, 0.97) << Lines.WorstChart;

  // A chart as wide as its samples strokes one pixel wide with a point in
  // every column: the taskbar strip's case, with short pictures among
  // them.  A thin stroke's pixels are nearly all edge pixels, so it is
  // the sharper test of the outline's share of each pixel; half of the
  // charts put the points on pixel centres, as the histogram does.
  std::mt19937 ThinRandom(20261216);
  auto ThinPick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(ThinRandom); };
  TAgreementSum ThinAreas, ThinLines;
  for (int Chart = 0; Chart < Charts; ++Chart) {
    const bool Strip = ThinPick(0, 1) == 1;
    const TSeriesCase Case{"random", Strip ? ThinPick(200, 2000) : ThinPick(40, 700),
                           Strip ? ThinPick(20, 60) : ThinPick(24, 260), 1, ThinPick(0, 1) == 1,
                           ThinPick(0, 3) == 0, ThinPick(0, 4)};
    AddRandomChart(Case, ThinPick(0, 1) == 1, ThinRandom, ThinAreas, ThinLines);
  }
  PrintSums("step 1", ThinAreas, ThinLines);
  ASSERT_GT(ThinAreas.Drawn, 100000);
  ASSERT_GT(ThinLines.Drawn, 50000);
  // The painter does not stroke a pen this thin the way it strokes a wide
  // one: its ends come out as half-covered squares where ours are round
  // (a lone one-pixel line's cap pixel is 128 there, 165 here), and with
  // a point in every column the ends and joins are most of the pixels.
  // So the figures are far from the wide charts' and are held where this
  // filler stands (55.80 % and 81.67 % within 8, mean errors 5.67 and
  // 3.32, worst charts 19.1 % and 8.4 %): a change to how the outline is
  // accumulated must not move them away from the painter.
  EXPECT_GE(ThinAreas.Share(), 0.557);
  EXPECT_GE(ThinLines.Share(), 0.816);
  EXPECT_LE(ThinAreas.MeanError(), 5.68);
  EXPECT_LE(ThinLines.MeanError(), 3.33);
  EXPECT_GE(ThinAreas.WorstShare, 0.19) << ThinAreas.WorstChart;
  EXPECT_GE(ThinLines.WorstShare, 0.084) << ThinLines.WorstChart;
}

// The runs under the edge are blended several columns at a time, and the
// common columns' edge pixels eight at a time where AVX2 is there; that
// must give exactly the pixels of one column at a time, wherever the
// blocks of columns fall against the shape and the picture's sides.  The
// background is noise, so a pixel blended in another column's place, at
// another column's alpha or not at all cannot hide behind a row of equal
// pixels.
TEST(SpanFiller, WideRunBlendGivesTheSamePixelsAsOneColumnAtATime) {
  std::mt19937 Random(4711);
  auto Pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); };
  std::vector<TSpanFiller::TRunBlend> Wide;
  for (const TSpanFiller::TRunBlend Blend :
       {TSpanFiller::TRunBlend::Sse2, TSpanFiller::TRunBlend::Avx2, TSpanFiller::TRunBlend::Widest})
    if (TSpanFiller::RunBlendAvailable(Blend)) Wide.push_back(Blend);
    else std::printf("run blend %d: not on this processor\n", int(Blend));
  long Changed = 0;
  for (int Chart = 0; Chart < 300; ++Chart) {
    TSeriesCase Case{"random", Pick(1, 120), Pick(2, 90), 2 * Pick(1, 4), Pick(0, 1) == 1, Pick(0, 2) == 0,
                     Pick(0, 4)};
    const double BaseY = Case.BelowBaseline ? Case.Height / 2 : Case.Height - 1;
    std::vector<TPointF> Points = MakeSeries(Case, BaseY, uint32_t(Random()));
    // Shifted by up to a block either way and by a fraction, so the
    // blocks start anywhere and the fill is clipped on either side.
    const double Shift = Pick(-12, 12) + Pick(0, 3) / 4.0;
    for (TPointF& P : Points) P.X += Shift;
    TBitmap32 Background(Case.Width, Case.Height);
    for (int Y = 0; Y < Case.Height; ++Y)
      for (int X = 0; X < Case.Width; ++X)
        Background.Image().setPixel(X, Y, 0xFF000000u | (uint32_t(Random()) & 0xFFFFFFu));
    const TColor Color = uint32_t(Random()) & 0xFFFFFFu;
    const int Alpha = Pick(1, 255);
    // Two series over each other, as receive and send are drawn.
    std::vector<TPointF> Second = Points;
    for (TPointF& P : Second) P.Y = BaseY + (P.Y - BaseY) / 2;
    auto Draw = [&](TBitmap32& Target, TSpanFiller::TRunBlend Blend) {
      Target.Assign(Background);
      TSpanFiller Filler(Target);
      Filler.SetRunBlend(Blend);
      Filler.FillUnder(Points, BaseY, Color, Alpha);
      Filler.FillUnder(Second, BaseY, Color ^ 0x5A5A5A, 255 - Alpha / 2);
    };
    TBitmap32 Narrow;
    Draw(Narrow, TSpanFiller::TRunBlend::OneColumn);
    for (const TSpanFiller::TRunBlend Blend : Wide) {
      TBitmap32 Ours;
      Draw(Ours, Blend);
      for (int Y = 0; Y < Case.Height; ++Y)
        for (int X = 0; X < Case.Width; ++X)
          ASSERT_EQ(Ours.Pixel(X, Y), Narrow.Pixel(X, Y))
              << "blend " << int(Blend) << ", chart " << Chart << ", " << Case.Width << "x" << Case.Height << " step "
              << Case.Step << " shift " << Shift << (Case.BelowBaseline ? " lower" : "") << " shape " << Case.Shape
              << ": pixel " << X << "," << Y;
    }
    for (int Y = 0; Y < Case.Height; ++Y)
      for (int X = 0; X < Case.Width; ++X) Changed += Narrow.Pixel(X, Y) != Background.Pixel(X, Y);
  }
  // The charts fill something, or the comparison shows nothing.
  EXPECT_GT(Changed, 100000);
}

// The common column of a fill (one or two edge pieces on one side of the
// baseline) is worked out straight into its pixels; every other column
// through per-row sums.  Both must give the same pixel everywhere, so each
// kind of polyline below is filled both ways over noise and compared
// exactly.  The kinds reach the places where the quick way could part from
// the sums: points a pixel apart or closer, at whole or fractional
// places, flat stretches, edges through the baseline, both directions,
// fills below the baseline, ends clipped at the picture's sides and the
// baseline outside it, and full opacity, where a share of exactly 1 must
// give the whole alpha.
TEST(SpanFiller, QuickColumnsGiveTheSamePixelsAsSummedColumns) {
  struct TKind {
    const char* Name;
    double StepLo, StepHi;  // gap between points' X
    bool WholeY;            // Y at whole pixels, X at half pixels: a chart
    bool FlatRuns;          // repeated Y values
    double BaseLo, BaseHi;  // baseline as a share of the height
    double ReachLo, ReachHi;  // Y range as a share of the height
    double XFrom, XTo;      // first and last X as a share of the width
  };
  const TKind Kinds[] = {
      {"chart", 1, 1, true, false, 1, 1, 0, 1, 0.02, 0.98},
      {"chart_steps", 2, 6, true, true, 1, 1, 0, 1, 0.02, 0.98},
      {"fractional", 1, 3.5, false, false, 0.6, 1, 0, 1, 0.02, 0.98},
      {"closer_than_a_pixel", 0.05, 1.2, false, false, 0.7, 1, 0, 1, 0.02, 0.98},
      {"below_the_baseline", 1, 3, true, true, 0, 0.4, 0.4, 1, 0.02, 0.98},
      {"through_the_baseline", 0.5, 3, false, true, 0.3, 0.7, 0, 1, 0.02, 0.98},
      {"clipped_sides", 1, 4, false, false, 0.8, 1, 0, 1, -0.3, 1.3},
      {"baseline_outside", 1, 2, true, false, -0.2, 1.5, -0.3, 1.3, 0.02, 0.98},
      {"flat", 1, 5, false, true, 0.5, 1, 0, 1, -0.1, 1.1},
  };
  std::mt19937 Random(1512);
  auto Real = [&](double Lo, double Hi) { return Lo == Hi ? Lo : std::uniform_real_distribution<double>(Lo, Hi)(Random); };
  long Changed = 0;
  for (const TKind& Kind : Kinds) {
    for (int Chart = 0; Chart < 60; ++Chart) {
      const int W = std::uniform_int_distribution<int>(4, 160)(Random);
      const int H = std::uniform_int_distribution<int>(3, 70)(Random);
      const double BaseY = Kind.WholeY ? std::round(Real(Kind.BaseLo, Kind.BaseHi) * H) : Real(Kind.BaseLo, Kind.BaseHi) * H;
      std::vector<TPointF> Points;
      double X = Kind.XFrom * W, Y = Real(Kind.ReachLo, Kind.ReachHi) * H;
      if (Kind.WholeY) X = std::floor(X) + 0.5;
      while (X <= Kind.XTo * W) {
        if (!Kind.FlatRuns || Random() % 3 != 0) Y = Real(Kind.ReachLo, Kind.ReachHi) * H;
        Points.push_back({X, Kind.WholeY ? std::round(Y) : Y});
        X += Kind.WholeY ? std::round(Real(Kind.StepLo, Kind.StepHi)) : Real(Kind.StepLo, Kind.StepHi);
      }
      if (Chart % 2 == 1) std::reverse(Points.begin(), Points.end());
      TBitmap32 Background(W, H);
      for (int Row = 0; Row < H; ++Row)
        for (int Column = 0; Column < W; ++Column)
          Background.Image().setPixel(Column, Row, 0xFF000000u | (uint32_t(Random()) & 0xFFFFFFu));
      const TColor Color = uint32_t(Random()) & 0xFFFFFFu;
      const int Alpha = Chart % 3 == 0 ? 255 : std::uniform_int_distribution<int>(1, 254)(Random);
      auto Draw = [&](TBitmap32& Target, TSpanFiller::TAreaColumns Columns) {
        Target.Assign(Background);
        TSpanFiller Filler(Target);
        Filler.SetAreaColumns(Columns);
        Filler.FillUnder(Points, BaseY, Color, Alpha);
      };
      TBitmap32 Summed, Quick;
      Draw(Summed, TSpanFiller::TAreaColumns::Summed);
      Draw(Quick, TSpanFiller::TAreaColumns::Quick);
      for (int Row = 0; Row < H; ++Row)
        for (int Column = 0; Column < W; ++Column) {
          ASSERT_EQ(Quick.Pixel(Column, Row), Summed.Pixel(Column, Row))
              << Kind.Name << " chart " << Chart << ", " << W << "x" << H << " base " << BaseY << " alpha " << Alpha
              << ", " << Points.size() << " points: pixel " << Column << "," << Row;
          Changed += Summed.Pixel(Column, Row) != Background.Pixel(Column, Row);
        }
    }
  }
  // The fills draw something, or the comparison shows nothing.
  EXPECT_GT(Changed, 50000);
}

// A stroke that climbs more than it runs is scanned column by column, one
// that runs more than it climbs row by row.  The same segment mirrored
// across the diagonal is scanned the other way, so the two pictures must
// be mirror images of each other: a fault in either scan (a swapped step,
// a lost row, a wrong bound) shows as a difference.  Two strokes run past
// a side of the picture, where either scan must cut its edges alike.
TEST(SpanFiller, AStrokeMirroredAcrossTheDiagonalGivesTheMirroredPicture) {
  struct TSegment {
    TPointF From, To;
    double Width;
  };
  const TSegment Segments[] = {
      {{5.5, 3}, {8.5, 40}, 2},     // steep, thin
      {{20.25, 44}, {14, 3.5}, 6},  // steep, upwards, wide
      {{3, 30}, {25.7, 33.2}, 4},   // shallow
      {{4, 4}, {30, 30}, 3},        // diagonal: either scan
      {{16, 24}, {16.3, 24}, 10},   // nearly a dot
      {{28, 10}, {45, 18}, 5},      // shallow, out past the right side
      {{-6, 30}, {9, 36}, 3},       // shallow, in from the left side
  };
  for (const TSegment& S : Segments) {
    TBitmap32 Upright(36, 48), Mirrored(48, 36);
    Upright.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
    Mirrored.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
    TSpanFiller(Upright).StrokeLine(S.From, S.To, S.Width, Navy, 200);
    TSpanFiller(Mirrored).StrokeLine({S.From.Y, S.From.X}, {S.To.Y, S.To.X}, S.Width, Navy, 200);
    int Drawn = 0, Worst = 0;
    for (int Y = 0; Y < 48; ++Y)
      for (int X = 0; X < 36; ++X) {
        if (Upright.Pixel(X, Y) != ColorToPixel(RGBToColor(255, 255, 255))) ++Drawn;
        Worst = std::max(Worst, ChannelDistance(Upright.Pixel(X, Y), Mirrored.Pixel(Y, X)));
      }
    EXPECT_GT(Drawn, 10) << S.From.X << "," << S.From.Y;
    // Only the rounding of the two sums may differ.
    EXPECT_LE(Worst, 1) << S.From.X << "," << S.From.Y << " to " << S.To.X << "," << S.To.Y;
  }
}

// The fillers of a thread share one winding cover, which each stroke must
// leave clear for whichever filler strokes next, at whatever size and in
// whichever scan.  Strokes of every kind, on pictures of several sizes and
// in turn from several fillers, must each give the pixels that a filler
// on a thread of its own (a cover never used before) gives.
TEST(SpanFiller, FillersTakingTurnsDrawWhatAFillerAloneDraws) {
  struct TStroke {
    int Width, Height;
    std::vector<TPointF> Points;
    double Pen;
  };
  const TStroke Strokes[] = {
      {120, 40, {{2, 30}, {40, 5}, {80, 35}, {118, 8}}, 3},     // runs more than it climbs
      {30, 90, {{5, 2}, {25, 88}, {6, 45}}, 2},                 // climbs: scanned by columns
      {200, 60, {{-20, 10}, {90, 50}, {230, 20}}, 5},           // out past both sides
      {40, 30, {{10, -15}, {30, 45}}, 4},                       // out past top and bottom
      {300, 80, {{0, 79}, {150, 1}, {299, 79}, {301, 40}}, 8},  // wide and thick
      {16, 16, {{8, 8}}, 6},                                    // a dot
      {120, 40, {{118, 30}, {60, 2}, {3, 38}}, 1},              // the first picture's size again
  };
  auto Draw = [](const TStroke& S, TSpanFiller* Shared, TBitmap32& Into) {
    Into.SetSize(S.Width, S.Height);
    Into.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
    if (Shared) {
      Shared->SetTarget(Into);
      Shared->StrokePolyline(S.Points, S.Pen, Navy, 200);
    } else {
      TSpanFiller(Into).StrokePolyline(S.Points, S.Pen, Navy, 200);
    }
  };
  TBitmap32 Scratch;
  TSpanFiller First(Scratch), Second(Scratch);
  for (int Round = 0; Round < 2; ++Round)
    for (size_t I = 0; I < std::size(Strokes); ++I) {
      const TStroke& S = Strokes[I];
      TBitmap32 Turns, Alone;
      Draw(S, (I + size_t(Round)) % 2 ? &First : &Second, Turns);
      std::thread([&] { Draw(S, nullptr, Alone); }).join();
      int Differ = 0, Drawn = 0;
      for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X) {
          Differ += Turns.Pixel(X, Y) != Alone.Pixel(X, Y);
          Drawn += Alone.Pixel(X, Y) != ColorToPixel(RGBToColor(255, 255, 255));
        }
      EXPECT_GT(Drawn, 10) << "stroke " << I;
      EXPECT_EQ(Differ, 0) << "stroke " << I << " in round " << Round;
    }
}

// Pixel by pixel where the answer follows from the geometry alone.
TEST(SpanFiller, AreaCoversWholeRowsUnderAFlatEdgeAndHalfARowUnderAHalfEdge) {
  TBitmap32 B(10, 10);
  B.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
  TSpanFiller Filler(B);
  // Edge at y = 4 from x = 2 to 7, baseline 8: rows 4..7 of columns 2..6.
  Filler.FillUnder({{2, 4}, {7, 4}}, 8, Black, 255);
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X) {
      const bool Inside = X >= 2 && X < 7 && Y >= 4 && Y < 8;
      EXPECT_EQ(B.PixelColor(X, Y), Inside ? Black : RGBToColor(255, 255, 255)) << X << "," << Y;
    }
  // Half a row: the row under y = 1.5 gets half the opacity.
  TBitmap32 C(4, 4);
  C.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
  TSpanFiller(C).FillUnder({{0, 1.5}, {4, 1.5}}, 4, Black, 255);
  EXPECT_EQ(C.PixelColor(1, 0), RGBToColor(255, 255, 255));
  EXPECT_NEAR(int(C.PixelColor(1, 1) & 0xFF), 128, 1);
  EXPECT_EQ(C.PixelColor(1, 2), Black);
  // Below the baseline the area grows downwards.
  TBitmap32 D(4, 8);
  D.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
  TSpanFiller(D).FillUnder({{0, 6}, {4, 6}}, 3, Black, 255);
  for (int Y = 0; Y < 8; ++Y) EXPECT_EQ(D.PixelColor(2, Y), Y >= 3 && Y < 6 ? Black : RGBToColor(255, 255, 255)) << Y;
}

TEST(SpanFiller, AlphaSpansMatchQtsBlendAndStayInsideThePicture) {
  struct TSpan {
    bool Horizontal;
    int A, B, At;
    int Alpha;
  };
  const TSpan Spans[] = {{true, -5, 3, 2, 50}, {true, 4, 100, 5, 200}, {false, -3, 4, 1, 50},
                         {false, 6, 60, 8, 255}, {true, 0, 9, -1, 255}, {false, 0, 9, 12, 255}};
  TBitmap32 Ours(10, 10), Oracle(10, 10), Back(10, 10);
  Back.VertGradient(0, 0, 10, 10, RGBToColor(10, 200, 30), RGBToColor(250, 20, 90));
  Ours.Assign(Back);
  Oracle.Assign(Back);
  TSpanFiller Filler(Ours);
  QPainter Painter(&Oracle.Image());
  for (const TSpan& S : Spans) {
    if (S.Horizontal) {
      Filler.BlendHorizLine(S.A, S.B, S.At, Navy, S.Alpha);
      Painter.fillRect(QRect(QPoint(S.A, S.At), QPoint(S.B, S.At)), ToQColor(Navy, S.Alpha));
    } else {
      Filler.BlendVertLine(S.At, S.A, S.B, Navy, S.Alpha);
      Painter.fillRect(QRect(QPoint(S.At, S.A), QPoint(S.At, S.B)), ToQColor(Navy, S.Alpha));
    }
  }
  Painter.end();
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X) EXPECT_LE(ChannelDistance(Ours.Pixel(X, Y), Oracle.Pixel(X, Y)), 1) << X << "," << Y;
  EXPECT_FALSE(Ours.SamePixels(Back));
}

TEST(SpanFiller, RectanglesBlendLikeQtsFillAndStayInsideThePicture) {
  struct TRect {
    int X1, Y1, X2, Y2, Alpha;
    bool Draws;
  };
  // Half-open, as the bitmap's rectangles: X2 and Y2 are outside.
  const TRect Rects[] = {{2, 3, 7, 9, 50, true},     {-4, -2, 3, 2, 200, true}, {8, 8, 30, 30, 255, true},
                         {5, 0, 6, 10, 120, true},   {4, 4, 4, 9, 255, false},  {6, 6, 3, 8, 255, false},
                         {-9, 1, -1, 5, 255, false}, {1, 10, 5, 12, 255, false}, {2, 2, 8, 8, 0, false}};
  for (const TRect& R : Rects) {
    TBitmap32 Ours(10, 10), Oracle(10, 10), Back(10, 10);
    Back.VertGradient(0, 0, 10, 10, RGBToColor(10, 200, 30), RGBToColor(250, 20, 90));
    Ours.Assign(Back);
    Oracle.Assign(Back);
    TSpanFiller(Ours).BlendRect(R.X1, R.Y1, R.X2, R.Y2, Navy, R.Alpha);
    if (R.X2 > R.X1 && R.Y2 > R.Y1) {
      QPainter Painter(&Oracle.Image());
      Painter.fillRect(QRect(R.X1, R.Y1, R.X2 - R.X1, R.Y2 - R.Y1), ToQColor(Navy, R.Alpha));
    }
    for (int Y = 0; Y < 10; ++Y)
      for (int X = 0; X < 10; ++X)
        EXPECT_LE(ChannelDistance(Ours.Pixel(X, Y), Oracle.Pixel(X, Y)), 1)
            << R.X1 << "," << R.Y1 << "," << R.X2 << "," << R.Y2 << " at " << X << "," << Y;
    EXPECT_EQ(!Ours.SamePixels(Back), R.Draws) << R.X1 << "," << R.Y1 << "," << R.X2 << "," << R.Y2;
  }
}

TEST(SpanFiller, DottedSpansBlendEveryOtherPixelCountedFromTheirStart) {
  struct TDots {
    int X1, X2, Y, Alpha;
  };
  // A start left of the picture keeps its dots' phase; ends may come in
  // either order; rows outside draw nothing.
  const TDots Lines[] = {{0, 9, 4, 80}, {1, 8, 0, 80}, {-3, 4, 9, 255}, {-4, 30, 2, 200},
                         {7, 2, 6, 80}, {3, 3, 5, 80}, {0, 9, 10, 255}, {0, 9, -1, 255}};
  for (const TDots& L : Lines) {
    TBitmap32 Ours(10, 10), Oracle(10, 10), Back(10, 10);
    Back.VertGradient(0, 0, 10, 10, RGBToColor(10, 200, 30), RGBToColor(250, 20, 90));
    Ours.Assign(Back);
    Oracle.Assign(Back);
    TSpanFiller(Ours).BlendDottedHorizLine(L.X1, L.X2, L.Y, Navy, L.Alpha);
    {
      QPainter Painter(&Oracle.Image());
      const int From = std::min(L.X1, L.X2), To = std::max(L.X1, L.X2);
      for (int X = From; X <= To; X += 2) Painter.fillRect(QRect(X, L.Y, 1, 1), ToQColor(Navy, L.Alpha));
    }
    int Changed = 0;
    for (int Y = 0; Y < 10; ++Y)
      for (int X = 0; X < 10; ++X) {
        EXPECT_LE(ChannelDistance(Ours.Pixel(X, Y), Oracle.Pixel(X, Y)), 1)
            << L.X1 << ".." << L.X2 << " row " << L.Y << " at " << X << "," << Y;
        Changed += Ours.Pixel(X, Y) != Back.Pixel(X, Y);
      }
    // Never two neighbours: that would be a solid line.
    for (int X = 1; X < 10; ++X) {
      if (L.Y < 0 || L.Y >= 10) continue;
      EXPECT_FALSE(Ours.Pixel(X, L.Y) != Back.Pixel(X, L.Y) && Ours.Pixel(X - 1, L.Y) != Back.Pixel(X - 1, L.Y))
          << L.X1 << ".." << L.X2 << " at " << X;
    }
    EXPECT_EQ(Changed > 0, L.Y >= 0 && L.Y < 10) << L.X1 << ".." << L.X2 << " row " << L.Y;
  }
}

TEST(SpanFiller, BlendRoundsEachChannelToTheNearestWithoutBleedingIntoItsNeighbour) {
  // Every alpha over destinations whose channels sit at the ends of the
  // range side by side, where a carry or a borrow between channels would
  // show; each channel must be (s * a + d * (255 - a)) / 255 rounded.
  const TPixel32 Destinations[] = {0x00000000, 0xFFFFFFFF, 0xFF00FF00, 0x00FF00FF, 0x80402010, 0xFFFE01FF, 0x7F7F007F};
  const TColor Colours[] = {RGBToColor(255, 0, 255), RGBToColor(0, 255, 0), RGBToColor(1, 254, 127)};
  for (const TColor Colour : Colours)
    for (const TPixel32 Destination : Destinations) {
      TBitmap32 B(256, 1);
      B.Fill(Destination);
      TSpanFiller Filler(B);
      for (int Alpha = 0; Alpha < 256; ++Alpha) Filler.BlendHorizLine(Alpha, Alpha, 0, Colour, Alpha);
      const TPixel32 Source = ColorToPixel(Colour) | 0xFF000000u;
      for (int Alpha = 0; Alpha < 256; ++Alpha) {
        TPixel32 Expected = 0;
        for (int Shift = 0; Shift < 32; Shift += 8) {
          const uint32_t S = (Source >> Shift) & 0xFF, D = (Destination >> Shift) & 0xFF;
          Expected |= ((S * uint32_t(Alpha) + D * uint32_t(255 - Alpha) + 127) / 255) << Shift;
        }
        ASSERT_EQ(B.Pixel(Alpha, 0), Expected) << std::hex << Destination << " colour " << Colour << std::dec
                                                << " alpha " << Alpha;
      }
    }
}

// A stroke cut at the picture's sides must draw inside it what the same
// line drawn to a nearer end draws: the cut and the fixed-point conversion
// of points far outside (up to a billion pixels away) must neither move
// the line nor leave winding behind in the rows it crosses.
TEST(SpanFiller, AStrokeRunningFarOutOfThePictureDrawsWhatANearerEndDraws) {
  const TPointF Start{13.25, 11.5};
  const TPointF Directions[] = {{1, 0.3}, {-1, 0.45}, {0.2, 1}, {-0.35, -1}, {1, -1}, {-1, -0.05}};
  for (const TPointF D : Directions)
    for (const double Width : {1.0, 3.5}) {
      TBitmap32 Far(30, 24), Near(30, 24);
      Far.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
      Near.Assign(Far);
      TSpanFiller(Far).StrokePolyline({Start, {Start.X + 1e9 * D.X, Start.Y + 1e9 * D.Y}}, Width, Navy, 200);
      TSpanFiller(Near).StrokePolyline({Start, {Start.X + 80 * D.X, Start.Y + 80 * D.Y}}, Width, Navy, 200);
      int Worst = 0, Drawn = 0;
      for (int Y = 0; Y < 24; ++Y)
        for (int X = 0; X < 30; ++X) {
          Worst = std::max(Worst, ChannelDistance(Far.Pixel(X, Y), Near.Pixel(X, Y)));
          Drawn += Near.Pixel(X, Y) != ColorToPixel(RGBToColor(255, 255, 255));
        }
      EXPECT_GT(Drawn, 8) << D.X << "," << D.Y;
      // The far direction differs from the near one in the last bits only.
      EXPECT_LE(Worst, 1) << D.X << "," << D.Y << " width " << Width;
    }
}

// A point that is not a finite number has no place in the picture: the
// stroke is drawn as if it were not there, wherever it falls in the list.
TEST(SpanFiller, AStrokeThatTurnsBackOnItselfKeepsItsRoundTip) {
  // A day chart has more days than pixel columns, so its line runs up and
  // down one column: each turn back is a half circle of the stroke.
  struct TCase {
    std::vector<TPointF> Points;
    double Width;
  };
  const TCase Cases[] = {{{{10, 30}, {10, 8}, {10, 30}}, 1},
                         {{{10, 30}, {10, 8}, {10, 30}}, 4},
                         {{{10.5, 30}, {10.5, 8}, {10.5, 25}, {10.5, 12}}, 1},
                         {{{4, 30}, {10, 8}, {10, 30}, {16, 6}}, 1},
                         {{{3, 12}, {30, 12}, {3, 12.5}}, 2}};
  for (const TCase& Case : Cases) {
    TBitmap32 Ours(40, 40), Oracle(40, 40), Back(40, 40);
    Back.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
    Ours.Assign(Back);
    Oracle.Assign(Back);
    TSpanFiller(Ours).StrokePolyline(Case.Points, Case.Width, Navy, 200);
    {
      QPainter Painter(&Oracle.Image());
      Painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath Line;
      Line.moveTo(Case.Points.front().X, Case.Points.front().Y);
      for (size_t I = 1; I < Case.Points.size(); ++I) Line.lineTo(Case.Points[I].X, Case.Points[I].Y);
      QPainterPathStroker Stroker;
      Stroker.setWidth(Case.Width);
      Stroker.setCapStyle(Qt::RoundCap);
      Stroker.setJoinStyle(Qt::RoundJoin);
      QPainterPath Outline = Stroker.createStroke(Line);
      Outline.setFillRule(Qt::WindingFill);
      Painter.fillPath(Outline, ToQColor(Navy, 200));
    }
    // Both renderers cut a tip's half circle into chords of their own, so
    // the pixel at a thin tip may differ by a little more than the rest;
    // a tip left out or drawn round the wrong side differs by far more.
    const TAgreement A = Compare(Ours, Oracle, Back, 8);
    EXPECT_LE(A.Worst, 16) << "width " << Case.Width << " from " << Case.Points.front().X << ","
                           << Case.Points.front().Y;
    EXPECT_GE(A.Close, A.Drawn - 1) << "width " << Case.Width << " from " << Case.Points.front().X << ","
                                << Case.Points.front().Y << ": worst " << A.Worst;
  }
}

TEST(SpanFiller, PointsThatAreNotFiniteAreLeftOutOfAStroke) {
  const double NaN = std::numeric_limits<double>::quiet_NaN(), Inf = std::numeric_limits<double>::infinity();
  const std::vector<TPointF> Line = {{2.5, 3}, {9.5, 14}, {17.5, 6}, {24.5, 12}};
  const TPointF Bad[] = {{NaN, 5}, {5, NaN}, {Inf, 5}, {5, -Inf}, {-Inf, Inf}};
  TBitmap32 Expected(28, 18);
  Expected.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
  const TBitmap32 Back = Expected;
  TSpanFiller(Expected).StrokePolyline(Line, 2, Navy, 200);
  for (const TPointF P : Bad)
    for (size_t At = 0; At <= Line.size(); ++At) {
      std::vector<TPointF> Points = Line;
      Points.insert(Points.begin() + ptrdiff_t(At), P);
      TBitmap32 B = Back;
      TSpanFiller(B).StrokePolyline(Points, 2, Navy, 200);
      EXPECT_TRUE(B.SamePixels(Expected)) << P.X << "," << P.Y << " at " << At;
    }
  // A segment with one such end is the round dot at the other.
  TBitmap32 Dot = Back, Segment = Back;
  TSpanFiller(Dot).StrokePolyline({{10, 9}}, 4, Navy, 200);
  TSpanFiller(Segment).StrokeLine({10, 9}, {NaN, 2}, 4, Navy, 200);
  EXPECT_FALSE(Dot.SamePixels(Back));
  EXPECT_TRUE(Segment.SamePixels(Dot));
}

TEST(SpanFiller, ShapesOutsideThePictureOrTooSmallDrawNothing) {
  TBitmap32 B(20, 20), Back(20, 20);
  B.Fill(ColorToPixel(RGBToColor(255, 255, 255)));
  Back.Assign(B);
  TSpanFiller Filler(B);
  Filler.FillUnder({{-50, 5}, {-10, 5}}, 19, Black, 255);
  Filler.FillUnder({{30, 5}, {60, 5}}, 19, Black, 255);
  Filler.FillUnder({{5, 5}}, 19, Black, 255);
  Filler.StrokePolyline({{-50, -50}, {-10, -30}}, 4, Black, 255);
  Filler.StrokePolyline({{5, 5}, {15, 5}}, 4, Black, 0);
  Filler.FillUnder({{5, 19}, {15, 19}}, 19, Black, 255);
  EXPECT_TRUE(B.SamePixels(Back));
}

}  // namespace
}  // namespace Meterix::Platform
