// The one-hour chart drawn offscreen and read back pixel by pixel: column
// order and colours, smoothing, scrolling limits, where the value labels
// stand, the logarithmic axis, unit formats and the bytes/bits switch,
// series that must stay inside the plot area whatever the scale, the
// area chart against Qt's painter, and the background picture's file
// checks.  The whole program runs once more with QT_SCALE_FACTOR=2, so
// every expectation is written in device pixels.
#include "shell/histogram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/settings/settings.h"
#include "core/settings/value_axis.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Platform::TBitmap32;
using Platform::TColor;

constexpr TColor White = 0xFFFFFF;
constexpr TColor Black = 0;

// One fixture hour: receive a slow wave, send a faster and smaller one,
// both under 1000 so the powers-of-1024 mapping leaves them alone.
TRateHistory Wave(bool Receive) {
  TRateHistory H;
  for (int I = 0; I < TRateHistory::Capacity; ++I) {
    const double T = I / 60.0;
    const double V = Receive ? 450 + 400 * std::sin(T) : 200 + 150 * std::sin(3 * T + 1);
    H.SetSample(I, uint64_t(std::lround(V)));
  }
  H.Count = TRateHistory::Capacity;
  H.TotalPushes = 7200;
  return H;
}

TRateHistory Constant(uint64_t V) {
  TRateHistory H;
  for (int I = 0; I < TRateHistory::Capacity; ++I) H.SetSample(I, V);
  H.Count = TRateHistory::Capacity;
  return H;
}

class Histogram : public ::testing::Test {
 protected:
  Histogram() {
    Chart.resize(455, 161);
    Chart.SetTimeOfDay([] { return 13 * 3600 + 37 * 60 + 12; });
    Chart.EnableGradient = false;
    Chart.BackColor = White;
    Chart.TextColor = Black;
  }
  // The chart plain: no labels, no rates strip, so the plot is the frame.
  void Plain() {
    Chart.SetShowScale(false);
    Chart.SetShowRates(false);
  }
  double Scale() const { return Chart.devicePixelRatioF(); }
  int CountColor(const TBitmap32& B, int X, TColor Color) const {
    int N = 0;
    for (int Y = 0; Y < B.Height(); ++Y)
      if (B.PixelAlpha(X, Y) == 255 && B.PixelColor(X, Y) == Color) ++N;
    return N;
  }
  THistogram Chart;
};

TEST_F(Histogram, ColumnsDrawTheTallerFirstAndReceiveOnTopOfEqualSamples) {
  Plain();
  Chart.FixedScale = 1000;
  TRateHistory In, Out;
  // Seconds 0..3: equal, receive taller, send taller, only send.
  const uint64_t Ins[] = {500, 700, 300, 0}, Outs[] = {500, 300, 700, 400};
  for (int I = 0; I < 4; ++I) {
    In.Push(Ins[3 - I]);
    Out.Push(Outs[3 - I]);
  }
  Chart.SetData(In, Out);
  Chart.Render();
  const TPlotArea& A = Chart.PlotArea();
  const int Step = Chart.GetStep();
  ASSERT_EQ(Step, Scale() >= 2 ? 2 : 1);
  auto Height = [&](uint64_t V) { return std::min(int(double(V) / A.UnitsPerPixel), A.Bottom - A.Top); };
  for (int I = 0; I < 4; ++I) {
    const int X = A.Right - 1 - I * Step;
    const int HIn = Height(Ins[I]), HOut = Height(Outs[I]);
    ASSERT_GT(HOut, 0);
    // The taller goes first and the shorter over it; on equal heights
    // send first and receive over it.
    const bool RecvFirst = HIn > HOut;
    EXPECT_EQ(CountColor(Chart.Frame(), X, Chart.RecvColor), RecvFirst ? HIn - HOut : HIn) << I;
    EXPECT_EQ(CountColor(Chart.Frame(), X, Chart.SendColor), RecvFirst ? HOut : HOut - HIn) << I;
    EXPECT_EQ(Chart.Frame().PixelColor(X, A.Bottom - 1), RecvFirst || HIn == 0 ? Chart.SendColor : Chart.RecvColor) << I;
  }
  // The newest second stands at the right edge of the plot.
  EXPECT_EQ(Chart.Frame().PixelColor(A.Right - 1, A.Bottom - Height(500)), Chart.RecvColor);
  EXPECT_NE(Chart.Frame().PixelColor(A.Right - 1, A.Bottom - Height(500) - 1), Chart.RecvColor);
}

TEST_F(Histogram, CurrentRateSmoothsOverAtLeastTwoSecondsAndNotBeyondTheHour) {
  TRateHistory In;
  for (uint64_t V : {900, 700, 500, 300, 100}) In.Push(V);  // sample 0 = 100
  Chart.SetData(In, In);
  struct TCase {
    bool Smooth;
    uint32_t Mean;
    uint64_t Expected;
  } const Cases[] = {
      {false, 5, 100},
      {true, 0, (100 + 300) / 2},  // 0 and 1 mean two samples
      {true, 1, (100 + 300) / 2},
      {true, 3, (100 + 300 + 500) / 3},
      {true, 5, (100 + 300 + 500 + 700 + 900) / 5},
      {true, 7, (100 + 300 + 500 + 700 + 900) / 7},  // missing seconds count as 0
      {true, 3600, (100 + 300 + 500 + 700 + 900) / 3600},
      {true, 3601, 100},  // over the hour: no smoothing at all
      {true, 100000, 100},
  };
  for (const TCase& C : Cases) {
    Chart.SmoothGraph = C.Smooth;
    Chart.MeanSamples = C.Mean;
    EXPECT_EQ(Chart.GetCurrentIn(), C.Expected) << C.Smooth << " " << C.Mean;
    EXPECT_EQ(Chart.GetCurrentOut(), C.Expected) << C.Smooth << " " << C.Mean;
  }
}

