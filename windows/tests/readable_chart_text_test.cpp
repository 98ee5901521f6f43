// The texts the usage charts and the connection monitor's status strip draw
// on the graph's background read on it (4.5:1) with every built-in colour
// scheme, the grey one whose white text falls short among them: the text
// takes the readable shade of its colour, as the report's other texts do.
#include <gtest/gtest.h>

#include <QFont>
#include <algorithm>
#include <filesystem>
#include <string>

#include "core/settings/color_scheme.h"
#include "core/settings/settings.h"
#include "platform/os/readable_color.h"
#include "traffic/uptime.h"
#include "windows/uptime_status_strip.h"
#include "windows/usage_rank_chart.h"
#include "windows/usage_time_chart.h"

namespace Meterix {
namespace {

using Platform::ColorToRGB;
using Platform::TColor;

// The best contrast any pixel of Box has with Ground: what the text's
// fully covered pixels give.
double BestContrast(const Platform::TBitmap32& Picture, const QRect& Box, TColor Ground) {
  double Best = 1;
  const QRect In = Box.intersected(QRect(0, 0, Picture.Width(), Picture.Height()));
  for (int Y = In.top(); Y <= In.bottom(); ++Y)
    for (int X = In.left(); X <= In.right(); ++X)
      Best = std::max(Best, Platform::ContrastRatio(ColorToRGB(Picture.PixelColor(X, Y)), ColorToRGB(Ground)));
  return Best;
}

class ReadableChartText : public ::testing::Test {
 protected:
  void TearDown() override {
    Settings().BackColor = Saved.Back;
    Settings().TextColor = Saved.Text;
    Settings().RecvColor = Saved.Recv;
    Settings().SendColor = Saved.Send;
  }
  TColorScheme Saved = TColorScheme::Create(Settings().RecvColor, Settings().SendColor, Settings().BackColor,
                                            Settings().TextColor);
};

TEST_F(ReadableChartText, ChartTextsReadOnTheGraphBackgroundInEveryScheme) {
  for (const std::string& Name : ColorSchemes().Names()) {
    SCOPED_TRACE(Name);
    const TColorScheme& S = *ColorSchemes().Find(Name);
    Settings().BackColor = S.Back;
    Settings().TextColor = S.Text;
    Settings().RecvColor = S.Recv;
    Settings().SendColor = S.Send;
    TUsageTimeChart Time;
    TUsageRankChart Rank;
    for (TUsageChartBase* C : {static_cast<TUsageChartBase*>(&Time), static_cast<TUsageChartBase*>(&Rank)}) {
      C->ApplySettings(Settings());
      EXPECT_GE(Platform::ContrastRatio(ColorToRGB(C->TextColor), ColorToRGB(S.Back)), 4.5);
      C->resize(480, 240);
      for (int I = 0; I < 6; ++I) C->AddPoint(1000000 * uint64_t(I + 1), 400000, "Day " + std::to_string(I + 1));
      C->Render();
      ASSERT_FALSE(C->DrawnTexts().empty());
      // Kept for a person: the grey scheme, whose white text fell short.
      if (Name == "Citrus") {
        std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
        const std::string Kind = C == &Time ? "time" : "rank";
        EXPECT_TRUE(C->Frame().Image().save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) +
                                                                   "/readable_chart_text_" + Kind + "_scale" +
                                                                   std::to_string(int(C->Scale())) + ".png")));
      }
      for (const auto& T : C->DrawnTexts()) EXPECT_GE(BestContrast(C->Frame(), T.Box, S.Back), 4.5) << T.Text;
    }
  }
}

TEST_F(ReadableChartText, TheStatusStripsLinesReadOnTheGraphBackgroundInEveryScheme) {
  QFont Font;
  Font.setPixelSize(13);
  for (const std::string& Name : ColorSchemes().Names()) {
    SCOPED_TRACE(Name);
    const TColorScheme& S = *ColorSchemes().Find(Name);
    const TUptimeStatus Status{true, TUptimeMonitor::StateUp, 23, 45000.0, 45000.5, S.Back, S.Text};
    for (const double Scale : {1.0, 2.0}) {
      const int W = int(400 * Scale), H = int(66 * Scale);
      Platform::TBitmap32 B;
      PaintUptimeStatus(B, W, H, Status, Scale, Font);
      // Right of the picture, where the two lines are.
      EXPECT_GE(BestContrast(B, QRect(H, 0, W - H, H / 2), S.Back), 4.5) << Scale;
      EXPECT_GE(BestContrast(B, QRect(H, H / 2, W - H, H - H / 2), S.Back), 4.5) << Scale;
    }
  }
}

}  // namespace
}  // namespace Meterix
