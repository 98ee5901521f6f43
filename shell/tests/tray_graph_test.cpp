// The tray's pictures checked pixel by pixel on the icon sizes of real
// panels (16 x 16 and 22 x 22): histogram columns and colours, level bars,
// the scale, the logo grey and badged, and the rule that the tray gets a
// picture only when its pixels changed.
#include "shell/tray_graph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/tests/tray_test_support.h"

namespace Meterix::Testing {
namespace {

constexpr uint64_t KB = 1024;

class TrayGraph : public ::testing::Test {
 protected:
  TGraphOptions Options;
  TTrayGraph Graph;
};

TEST_F(TrayGraph, HistogramColumnsOn16x16) {
  // 13 KB/s fill the 13 rows a 16-pixel icon has for bars, so k KB/s is a
  // bar of k pixels.
  TGraphOptions::FixedKilobytes(13);
  const TRateHistory In = History({5 * KB, 1 * KB, 4 * KB, 4 * KB + 100, 0, 20 * KB, 0, 0, 0, 0, 0, 0, 0, 1 * KB, 13 * KB});
  const TRateHistory Out = History({2 * KB, 3 * KB, 4 * KB, 4 * KB - 100, 0, 0, 20 * KB, 0, 0, 0, 0, 0, 0, 0, 13 * KB});
  Graph.SetSize(16, 16);
  Graph.Draw(In, Out);
  // Column 14 is the newest second: received 5 with sent 2 drawn over it;
  // column 13 sent 3 with received 1 over it; 12 equal samples in the
  // text colour; 11 equal heights but more received; 9 and 8 clipped at
  // the top; 1 the oldest second shown; the 15th second has no column.
  EXPECT_EQ(GraphPicture(Graph.Bitmap()),
            "################\n"
            "#..............#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR.....#\n"
            "#.......SR....R#\n"
            "#.......SR.R#.R#\n"
            "#.......SR.R#SR#\n"
            "#.......SR.R#SS#\n"
            "#R......SR.R#RS#\n"
            "################\n");
  EXPECT_EQ(Graph.InData, In);
  EXPECT_EQ(Graph.OutData, Out);
}

// Height of the bar in one column of a histogram (rows of any colour but
// the background, between the frame lines).
int BarHeight(const Platform::TBitmap32& B, int X) {
  int Height = 0;
  for (int Y = 1; Y < B.Height() - 1; ++Y)
    if (B.PixelColor(X, Y) != TGraphOptions::Back) ++Height;
  return Height;
}

TEST_F(TrayGraph, HistogramOn22x22ScalesToTheRecentPeakAndRoundsHalvesToEven) {
  // Automatic scale: the peak of the newest five seconds, 1900 B/s, fills
  // the 19 rows.  950 B/s is 9.5 rows and rounds to 10, 50 B/s is half a
  // row and rounds to 0; an older 3800 B/s is clipped to the full height.
  const TRateHistory In = History({1900, 950, 50, 0, 0, 150, 3800});
  const TRateHistory Out = History({0, 0, 0, 0, 0, 0, 0});
  Graph.SetSize(22, 22);
  Graph.Draw(In, Out);
  const Platform::TBitmap32& B = Graph.Bitmap();
  EXPECT_EQ(BarHeight(B, 20), 19);
  EXPECT_EQ(BarHeight(B, 19), 10);
  EXPECT_EQ(BarHeight(B, 18), 0);
  EXPECT_EQ(BarHeight(B, 17), 0);
  EXPECT_EQ(BarHeight(B, 15), 2);  // 150 * 19 / 1900 = 1.5 -> 2
  EXPECT_EQ(BarHeight(B, 14), 19);
  EXPECT_EQ(B.PixelColor(20, 2), TGraphOptions::Recv);
  EXPECT_EQ(B.PixelColor(20, 1), TGraphOptions::Back);  // the top row never holds a bar
  EXPECT_EQ(B.PixelColor(19, 10), TGraphOptions::Back);  // ten rows: 11 to 20
  EXPECT_EQ(B.PixelColor(19, 11), TGraphOptions::Recv);
  EXPECT_EQ(B.PixelColor(0, 0), TGraphOptions::Text);
  EXPECT_EQ(B.PixelColor(21, 21), TGraphOptions::Text);
  for (int X = 1; X <= 13; ++X) EXPECT_EQ(BarHeight(B, X), 0) << "column " << X;
}

TEST_F(TrayGraph, NoTrafficDrawsAnEmptyFrameOnTheSmallestScale) {
  EXPECT_EQ(TTrayGraph::GetScale(0), 1024u);
  const TRateHistory Zero = History(std::vector<uint64_t>(30, 0));
  Graph.SetSize(22, 22);
  Graph.Draw(Zero, Zero);
  for (int X = 1; X <= 20; ++X) EXPECT_EQ(BarHeight(Graph.Bitmap(), X), 0);
  // 1000 B/s against the minimum scale of 1 KB/s is 18.55 of 19 rows.
  Graph.Draw(History({1000}), History({0}));
  EXPECT_EQ(BarHeight(Graph.Bitmap(), 20), 19);
  Graph.Draw(History({900}), History({0}));
  EXPECT_EQ(BarHeight(Graph.Bitmap(), 20), 17);  // 16.70 rounds up
}

TEST_F(TrayGraph, ScaleByUnitFormatAndFixedValue) {
  struct TCase {
    bool Fixed;
    int Unit, Value, DisplayUnit, Format;
    uint64_t Peak, Expected;
  } const Cases[] = {
      {false, 0, 0, 0, 0, 500, 1024},         // automatic: at least 1 KB/s
      {false, 0, 0, 0, 0, 5000, 5000},        // or the peak
      {false, 0, 0, 0, 2, 5000, 1048576},     // bytes, MB: fills at 1 MiB/s
      {false, 0, 0, 0, 2, 2000000, 2000000},  // or at the peak when larger
      {false, 0, 0, 0, 3, 0, 1073741824},
      {false, 0, 0, 1, 1, 10, 125},           // bits, kbit: 1000 / 8 bytes
      {false, 0, 0, 1, 3, 10, 125000000},
      {true, 0, 3, 1, 2, 1, 3072},            // 3 KB
      {true, 1, 2, 0, 0, 1, 2097152},         // 2 MB
      {true, 2, 8, 0, 0, 1, 1000},            // 8 kbit
      {true, 3, 10, 0, 0, 99999999, 1250000},  // 10 Mbit, whatever the peak
      {true, 3, 0, 0, 0, 5000, 5000},          // a fixed 0 is no fixed scale
      {true, 3, -4, 0, 0, 5000, 5000},         // nor is a negative one
  };
  for (const TCase& C : Cases) {
    Settings().FixedScale = C.Fixed;
    Settings().FixedScaleUnit = uint8_t(C.Unit);
    Settings().FixedScaleValue = C.Value;
    Settings().DisplayUnit = uint8_t(C.DisplayUnit);
    Settings().DisplayFormat = uint8_t(C.Format);
    EXPECT_EQ(TTrayGraph::GetScale(C.Peak), C.Expected)
        << "fixed " << C.Fixed << " unit " << C.Unit << " value " << C.Value << " bits " << C.DisplayUnit
        << " format " << C.Format << " peak " << C.Peak;
  }
}

// From a full hour the graph takes only the seconds it uses: one per
// column and the span of the mean rate, whichever is more; what an earlier
// draw took beyond that is zero again, and the counts are the history's.
TEST_F(TrayGraph, TakesTheNewestSecondsItDrawsAndTheMeansSpanOfAFullHour) {
  auto In = std::make_unique<TRateHistory>(), Out = std::make_unique<TRateHistory>();
  for (uint64_t I = 1; I <= 4000; ++I) {
    In->Push(I);
    Out->Push(2 * I);
  }
  Graph.SetSize(16, 16);
  const struct {
    int32_t Mean;
    int32_t Kept;
  } Cases[] = {{40, 40}, {5, 16}, {0, 16}, {100000, TRateHistory::Capacity}, {3, 16}};
  for (const auto& C : Cases) {
    SCOPED_TRACE("mean " + std::to_string(C.Mean));
    Settings().Hidden().MeanSamples = C.Mean;
    Graph.Draw(*In, *Out);
    EXPECT_EQ(Graph.InData.Count, TRateHistory::Capacity);
    EXPECT_EQ(Graph.InData.TotalPushes, 4000u);
    int Wrong = 0;
    for (int32_t I = 0; I < TRateHistory::Capacity; ++I) {
      const uint64_t WantIn = I < C.Kept ? In->GetSample(I) : 0, WantOut = I < C.Kept ? Out->GetSample(I) : 0;
      if ((Graph.InData.GetSample(I) != WantIn || Graph.OutData.GetSample(I) != WantOut) && ++Wrong <= 3)
        ADD_FAILURE() << "sample " << I << ": " << Graph.InData.GetSample(I) << "/" << Graph.OutData.GetSample(I);
    }
    EXPECT_EQ(Graph.InData.Peak(C.Mean), In->Peak(C.Mean));
    EXPECT_EQ(Graph.OutData.Average(C.Mean), Out->Average(C.Mean));
  }
  Settings().Hidden().MeanSamples = 5;
}

TEST_F(TrayGraph, ReceivedAndSentAreScaledEachToItsOwnPeak) {
  Graph.Draw(History({4096, 0}), History({1024, 0}));
  int Recv = 0, Sent = 0;
  Graph.ScaleHeights(10, 2048, 1024, Recv, Sent);
  EXPECT_EQ(Recv, 5);
  EXPECT_EQ(Sent, 10);
}

TEST_F(TrayGraph, LevelBarsTwoPixelsThickSentOnTheRight) {
  Settings().GraphIconKind = 4;
  TGraphOptions::FixedKilobytes(4);  // four levels of 1 KB/s
  // Averages of the newest five seconds: 2 KB/s received, 5 KB/s sent
  // (clipped to the four levels there are).
  const TRateHistory In = History({1 * KB, 3 * KB, 2 * KB, 2 * KB, 2 * KB, 100 * KB});
  const TRateHistory Out = History({5 * KB, 5 * KB, 5 * KB, 5 * KB, 5 * KB});
  Graph.SetSize(16, 16);
  Graph.Draw(In, Out);
  EXPECT_EQ(GraphPicture(Graph.Bitmap()),
            "################\n"
            "#..............#\n"
            "#..............#\n"
            "#.......SSSSSS.#\n"
            "#.......SSSSSS.#\n"
            "#..............#\n"
            "#.......SSSSSS.#\n"
            "#.......SSSSSS.#\n"
            "#..............#\n"
            "#.RRRRR.SSSSSS.#\n"
            "#.RRRRR.SSSSSS.#\n"
            "#..............#\n"
            "#.RRRRR.SSSSSS.#\n"
            "#.RRRRR.SSSSSS.#\n"
            "#..............#\n"
            "################\n");
}

TEST_F(TrayGraph, LevelBarsOnePixelThickInTheOtherOrder) {
  Settings().GraphIconKind = 5;
  Settings().DisplayOrder = 1;
  TGraphOptions::FixedKilobytes(6);  // six levels of 1 KB/s
  const TRateHistory In = History({3 * KB, 3 * KB, 3 * KB});
  const TRateHistory Out = History({6 * KB, 6 * KB, 6 * KB});
  Graph.SetSize(16, 16);
  Graph.Draw(In, Out);
  EXPECT_EQ(GraphPicture(Graph.Bitmap()),
            "################\n"
            "#..............#\n"
            "#..............#\n"
            "#.SSSSS........#\n"
            "#..............#\n"
            "#.SSSSS........#\n"
            "#..............#\n"
            "#.SSSSS........#\n"
            "#..............#\n"
            "#.SSSSS.RRRRRR.#\n"
            "#..............#\n"
            "#.SSSSS.RRRRRR.#\n"
            "#..............#\n"
            "#.SSSSS.RRRRRR.#\n"
            "#..............#\n"
            "################\n");
}

TEST_F(TrayGraph, LevelBarsOn22x22) {
  Settings().GraphIconKind = 4;
  // 22 pixels: 18 rows of plot, six levels of three rows; bars 8 wide.
  TGraphOptions::FixedKilobytes(6);
  Graph.SetSize(22, 22);
  Graph.Draw(History({6 * KB}), History({1 * KB}));
  const Platform::TBitmap32& B = Graph.Bitmap();
  for (int J = 0; J < 6; ++J) {
    EXPECT_EQ(B.PixelColor(2, 19 - 3 * J), TGraphOptions::Recv) << J;
    EXPECT_EQ(B.PixelColor(9, 18 - 3 * J), TGraphOptions::Recv) << J;
    EXPECT_EQ(B.PixelColor(10, 18 - 3 * J), TGraphOptions::Back) << J;
    EXPECT_EQ(B.PixelColor(2, 17 - 3 * J), TGraphOptions::Back) << J;
  }
  EXPECT_EQ(B.PixelColor(11, 19), TGraphOptions::Send);
  EXPECT_EQ(B.PixelColor(19, 18), TGraphOptions::Send);
  EXPECT_EQ(B.PixelColor(19, 16), TGraphOptions::Back);  // one level only
  EXPECT_EQ(B.PixelColor(20, 19), TGraphOptions::Back);
}

TEST_F(TrayGraph, LogoKindsLeaveTheGraphAsItWas) {
  Graph.SetSize(16, 16);
  Graph.Draw(History({KB}), History({0}));
  const std::string Before = GraphPicture(Graph.Bitmap());
  Settings().GraphIconKind = 0;
  Graph.Draw(History({0}), History({5 * KB}));
  EXPECT_EQ(GraphPicture(Graph.Bitmap()), Before);
}

// --- the logo --------------------------------------------------------------

bool IsGrey(Platform::TPixel32 P) {
  return ((P >> 16) & 0xFF) == ((P >> 8) & 0xFF) && ((P >> 8) & 0xFF) == (P & 0xFF);
}

int CountPixels(const Platform::TBitmap32& B, int X1, int Y1, int X2, int Y2, bool (*Test)(Platform::TPixel32)) {
  int N = 0;
  for (int Y = Y1; Y < Y2; ++Y)
    for (int X = X1; X < X2; ++X)
      if (Test(B.Pixel(X, Y))) ++N;
  return N;
}

bool Coloured(Platform::TPixel32 P) { return (P >> 24) != 0 && !IsGrey(P); }
bool Opaque(Platform::TPixel32 P) { return (P >> 24) == 0xFF; }
// The badge's red: strong red, weak green and blue.
bool BadgeRed(Platform::TPixel32 P) {
  return (P >> 24) == 0xFF && ((P >> 16) & 0xFF) > 180 && ((P >> 8) & 0xFF) < 90 && (P & 0xFF) < 90;
}

class TrayLogo : public ::testing::TestWithParam<int> {
 protected:
  TGraphOptions Options;
  int Size() const { return GetParam(); }
};

TEST_P(TrayLogo, ColourWhileCountingGreyWhilePausedOrNotCollecting) {
  const int S = Size();
  Platform::TBitmap32 B;
  DrawLogo(B, S, S, 0, {});
  EXPECT_EQ(B.Width(), S);
  EXPECT_GT(CountPixels(B, 0, 0, S, S, Coloured), S * S / 3);
  EXPECT_GT(CountPixels(B, 0, 0, S, S, Opaque), S * S / 2);  // stretched over the whole icon
  EXPECT_EQ(CountPixels(B, 0, 0, S, S, BadgeRed), 0);

  for (const TTrayIconState State : {TTrayIconState{true, false, true}, TTrayIconState{false, false, false}}) {
    Platform::TBitmap32 Grey;
    DrawLogo(Grey, S, S, 0, State);
    EXPECT_EQ(CountPixels(Grey, 0, 0, S, S, Coloured), 0);
    EXPECT_EQ(CountPixels(Grey, 0, 0, S, S, Opaque), CountPixels(B, 0, 0, S, S, Opaque));
  }
}

TEST_P(TrayLogo, DeviceErrorGreysTheColourLogoAndBadgesEveryLogo) {
  const int S = Size();
  for (int Kind = 0; Kind <= 2; ++Kind) {
    Platform::TBitmap32 Plain, Badged;
    DrawLogo(Plain, S, S, Kind, {});
    DrawLogo(Badged, S, S, Kind, {false, true, true});
    // The badge's red fills much of the bottom-right quarter and nothing
    // outside it; the rest of the logo is grey.
    EXPECT_GT(CountPixels(Badged, S / 2, S / 2, S, S, BadgeRed), (S / 2) * (S / 2) / 5) << Kind;
    EXPECT_EQ(CountPixels(Badged, 0, 0, S, S / 2, BadgeRed), 0) << Kind;
    EXPECT_EQ(CountPixels(Badged, 0, 0, S / 2, S, BadgeRed), 0) << Kind;
    EXPECT_EQ(CountPixels(Badged, 0, 0, S, S / 2, Coloured), 0) << Kind;
    EXPECT_FALSE(Plain.SamePixels(Badged)) << Kind;
  }
}

TEST_P(TrayLogo, MonochromeLogosStayAsDrawnWhenPaused) {
  const int S = Size();
  for (int Kind = 1; Kind <= 2; ++Kind) {
    Platform::TBitmap32 Counting, Paused;
    DrawLogo(Counting, S, S, Kind, {});
    DrawLogo(Paused, S, S, Kind, {true, false, false});
    EXPECT_TRUE(Counting.SamePixels(Paused)) << Kind;
    EXPECT_GT(CountPixels(Counting, 0, 0, S, S, Opaque), S) << Kind;
  }
}

INSTANTIATE_TEST_SUITE_P(IconSizes, TrayLogo, ::testing::Values(16, 22));

// --- hand-over to the tray -------------------------------------------------

class TrayHandOver : public ::testing::Test {
 protected:
  TGraphOptions Options;
  TRecordingTrayIcon Tray;
  TTrayGraph Graph;
};

TEST_F(TrayHandOver, TheGraphReachesTheTrayOnlyWhenItsPixelsChange) {
  TRateHistory In = History({2 * KB, KB, 0, 0});
  const TRateHistory Out = History({KB, 0, 0, 0});
  UpdateTrayGraph(Tray, Graph, In, Out);
  EXPECT_EQ(Tray.Changes, 1);
  EXPECT_EQ(Tray.Icon().Width(), 16);
  EXPECT_TRUE(Tray.Icon().SamePixels(Graph.Bitmap()));
  UpdateTrayGraph(Tray, Graph, In, Out);
  EXPECT_EQ(Tray.Changes, 1);
  In.SetSample(0, 2 * KB + 10);  // too little to move a pixel
  UpdateTrayGraph(Tray, Graph, In, Out);
  EXPECT_EQ(Tray.Changes, 1);
  In.SetSample(1, 0);  // the second column empties
  UpdateTrayGraph(Tray, Graph, In, Out);
  EXPECT_EQ(Tray.Changes, 2);
  EXPECT_EQ(Tray.IconUpdates(), 2u);
  Settings().GraphIconKind = 0;  // a logo kind: the graph does nothing
  UpdateTrayGraph(Tray, Graph, History({0}), History({0}));
  EXPECT_EQ(Tray.Changes, 2);
}

TEST_F(TrayHandOver, TheLogoReachesTheTrayOnlyWhenTheStateShowsDifferently) {
  Settings().GraphIconKind = 3;
  RefreshTrayIcon(Tray, {});
  EXPECT_EQ(Tray.Changes, 0);  // graph kinds are drawn by the tick
  Settings().GraphIconKind = 0;
  RefreshTrayIcon(Tray, {});
  EXPECT_EQ(Tray.Changes, 1);
  RefreshTrayIcon(Tray, {});
  EXPECT_EQ(Tray.Changes, 1);
  RefreshTrayIcon(Tray, {true, false, true});  // paused: grey
  EXPECT_EQ(Tray.Changes, 2);
  RefreshTrayIcon(Tray, {false, false, false});  // not collecting: the same grey
  EXPECT_EQ(Tray.Changes, 2);
  RefreshTrayIcon(Tray, {false, true, true});  // badge
  EXPECT_EQ(Tray.Changes, 3);
  Settings().GraphIconKind = 1;
  RefreshTrayIcon(Tray, {false, false, true});
  RefreshTrayIcon(Tray, {true, false, true});  // the monochrome logo is not greyed
  EXPECT_EQ(Tray.Changes, 4);
}

TEST_F(TrayHandOver, PicturesHaveTheSystemsSmallIconSize) {
  struct T22 : TDisplayMetrics {
    int ScreenDpi() const override { return 96; }
    TPoint SmallIconSize() const override { return {22, 22}; }
  } Metrics;
  SetDisplayMetrics(&Metrics);
  TRecordingTrayIcon Big;
  SetDisplayMetrics(nullptr);
  EXPECT_EQ(Big.GetIconSize(), (TPoint{22, 22}));
  UpdateTrayGraph(Big, Graph, History({KB}), History({0}));
  EXPECT_EQ(Big.Icon().Width(), 22);
  EXPECT_EQ(Big.Icon().Height(), 22);
}

}  // namespace
}  // namespace Meterix::Testing