// A smoothed series is drawn as the plain series of its means would be:
// each sample the mean of the window from it over MeanSamples seconds (at
// least two) while that window lies inside the hour, the sample itself
// beyond.  The scale is fixed, so both charts share it; huge rates make
// window sums beyond 64 bits, and a chart scrolled to its oldest minute
// reaches the windows that run off the hour's end.
TEST_F(Histogram, SmoothedSeriesDrawAsThePlainSeriesOfTheirMeans) {
  auto Means = [](const TRateHistory& H, uint32_t MeanSamples) {
    const int N = std::max<int>(int(MeanSamples) - 1, 1);
    TRateHistory M = H;
    for (int I = 0; I + N < TRateHistory::Capacity; ++I) {
      unsigned __int128 Sum = 0;
      for (int J = I; J <= I + N; ++J) Sum += H.GetSample(J);
      M.SetSample(I, uint64_t(Sum / unsigned(N + 1)));
    }
    return M;
  };
  auto Rates = [](bool Receive, bool Huge) {
    TRateHistory H = Wave(Receive);
    // Spikes every 37 seconds; huge ones near 2^63, so that a window
    // holding them sums past 64 bits.
    for (int I = 0; I < TRateHistory::Capacity; ++I) {
      uint64_t V = H.GetSample(I);
      if (I % 37 < 3) V *= 1000;
      H.SetSample(I, Huge ? (V << 43) : V);
    }
    return H;
  };
  const TLineType Types[] = {TLineType::Histogram, TLineType::Polyline, TLineType::Area, TLineType::Mirrored};
  for (const TLineType Type : Types)
    for (const uint32_t Mean : {0u, 2u, 5u, 200u})
      for (const bool Huge : {false, true})
        for (const bool Oldest : {false, true}) {
          if (Oldest && (Type == TLineType::Area || Type == TLineType::Mirrored)) continue;
          SCOPED_TRACE(testing::Message() << "type " << int(Type) << " mean " << Mean << " huge " << Huge
                                          << " oldest " << Oldest);
          const TRateHistory In = Rates(true, Huge), Out = Rates(false, Huge);
          THistogram Smoothed, Plain;
          for (THistogram* H : {&Smoothed, &Plain}) {
            H->resize(300, 120);
            H->SetTimeOfDay([] { return 13 * 3600; });
            H->LineType = Type;
            H->FixedScale = Huge ? (uint64_t(1) << 62) * 3 : 900000;
            H->MeanSamples = Mean;
            // The rates strip averages the samples each chart holds.
            H->SetShowRates(false);
          }
          Smoothed.SmoothGraph = true;
          Smoothed.SetData(In, Out);
          Plain.SmoothGraph = false;
          Plain.SetData(Means(In, Mean), Means(Out, Mean));
          if (Oldest) {
            Smoothed.ScrollBack(TRateHistory::Capacity);
            Plain.ScrollBack(TRateHistory::Capacity);
            // The longest windows run off the hour inside the plot.
            if (Mean == 200) {
              ASSERT_GT(Smoothed.ScrollOffset() + 200, TRateHistory::Capacity - int(Mean));
            }
          }
          Smoothed.Render();
          Plain.Render();
          EXPECT_TRUE(Smoothed.Frame().SamePixels(Plain.Frame()));
        }
}

// The value labels' width and the text height are kept from one paint to
// the next; a change of the font, its scale or the labels' unit must be
// measured anew, as a fresh chart measures it.
TEST_F(Histogram, LabelMeasuresFollowTheFontAndTheLabelTexts) {
  const struct {
    const char* Name;
    std::function<void(THistogram&)> Change;
  } Cases[] = {
      {"larger font",
       [](THistogram& H) {
         QFont F = H.font();
         F.setPointSize(F.pointSize() + 6);
         H.setFont(F);
       }},
      {"font scale", [](THistogram& H) { H.SetFontScale(1.6); }},
      {"bits instead of bytes",
       [](THistogram& H) {
         H.DisplayUnit = 1;
         H.ApplyDisplayUnit();
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    THistogram Reused, Fresh;
    for (THistogram* H : {&Reused, &Fresh}) {
      H->resize(455, 161);
      H->SetTimeOfDay([] { return 13 * 3600; });
      H->SetData(Wave(true), Wave(false));
    }
    Reused.Render();
    const int WidthBefore = Reused.LabelWidth(), HeightBefore = Reused.TextHeight();
    C.Change(Reused);
    C.Change(Fresh);
    Reused.Render();
    Fresh.Render();
    EXPECT_TRUE(Reused.LabelWidth() != WidthBefore || Reused.TextHeight() != HeightBefore)
        << "the change does not show in the measures";
    EXPECT_EQ(Reused.LabelWidth(), Fresh.LabelWidth());
    EXPECT_EQ(Reused.TextHeight(), Fresh.TextHeight());
    EXPECT_TRUE(Reused.Frame().SamePixels(Fresh.Frame()));
  }
}

// The settings' taller preview once labelled two lines "1.0 Mbit" (steps
// finer than the labels' decimals), and a fixed maximum of 999,999,999
// Mbit cut its labels at the right: every label differs from the others
// and fits the label column, whatever the height and the maximum.
TEST_F(Histogram, ValueLabelsDifferAndFitTheirColumn) {
  const uint64_t Fixed[] = {0, 1000000, 1500000, 7000000, 999999999ull * 1000000ull};
  const int Heights[] = {161, 250, 400, 700};
  for (const TLineType Type : {TLineType::Histogram, TLineType::Mirrored}) {
    for (const uint64_t Max : Fixed) {
      for (const int Height : Heights) {
        SCOPED_TRACE(testing::Message() << "type " << int(Type) << " max " << Max << " height " << Height);
        THistogram H;
        H.resize(455, Height);
        H.SetTimeOfDay([] { return 13 * 3600; });
        H.LineType = Type;
        H.DisplayUnit = 1;
        H.ApplyDisplayUnit();
        H.FixedScale = Max;
        H.SetData(Constant(Max == 0 ? 900000 : Max / 3), Constant(Max == 0 ? 400000 : Max / 5));
        H.Render();
        const std::vector<std::string>& Labels = H.ScaleLabels();
        ASSERT_FALSE(Labels.empty());
        std::map<std::string, int> Seen;
        for (const std::string& L : Labels) ++Seen[L];
        for (const auto& [Text, Count] : Seen)
          EXPECT_EQ(Count, Type == TLineType::Mirrored ? 2 : 1) << '"' << Text << "\" drawn " << Count << " times";
        QFont F = H.font();
        F.setPixelSize(std::max(H.FontPixels(), 1));
        const QFontMetrics FM(F);
        for (const std::string& L : Labels)
          EXPECT_LE(FM.horizontalAdvance(QString::fromStdString(L)) + 10, H.LabelWidth()) << L;
      }
    }
  }
}

TEST_F(Histogram, ScrollingStopsAtTheOldestWholeMinuteAndIsIgnoredByAreaTypes) {
  Chart.SetData(Wave(true), Wave(false));
  Chart.Render();
  const int Step = Chart.GetStep();
  const int Visible = (Chart.Frame().Width() - Chart.LabelWidth() + 2 * Step) / Step;
  const int Limit = std::max(0, 3540 - 60 * (Visible / 60));
  ASSERT_GT(Limit, 0);
  for (int I = 0; I < 100; ++I) Chart.ScrollBack(60);
  EXPECT_EQ(Chart.ScrollOffset(), Limit);
  Chart.ScrollForward(61);
  EXPECT_EQ(Chart.ScrollOffset(), Limit - 61);
  for (int I = 0; I < 100; ++I) Chart.ScrollForward(60);
  EXPECT_EQ(Chart.ScrollOffset(), 0);

  for (TLineType T : {TLineType::Area, TLineType::Mirrored, TLineType::Numeric}) {
    Chart.LineType = T;
    Chart.ScrollBack(60);
    EXPECT_EQ(Chart.ScrollOffset(), 0) << int(T);
  }
  // A view wider than the hour has nothing to scroll to.
  Chart.LineType = TLineType::Histogram;
  Chart.SetShowScale(false);
  Chart.resize(3700, 100);
  Chart.ScrollBack(60);
  EXPECT_EQ(Chart.ScrollOffset(), 0);
}

TEST_F(Histogram, ScrolledChartShowsTheOffsetAndTheOlderSamples) {
  Plain();
  Chart.FixedScale = 1000;
  TRateHistory In;
  In.Count = TRateHistory::Capacity;
  In.SetSample(60, 800);  // one tall second a minute ago
  Chart.SetData(In, TRateHistory());
  Chart.Render();
  const TBitmap32 Now = Chart.Frame();
  Chart.ScrollBack(60);
  Chart.Render();
  const TPlotArea& A = Chart.PlotArea();
  const int Step = Chart.GetStep();
  // A minute back the tall second is the newest column shown.
  EXPECT_GT(CountColor(Chart.Frame(), A.Right - 1, Chart.RecvColor), 0);
  EXPECT_EQ(CountColor(Now, A.Right - 1, Chart.RecvColor), 0);
  EXPECT_GT(CountColor(Now, A.Right - 1 - 60 * Step, Chart.RecvColor), 0);
  // The offset label is written at the top.
  bool Text = false;
  for (int Y = 0; Y < Chart.TextHeight() && !Text; ++Y)
    for (int X = 0; X < Chart.Frame().Width(); ++X)
      if (Chart.Frame().PixelColor(X, Y) != White && Chart.Frame().PixelColor(X, Y) != Chart.RecvColor) Text = true;
  EXPECT_TRUE(Text);
}

TEST_F(Histogram, OffsetLabelTexts) {
  struct TCase {
    int32_t Offset;
    const char* Text;
  } const Cases[] = {{3725, "-1 h 2 min 5 s"}, {65, "-1 min 5 s"}, {5, "-5 s"}, {3600, "-1 h 0 min 0 s"},
                     {60, "-1 min 0 s"}, {86400 + 7, "-7 s"}};
  for (const TCase& C : Cases) EXPECT_EQ(THistogram::OffsetText(C.Offset), C.Text) << C.Offset;
}

// Labels stand on the side of the newest second with OriginAxis, else on
// the side of the oldest; the plot area gives way to them.
TEST_F(Histogram, LabelColumnSideFollowsDirectionAndOrigin) {
  Chart.SetShowRates(false);
  Chart.SetData(Wave(true), Wave(false));
  struct TCase {
    bool LeftToRight, OriginAxis, LabelsLeft;
  } const Cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, true}};
  for (const TCase& C : Cases) {
    Chart.LeftToRight = C.LeftToRight;
    Chart.OriginAxis = C.OriginAxis;
    Chart.Render();
    const TBitmap32& F = Chart.Frame();
    const int W = F.Width(), L = Chart.LabelWidth();
    const TPlotArea& A = Chart.PlotArea();
    if (C.LabelsLeft) {
      EXPECT_EQ(A.Left, L - 1 + 1) << C.LeftToRight << C.OriginAxis;
      EXPECT_EQ(A.Right, W - 1);
    } else {
      EXPECT_EQ(A.Left, 1) << C.LeftToRight << C.OriginAxis;
      EXPECT_EQ(A.Right, W - L - 1);
    }
    auto Dark = [&](int X1, int X2) {
      int N = 0;
      for (int Y = 0; Y < F.Height() - 1; ++Y)
        for (int X = X1; X < X2; ++X) {
          const TColor P = F.PixelColor(X, Y);
          if ((P & 0xFF) < 64 && ((P >> 8) & 0xFF) < 64 && ((P >> 16) & 0xFF) < 64) ++N;
        }
      return N;
    };
    const int LeftText = Dark(0, L - 6), RightText = Dark(W - L + 5, W);
    EXPECT_EQ(LeftText > 0, C.LabelsLeft) << C.LeftToRight << C.OriginAxis << " " << LeftText;
    EXPECT_EQ(RightText > 0, !C.LabelsLeft) << C.LeftToRight << C.OriginAxis << " " << RightText;
  }
}

TEST_F(Histogram, OneBytePerSecondStandsAtAFifthOfTheFirstDecade) {
  Plain();
  Chart.LogScale = true;
  Chart.FixedScale = 1000;  // three decades
  TRateHistory In;
  In.Push(10);
  In.Push(1);  // the newest second
  Chart.SetData(In, TRateHistory());
  Chart.Render();
  const TPlotArea& A = Chart.PlotArea();
  ASSERT_EQ(A.Decades, 3);
  const int Step = Chart.GetStep();
  const int One = int(std::nearbyint(A.LogHeight * 0.2 / 3));
  const int Ten = int(std::nearbyint(A.LogHeight * 1.0 / 3));
  ASSERT_GT(One, 0);
  EXPECT_EQ(CountColor(Chart.Frame(), A.Right - 1, Chart.RecvColor), One);
  EXPECT_EQ(CountColor(Chart.Frame(), A.Right - 1 - Step, Chart.RecvColor), Ten);
}

TEST_F(Histogram, ChosenUnitFormatNeverShowsLessThanOneUnit) {
  Chart.SetShowRates(false);
  struct TCase {
    uint8_t Unit, Format;
    uint64_t Peak, ScaleMax;
  } const Cases[] = {
      {0, 2, 300 * 1024, 1048576},  // mega in bytes mode reaches 1 MB/s
      {0, 1, 300, 1024},
      {0, 0, 300, 300},
      {0, 3, 5, 1073741824},
      {1, 2, 300, 1000000},  // bits: samples x 8, units of 1000
      {0, 1, 5000, 5000},
  };
  for (const TCase& C : Cases) {
    Chart.DisplayUnit = C.Unit;
    Chart.ApplyDisplayUnit();
    Chart.DisplayFormat = C.Format;
    Chart.SetData(Constant(C.Peak), Constant(0));
    Chart.Render();
    EXPECT_EQ(Chart.GetScaleMax(), C.Unit == 1 ? std::max(C.ScaleMax, C.Peak * 8) : C.ScaleMax);
    // The axis top covers it.
    const TPlotArea& A = Chart.PlotArea();
    ASSERT_NE(A.StepValue, 0u);
    EXPECT_GE(A.StepValue * A.StepCount, Chart.GetScaleMax());
  }
}

TEST_F(Histogram, BytesToBitsAndBackScalesTheSamplesOnceEachWay) {
  const TRateHistory In = Wave(true), Out = Wave(false);
  Chart.SetData(In, Out);
  Chart.DisplayUnit = 1;
  Chart.ApplyDisplayUnit();
  Chart.ApplyDisplayUnit();  // again: nothing more to do
  EXPECT_EQ(Chart.UnitBase(), 1000u);
  for (int I : {0, 1, 1799, 3599}) {
    EXPECT_EQ(Chart.HistoryIn().GetSample(I), In.GetSample(I) * 8) << I;
    EXPECT_EQ(Chart.HistoryOut().GetSample(I), Out.GetSample(I) * 8) << I;
  }
  // New data in bits mode arrives in bytes and is multiplied on copy.
  Chart.SetData(In, Out);
  EXPECT_EQ(Chart.HistoryIn().GetSample(5), In.GetSample(5) * 8);
  Chart.DisplayUnit = 0;
  Chart.ApplyDisplayUnit();
  Chart.ApplyDisplayUnit();
  EXPECT_EQ(Chart.UnitBase(), 1024u);
  EXPECT_EQ(Chart.HistoryIn(), In);
  EXPECT_EQ(Chart.HistoryOut(), Out);
}

// The option group comes from the settings; the owners' options stay.
TEST_F(Histogram, ApplySettingsCopiesTheSettingsGroupAndKeepsTheOwnersOptions) {
  TSettings& S = Settings();
  struct TSaved {
    uint8_t LineType, DisplayUnit, DisplayFormat, DisplayOrder;
    bool LeftToRight, LogScale, MinuteTicks, FixedScale, Smooth, Origin;
    int32_t Mean, Step, FixedValue;
    uint8_t FixedUnit;
  } const Saved{S.LineType, S.DisplayUnit, S.DisplayFormat, S.DisplayOrder, S.LeftToRight, S.LogScale,
                S.MinuteTicks, S.FixedScale, S.Hidden().SmoothGraph, S.Hidden().OriginAxis, S.Hidden().MeanSamples,
                S.GraphLineStep, S.FixedScaleValue, S.FixedScaleUnit};
  S.LineType = 5;
  S.DisplayUnit = 1;
  S.DisplayFormat = 3;
  S.DisplayOrder = 0;
  S.LeftToRight = true;
  S.LogScale = true;
  S.MinuteTicks = true;
  S.FixedScale = true;
  S.FixedScaleValue = 3;
  S.FixedScaleUnit = 3;  // megabits
  S.Hidden().SmoothGraph = true;
  S.Hidden().OriginAxis = true;
  S.Hidden().MeanSamples = 9;
  S.GraphLineStep = 4;
  Chart.SetGridAlpha(150);
  Chart.SetData(Constant(100), Constant(10));
  Chart.ApplySettings(S);
  EXPECT_EQ(Chart.LineType, TLineType::Mirrored);
  EXPECT_EQ(Chart.DisplayUnit, 1);
  EXPECT_EQ(Chart.UnitBase(), 1000u);
  EXPECT_EQ(Chart.HistoryIn().GetSample(0), 800u);  // the held samples follow the unit
  EXPECT_EQ(Chart.DisplayFormat, 3);
  EXPECT_TRUE(Chart.LeftToRight);
  EXPECT_TRUE(Chart.LogScale);
  EXPECT_EQ(Chart.TickInterval, 60);
  EXPECT_EQ(Chart.FixedScale, uint64_t(S.GetGraphScale()));
  EXPECT_EQ(Chart.FixedScale, 3000000u);
  EXPECT_TRUE(Chart.SmoothGraph);
  EXPECT_TRUE(Chart.OriginAxis);
  EXPECT_EQ(Chart.MeanSamples, 9u);
  EXPECT_EQ(Chart.GraphLineStep, 4);
  EXPECT_EQ(Chart.GetStep(), std::lround(4 * Scale()) & ~1);
  S.FixedScale = false;
  S.MinuteTicks = false;
  Chart.ApplySettings(S);
  EXPECT_EQ(Chart.FixedScale, 0u);
  EXPECT_EQ(Chart.TickInterval, 0);

  S.LineType = Saved.LineType;
  S.DisplayUnit = Saved.DisplayUnit;
  S.DisplayFormat = Saved.DisplayFormat;
  S.DisplayOrder = Saved.DisplayOrder;
  S.LeftToRight = Saved.LeftToRight;
  S.LogScale = Saved.LogScale;
  S.MinuteTicks = Saved.MinuteTicks;
  S.FixedScale = Saved.FixedScale;
  S.FixedScaleValue = Saved.FixedValue;
  S.FixedScaleUnit = Saved.FixedUnit;
  S.Hidden().SmoothGraph = Saved.Smooth;
  S.Hidden().OriginAxis = Saved.Origin;
  S.Hidden().MeanSamples = Saved.Mean;
  S.GraphLineStep = Saved.Step;
}

// Whatever the scale, a series stays inside its plot area: the rows above
// and below it look the same as with no traffic at all.
TEST_F(Histogram, SeriesStayInsideThePlotAreaWhateverTheScale) {
  struct TCase {
    const char* Name;
    TLineType Type;
    bool Log;
    uint64_t Fixed;   // a fixed maximum far below the samples
    int Height;       // logical pixels of the control
    bool ShowScale;
  } const Cases[] = {
      {"linear_fixed_below", TLineType::Histogram, false, 1000, 161, true},
      {"log_fixed_below", TLineType::Histogram, true, 1000, 161, true},
      {"log_area", TLineType::Area, true, 1000, 161, true},
      {"mirrored_fixed_below", TLineType::Mirrored, false, 1000, 161, true},
      {"mirrored_log", TLineType::Mirrored, true, 1000, 161, true},
      {"no_room_columns", TLineType::Histogram, false, 0, 2, false},
      {"no_room_area", TLineType::Area, false, 0, 2, false},
      {"polyline_log", TLineType::Polyline, true, 100, 120, true},
  };
  for (const TCase& C : Cases) {
    Chart.resize(300, C.Height);
    Chart.SetShowRates(false);
    Chart.SetShowScale(C.ShowScale);
    Chart.LineType = C.Type;
    Chart.LogScale = C.Log;
    Chart.FixedScale = C.Fixed;
    Chart.SetData(Constant(0), Constant(0));
    Chart.Render();
    const TBitmap32 Quiet = Chart.Frame();
    Chart.SetData(Constant(900'000'000), Constant(700'000'000));
    Chart.Render();
    const TBitmap32& Busy = Chart.Frame();
    const TPlotArea& A = Chart.PlotArea();
    const int Margin = Chart.GetStep() / 2 + 1;
    int Outside = 0;
    // With no room at all (the plot has no height) nothing may change.
    const bool Room = A.Bottom > A.Top;
    for (int Y = 0; Y < Busy.Height(); ++Y) {
      if (Room && Y >= A.Top - Margin && Y <= A.Bottom + Margin) continue;
      for (int X = 0; X < Busy.Width(); ++X)
        if (Busy.Pixel(X, Y) != Quiet.Pixel(X, Y)) ++Outside;
    }
    EXPECT_EQ(Outside, 0) << C.Name << ": pixels changed outside rows " << A.Top - Margin << ".." << A.Bottom + Margin;
  }
}

// A paint reuses the bitmaps of the one before without clearing those it
// covers, so nothing of a busy paint may be left in a quiet one: the
// quiet chart drawn after the busy one must equal a quiet chart drawn by
// a fresh control.  A transparent plot (no background fill) and the
// rates strip are the cases that depend on it most.
TEST_F(Histogram, RepaintLeavesNothingOfThePaintBefore) {
  struct TCase {
    TLineType Type;
    bool FillBackground, ShowRates, Border;
  } const Cases[] = {
      {TLineType::Area, false, true, false},     {TLineType::Area, true, false, true},
      {TLineType::Mirrored, false, false, false}, {TLineType::Polyline, false, true, true},
      {TLineType::Histogram, true, true, false}, {TLineType::Numeric, true, true, true},
  };
  auto Setup = [](THistogram& H, const TCase& C) {
    H.resize(240, 120);
    H.SetTimeOfDay([] { return 13 * 3600 + 37 * 60 + 12; });
    H.BackColor = White;
    H.TextColor = Black;
    H.LineType = C.Type;
    H.MeanSamples = 5;  // the numeric view shows averages over these
    H.Border = C.Border;
    H.SetFillBackground(C.FillBackground);
    H.SetShowRates(C.ShowRates);
  };
  for (const TCase& C : Cases) {
    THistogram Fresh;
    Setup(Chart, C);
    Setup(Fresh, C);
    // Rates in megabytes, so the rates strip and the numeric view show
    // more than a zero too.
    TRateHistory In = Wave(true), Out = Wave(false);
    for (int I = 0; I < TRateHistory::Capacity; ++I) {
      In.SetSample(I, In.GetSample(I) << 20);
      Out.SetSample(I, Out.GetSample(I) << 20);
    }
    Chart.SetData(In, Out);
    Chart.Render();
    const TBitmap32 Busy = Chart.Frame();
    Chart.SetData(Constant(0), Constant(0));
    Chart.Render();
    Fresh.SetData(Constant(0), Constant(0));
    Fresh.Render();
    EXPECT_FALSE(Busy.SamePixels(Chart.Frame())) << int(C.Type) << ": the busy paint drew nothing of its own";
    EXPECT_TRUE(Chart.Frame().SamePixels(Fresh.Frame()))
        << "type " << int(C.Type) << " fill " << C.FillBackground << " rates " << C.ShowRates;
  }
}

// On screen every second is a paint of the window: each one shows the
// picture the chart drew, the labels of the scale and the rates included,
// at the screen's scale; the second paint as the first.
TEST_F(Histogram, EveryPaintOnScreenShowsTheChartsOwnPicture) {
  for (const TLineType Type : {TLineType::Area, TLineType::Numeric}) {
    SCOPED_TRACE(int(Type));
    THistogram H;
    H.resize(240, 120);
    H.SetTimeOfDay([] { return 13 * 3600 + 37 * 60 + 12; });
    H.BackColor = White;
    H.TextColor = Black;
    H.LineType = Type;
    H.SetShowScale(true);
    H.SetShowRates(false);
    H.SetData(Wave(true), Wave(false));
    const QImage First = H.grab().toImage();
    for (int Round = 0; Round < 2; ++Round) {
      const QImage Again = H.grab().toImage();
      EXPECT_TRUE(Again == First) << "paint " << Round + 2 << " differs from the first";
      ASSERT_EQ(Again.size(), QSize(H.Frame().Width(), H.Frame().Height()));
      int Differ = 0;
      for (int Y = 0; Y < Again.height(); ++Y)
        for (int X = 0; X < Again.width(); ++X)
          Differ += QColor(Again.pixel(X, Y)).rgb() != QColor(Platform::ColorToPixel(H.Frame().PixelColor(X, Y))).rgb();
      EXPECT_EQ(Differ, 0) << "the screen does not show the chart's picture";
    }
  }
}

// The area chart's fill and stroke against Qt's antialiased painter
// drawing the same polygon on the same background.
TEST_F(Histogram, AreaChartAgreesWithQtsPainter) {
  Plain();
  Chart.SetShowBaseLine(false);
  Chart.FixedScale = 1000;
  for (TLineType Type : {TLineType::Area, TLineType::Mirrored}) {
    Chart.LineType = Type;
    Chart.SetData(Wave(true), Wave(false));
    Chart.Render();
    const TBitmap32& Ours = Chart.Frame();
    const TPlotArea& A = Chart.PlotArea();
    const int Step = Chart.GetStep();
    TBitmap32 Oracle(Ours.Width(), Ours.Height());
    Oracle.FillRect(0, 0, Oracle.Width(), Oracle.Height(), White);
    QPainter Painter(&Oracle.Image());
    Painter.setRenderHint(QPainter::Antialiasing);
    const int Mid = (A.Top + A.Bottom) / 2;
    auto Series = [&](const TRateHistory& H, TColor Color, double UnitsPerPixel, int Base, int Room, int Dir) {
      QPainterPath Area, Line;
      const QColor Q(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
      Area.moveTo(A.Right - 1 + 0.5, Base);
      for (int K = 0;; ++K) {
        const int X = std::max(A.Right - 1 - Step * K, A.Left + 1);
        const int Height = std::min(int(double(H.GetSample(K)) / UnitsPerPixel), Room);
        const QPointF P(X + 0.5, Base + Dir * Height);
        Area.lineTo(P);
        if (K == 0) Line.moveTo(P); else Line.lineTo(P);
        if (X == A.Left + 1) {
          Area.lineTo(X + 0.5, Base);
          break;
        }
      }
      Area.closeSubpath();
      Painter.fillPath(Area, QColor(Q.red(), Q.green(), Q.blue(), 50));
      Painter.strokePath(Line, QPen(QColor(Q.red(), Q.green(), Q.blue(), 200), Step, Qt::SolidLine, Qt::RoundCap,
                                    Qt::RoundJoin));
    };
    if (Type == TLineType::Area) {
      Series(Wave(true), Chart.RecvColor, A.UnitsPerPixel, A.Bottom, A.Bottom - A.Top, -1);
      Series(Wave(false), Chart.SendColor, A.UnitsPerPixel, A.Bottom, A.Bottom - A.Top, -1);
    } else {
      Series(Wave(true), Chart.RecvColor, 2 * A.UnitsPerPixel, Mid, Mid - A.Top, -1);
      Series(Wave(false), Chart.SendColor, 2 * A.UnitsPerPixel, Mid + 1, A.Bottom - Mid - 1, 1);
      Painter.fillRect(QRect(A.Left, Mid, A.Right - A.Left + 1, 1), QColor(0, 0, 0, 100));
    }
    Painter.end();
    int Drawn = 0, Close = 0;
    for (int Y = 0; Y < Ours.Height(); ++Y)
      for (int X = 0; X < Ours.Width(); ++X) {
        const uint32_t P = Ours.Pixel(X, Y), Q = Oracle.Pixel(X, Y), Back = 0xFFFFFFFFu;
        if (P == Back && Q == Back) continue;
        ++Drawn;
        int Worst = 0;
        for (int S = 0; S < 32; S += 8) Worst = std::max(Worst, std::abs(int((P >> S) & 0xFF) - int((Q >> S) & 0xFF)));
        if (Worst <= 8) ++Close;
      }
    std::printf("type %d: %d of %d drawn pixels within 8\n", int(Type), Close, Drawn);
    ASSERT_GT(Drawn, Ours.Width() * 10);
    EXPECT_GE(double(Close) / Drawn, 0.99) << int(Type);
  }
}

// An area chart painted second by second keeps its pixels and moves them
// along, drawing afresh only the columns near new or changed points.  Each
// paint is checked against a fresh chart's paint of the same seconds over
// a table of options and of what may happen between two paints.
enum class TBetweenPaints {
  Nothing, Recolour, Clear, Wrap, EmptyPlot, ToMirrored, ToNumeric, ToHistogram, Jumps, Resize,
  Edits  // samples in the middle of the chart changed, which the moved points must not hide
};

struct TKeptCase {
  const char* Name;
  TLineType Type;
  bool LeftToRight, OriginAxis, BaseLine, ShowScale, ShowRates;
  int32_t LineStep, Tick;
  bool Log, Smooth, Fill, Gradient;
  int Scroll;
  uint8_t Order;
  int Width;
  bool Spiky;
  TBetweenPaints Event;
  uint64_t Fixed = 0;
};

struct TKeptResult {
  long Differing = 0, Pixels = 0;
  int Worst = 0, Moved = 0, Compared = 0, FirstX = -1, FirstY = -1, FirstSecond = -1;
};

TKeptResult PaintSecondBySecond(const TKeptCase& C, int Seconds) {
  using E = TBetweenPaints;
  auto Setup = [&C](THistogram& H) {
    H.resize(C.Width, 161);
    H.SetTimeOfDay([] { return 13 * 3600 + 37 * 60 + 12; });
    H.BackColor = White;
    H.TextColor = Black;
    H.LeftToRight = C.LeftToRight;
    H.OriginAxis = C.OriginAxis;
    H.GraphLineStep = C.LineStep;
    H.SmoothGraph = C.Smooth;
    H.MeanSamples = 5;
    H.LogScale = C.Log;
    H.EnableGradient = C.Gradient;
    H.SetFillBackground(C.Fill);
    H.SetShowScale(C.ShowScale);
    H.SetShowRates(C.ShowRates);
    H.SetShowBaseLine(C.BaseLine);
    H.SetTickInterval(C.Tick);
    H.DisplayOrder = C.Order;
    H.FixedScale = C.Fixed;
    H.RecvColor = 0x800000;
    // Only the column types scroll; an area chart keeps the offset it had.
    if (C.Scroll != 0) {
      H.LineType = TLineType::Histogram;
      H.ScrollBack(C.Scroll);
    }
    H.LineType = C.Type;
  };
  uint64_t Seed = 987654321;
  auto Next = [&Seed](uint64_t Top) {
    Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (Seed >> 33) % Top;
  };
  TRateHistory In = Wave(true), Out = Wave(false);
  if (C.Spiky)
    for (int I = 0; I < TRateHistory::Capacity; ++I) {
      In.SetSample(I, Next(2) ? Next(900) : 0);
      Out.SetSample(I, Next(3) ? Next(500) : 0);
    }
  if (C.Event == E::Wrap) In.TotalPushes = Out.TotalPushes = 0xFFFFFFF0u;
  THistogram Kept;
  Setup(Kept);
  Kept.SetData(In, Out);
  Kept.Render();
  TKeptResult R;
  for (int Second = 0; Second < Seconds; ++Second) {
    const int Arriving = C.Event == E::Jumps && Second % 7 == 3 ? 2 + Second % 5 : 1;
    for (int I = 0; I < Arriving; ++I) {
      In.Push(C.Spiky && Next(2) ? 0 : Next(900));
      Out.Push(Next(400));
    }
    if (C.Event == E::Edits && Second % 3 == 1) {
      In.SetSample(40 + Second, Next(900));
      Out.SetSample(90 - Second, Next(400));
    }
    if (C.Event == E::Clear && Second == 10) {
      In.Clear();
      Out.Clear();
    }
    // Something else for two paints, then the case's own chart again.
    if (Second == 12) {
      if (C.Event == E::EmptyPlot) Kept.resize(C.Width, 0);
      if (C.Event == E::Resize) Kept.resize(C.Width + 1, 161);
      if (C.Event == E::ToMirrored) Kept.LineType = TLineType::Mirrored;
      if (C.Event == E::ToNumeric) Kept.LineType = TLineType::Numeric;
      if (C.Event == E::ToHistogram) Kept.LineType = TLineType::Histogram;
      if (C.Event == E::Recolour) Kept.RecvColor = 0x0000C0;
    }
    if (Second == 14) {
      Kept.resize(C.Width, 161);
      Kept.LineType = C.Type;
    }
    Kept.SetData(In, Out);
    Kept.Render();
    const bool Elsewhere = C.Event != E::Nothing && C.Event != E::Jumps && C.Event != E::Clear;
    if (Elsewhere && Second >= 12 && Second < 14) continue;
    THistogram Fresh;
    Setup(Fresh);
    if (C.Event == E::Recolour && Second >= 12) Fresh.RecvColor = 0x0000C0;
    Fresh.SetData(In, Out);
    Fresh.Render();
    const TBitmap32 &A = Kept.Frame(), &B = Fresh.Frame();
    EXPECT_EQ(A.Width(), B.Width()) << C.Name;
    EXPECT_EQ(A.Height(), B.Height()) << C.Name;
    if (A.Width() != B.Width() || A.Height() != B.Height()) continue;
    ++R.Compared;
    for (int Y = 0; Y < A.Height(); ++Y)
      for (int X = 0; X < A.Width(); ++X) {
        const uint32_t P = A.Pixel(X, Y), Q = B.Pixel(X, Y);
        ++R.Pixels;
        if (P == Q) continue;
        if (R.Differing++ == 0) {
          R.FirstX = X;
          R.FirstY = Y;
          R.FirstSecond = Second;
        }
        for (int S = 0; S < 32; S += 8)
          R.Worst = std::max(R.Worst, std::abs(int((P >> S) & 0xFF) - int((Q >> S) & 0xFF)));
      }
    if (Kept.RedrawnColumns() < A.Width() / 2) ++R.Moved;
  }
  return R;
}

TEST_F(Histogram, AreaChartsPaintedSecondBySecondLookLikeAFreshPaint) {
  using E = TBetweenPaints;
  const TLineType Ar = TLineType::Area, Mi = TLineType::Mirrored;
  // Name, type, left to right, origin axis, base line, scale, rates strip, step, tick, log, smooth, fill,
  // gradient, scroll offset, display order, width, spiky traffic, between paints, fixed scale
  const TKeptCase Cases[] = {
      {"plain rtl", Ar, false, false, true, true, false, 1, 0, false, false, true, false, 0, 0, 455, false, E::Nothing},
      {"plain ltr", Ar, true, false, true, true, false, 1, 0, false, false, true, false, 0, 0, 455, false, E::Nothing},
      {"origin rtl", Ar, false, true, true, true, false, 3, 0, false, false, true, false, 0, 0, 455, false, E::Nothing},
      {"origin ltr", Ar, true, true, true, true, false, 3, 0, false, false, true, false, 0, 0, 455, false, E::Nothing},
      {"no base line rtl", Ar, false, false, false, true, false, 4, 0, false, false, true, false, 0, 0, 455, false,
       E::Nothing},
      {"no base line ltr", Ar, true, true, false, false, false, 4, 0, false, false, true, false, 0, 0, 455, false,
       E::Nothing},
      {"step 6 spiky", Ar, false, false, true, true, false, 6, 0, false, false, true, false, 0, 0, 455, true, E::Nothing},
      {"step 8 ltr spiky", Ar, true, false, false, true, false, 8, 0, false, false, true, false, 0, 0, 455, true,
       E::Nothing},
      {"step 10 mirrored", Mi, false, false, true, true, false, 10, 0, false, false, true, false, 0, 1, 455, true,
       E::Nothing},
      {"step 1 spiky", Ar, false, false, true, true, false, 1, 0, false, false, true, false, 0, 0, 455, true, E::Nothing},
      {"mirrored ltr order", Mi, true, true, false, true, true, 2, 60, false, true, true, true, 0, 1, 455, true,
       E::Nothing},
      {"log ticks rates", Ar, false, false, true, true, true, 2, 60, true, false, true, true, 0, 0, 455, false,
       E::Nothing},
      {"transparent", Ar, true, false, true, true, false, 2, 0, false, false, false, false, 0, 0, 455, true, E::Nothing},
      {"scrolled", Ar, false, false, true, true, false, 2, 0, false, false, true, false, 3500, 0, 455, false,
       E::Nothing},
      {"scrolled ltr", Mi, true, false, true, true, false, 4, 0, false, false, true, false, 3550, 0, 455, true,
       E::Nothing},
      {"jumps", Ar, false, false, true, true, false, 2, 0, false, true, true, false, 0, 0, 455, true, E::Jumps},
      {"clear", Ar, false, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false, E::Clear},
      {"wrap", Ar, true, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false, E::Wrap},
      {"empty plot", Ar, false, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false,
       E::EmptyPlot},
      {"resize", Ar, false, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false, E::Resize},
      {"to mirrored", Ar, false, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false,
       E::ToMirrored},
      {"to numeric", Ar, false, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false,
       E::ToNumeric},
      {"to histogram", Mi, true, false, true, true, false, 2, 0, false, false, true, false, 0, 0, 455, false,
       E::ToHistogram},
      {"recolour", Ar, false, false, true, true, false, 1, 0, false, false, true, false, 0, 0, 455, false, E::Recolour,
       1000},
      {"recolour smooth ltr", Ar, true, false, true, false, false, 2, 0, false, true, true, true, 0, 0, 455, false,
       E::Recolour, 1000},
      {"recolour mirrored", Mi, false, false, true, true, false, 3, 0, false, false, false, false, 0, 0, 455, false,
       E::Recolour, 1000},
      {"recolour mirrored ltr", Mi, true, false, true, false, false, 1, 0, false, true, true, false, 0, 0, 455, false,
       E::Recolour, 1000},
      {"recolour gradient", Ar, false, false, true, true, false, 2, 0, false, false, true, true, 0, 0, 455, false,
       E::Recolour, 0},
      {"wide", Ar, false, false, true, true, false, 1, 0, false, false, true, false, 0, 0, 1900, true, E::Nothing},
      {"edits", Ar, false, false, true, true, false, 1, 0, false, false, true, false, 0, 0, 455, true, E::Edits, 1000},
      {"edits mirrored ltr", Mi, true, false, true, true, false, 4, 0, false, true, true, false, 0, 0, 455, false,
       E::Edits, 1000},
  };
  for (const TKeptCase& C : Cases) {
    const TKeptResult R = PaintSecondBySecond(C, 60);
    const std::string Where = std::string(C.Name) + ": " + std::to_string(R.Differing) + " pixels differ, worst " +
                              std::to_string(R.Worst) + ", first at " + std::to_string(R.FirstX) + "," +
                              std::to_string(R.FirstY) + " in second " + std::to_string(R.FirstSecond);
    // The kept columns were drawn where the plot stood a few seconds
    // before, and the stroke's sums of cover round a hair differently at
    // another place or over part of its outline: a rare pixel may be one
    // level off (a few in a million, seen at scale 2), nothing more.
    EXPECT_LE(R.Worst, 1) << Where;
    EXPECT_LE(R.Differing * 100000, R.Pixels) << Where;
    // Nearly every paint moved the kept chart; the few others follow
    // the events that must draw it whole.
    EXPECT_GE(R.Moved, R.Compared - 5) << Where;
    EXPECT_GT(R.Compared, 50) << C.Name;
  }
}

// A widget that finds its chart holding the samples a new feed brings
// draws nothing that second: the check must see every sample a paint
// reads (a change there is a new picture) and no more (a change past
// them leaves the picture as it was, so the check may say "same").
TEST_F(Histogram, HoldsSameAsSeesEverySampleAPaintReadsAndNoMore) {
  struct TCase {
    const char* Name;
    TLineType Type;
    bool Smooth;
    uint8_t Unit;
  };
  const TCase Cases[] = {
      {"area", TLineType::Area, false, 0},          {"area, smoothed, bits", TLineType::Area, true, 1},
      {"mirrored, smoothed", TLineType::Mirrored, true, 0}, {"histogram", TLineType::Histogram, false, 0},
      {"polyline, smoothed", TLineType::Polyline, true, 1}, {"columns", TLineType::Columns, false, 0},
  };
  const TRateHistory In = Wave(true), Out = Wave(false);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    THistogram H;
    H.resize(120, 30);
    H.SetShowScale(false);
    H.SetShowRates(false);
    H.SetFillBackground(false);
    H.LineType = C.Type;
    H.SmoothGraph = C.Smooth;
    H.MeanSamples = 7;
    H.DisplayUnit = C.Unit;
    H.ApplyDisplayUnit();
    H.SetData(In, Out);
    H.Render();
    TBitmap32 Before;
    Before.Assign(H.Frame());
    EXPECT_TRUE(H.HoldsSameAs(In, Out));
    const int Read = H.SamplesRead();
    ASSERT_GT(Read, 10);
    ASSERT_LT(Read, 400) << "the check reads far more than the plot shows";
    // A changed sample inside the reach, in either series: a new feed.
    for (int I : {0, Read / 2, Read - 1})
      for (bool Receive : {true, false}) {
        TRateHistory A = In, B = Out;
        (Receive ? A : B).SetSample(I, (Receive ? A : B).GetSample(I) + 500);
        EXPECT_FALSE(H.HoldsSameAs(A, B)) << "sample " << I << (Receive ? " in" : " out");
      }
    // One second later the same wave has moved by one sample.
    TRateHistory Later = In;
    Later.Push(In.GetSample(0) + 300);
    EXPECT_FALSE(H.HoldsSameAs(Later, Out));
    // Past the reach: the check says "same", and a paint of it is indeed
    // the picture before.
    TRateHistory Far = In, FarOut = Out;
    for (int I = Read; I < TRateHistory::Capacity; ++I) {
      Far.SetSample(I, 900 + uint64_t(I % 7) * 40);
      FarOut.SetSample(I, 20);
    }
    Far.TotalPushes = In.TotalPushes;
    EXPECT_TRUE(H.HoldsSameAs(Far, FarOut));
    H.SetData(Far, FarOut);
    H.Render();
    EXPECT_TRUE(H.Frame().SamePixels(Before)) << "a paint reads samples past " << Read;
  }
}

// Column groups stand on the pushes: the same samples pushed one second
// further group otherwise.
TEST_F(Histogram, HoldsSameAsTellsColumnGroupsMovedByThePushes) {
  THistogram H;
  H.resize(120, 30);
  H.LineType = TLineType::Columns;
  H.MeanSamples = 4;
  const TRateHistory In = Wave(true), Out = Wave(false);
  H.SetData(In, Out);
  TRateHistory Pushed = In;
  ++Pushed.TotalPushes;
  EXPECT_TRUE(H.HoldsSameAs(In, Out));
  EXPECT_FALSE(H.HoldsSameAs(Pushed, Out));
  Pushed.TotalPushes += 3;
  EXPECT_TRUE(H.HoldsSameAs(Pushed, Out)) << "a whole group on, the groups stand where they stood";
}

TEST_F(Histogram, RatesStripAndNumericViewShowBothAverages) {
  Chart.SetData(Constant(512), Constant(2048));
  Chart.MeanSamples = 5;
  Chart.Render();
  const int Strip = Chart.TextHeight() + 5;
  const TBitmap32& F = Chart.Frame();
  auto Has = [&](int X1, int Y1, int X2, int Y2, TColor Color) {
    for (int Y = Y1; Y < Y2; ++Y)
      for (int X = X1; X < X2; ++X)
        if (F.PixelColor(X, Y) == Color) return true;
    return false;
  };
  const int W = F.Width(), H = F.Height();
  // Receive at the left with DisplayOrder 0, send at the right.
  EXPECT_TRUE(Has(0, H - Strip, W / 2, H, Chart.RecvColor));
  EXPECT_FALSE(Has(W / 2, H - Strip, W, H, Chart.RecvColor));
  EXPECT_TRUE(Has(W / 2, H - Strip, W, H, Chart.SendColor));
  Chart.LineType = TLineType::Numeric;
  Chart.DisplayOrder = 1;
  Chart.Render();
  // The whole control, send in the top half now.
  EXPECT_TRUE(Has(0, 0, W, H / 2, Chart.SendColor));
  EXPECT_FALSE(Has(0, 0, W, H / 2, Chart.RecvColor));
  EXPECT_TRUE(Has(0, H / 2, W, H, Chart.RecvColor));
  EXPECT_EQ(Chart.GetStep(), 0);
  // The bars still get a maximum from the numeric view: the hour's peak.
  EXPECT_EQ(Chart.GetScaleMax(), 2048u);
}

TEST_F(Histogram, DeviceFrameIsTheLogicalSizeTimesTheRatioAndTheWidgetShowsIt) {
  Plain();
  Chart.FixedScale = 1000;
  Chart.SetData(Constant(500), Constant(250));
  Chart.Render();
  EXPECT_EQ(Chart.Frame().Width(), int(std::lround(455 * Scale())));
  EXPECT_EQ(Chart.Frame().Height(), int(std::lround(161 * Scale())));
  EXPECT_EQ(Chart.GetStep(), Scale() >= 2 ? 2 : 1);
  // What the widget paints is the frame.
  const QImage Shown = Chart.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_EQ(Shown.width(), Chart.Frame().Width());
  int Differ = 0;
  for (int Y = 0; Y < Shown.height(); ++Y)
    for (int X = 0; X < Shown.width(); ++X)
      if (Shown.pixel(X, Y) != Chart.Frame().Pixel(X, Y)) ++Differ;
  EXPECT_EQ(Differ, 0);
}

TEST_F(Histogram, BackgroundPictureLoadsOnlyFromARegularFileOfSaneSize) {
  Testing::TTempDataFolder Folder;
  const std::filesystem::path Dir(Folder.Path());
  QImage Picture(8, 8, QImage::Format_ARGB32);
  Picture.fill(QColor(255, 0, 0));
  const std::string Png = (Dir / "back.png").string();
  ASSERT_TRUE(Picture.save(QString::fromStdString(Png), "PNG"));
  std::filesystem::create_symlink(Png, Dir / "link.png");
  std::filesystem::create_directory(Dir / "folder.png");
  ASSERT_EQ(mkfifo((Dir / "fifo.png").c_str(), 0600), 0);
  {
    std::ofstream Big(Dir / "big.png", std::ios::binary);
    std::string Block(1 << 20, '\0');
    for (int I = 0; I < 33; ++I) Big << Block;
  }
  std::ofstream(Dir / "junk.png") << "not a picture";
  struct TCase {
    std::string Name;
    bool Loads;
  } const Cases[] = {{"back.png", true},    {"link.png", false}, {"folder.png", false}, {"fifo.png", false},
                     {"big.png", false},    {"junk.png", false}, {"missing.png", false}};
  for (const TCase& C : Cases) {
    Chart.BackImageFileName = (Dir / C.Name).string();
    Chart.LoadBackImage();
    EXPECT_EQ(!Chart.BackImage().Empty(), C.Loads) << C.Name;
  }
  // A loaded picture tints the background at a quarter opacity.
  Plain();
  Chart.BackImageFileName = Png;
  Chart.LoadBackImage();
  Chart.EnableBackImage = true;
  Chart.Render();
  const TColor P = Chart.Frame().PixelColor(Chart.Frame().Width() / 2, 2);
  EXPECT_EQ(P & 0xFF, 0xFFu);
  EXPECT_NEAR(int((P >> 8) & 0xFF), 255 - 64, 2);
}

}  // namespace
}  // namespace Meterix
