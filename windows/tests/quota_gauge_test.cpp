// The quota gauge against its pixels, its budget state and its texts, and
// TQuotaInfo on a real database: the data Refresh reads for day, week and
// damaged quotas, a database error raised by Refresh and never by a paint.
#include "windows/quota_gauge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "windows/tests/quota_test_folder.h"

namespace Meterix {
namespace {

using Platform::TBitmap32;
using Platform::TColor;
using Testing::Sqlite3;

constexpr uint64_t GiB = 1ULL << 30;
constexpr double Pi = 3.14159265358979323846;

TEST(QuotaGauge, BudgetStateFollowsUseAgainstElapsedTime) {
  struct TCase {
    uint64_t Used, Allowance;
    double Elapsed;
    int State;
  } Cases[] = {
      {50 * GiB, 0, 0.5, TQuotaGauge::bsUnder},   // no allowance: never over
      {0, 10 * GiB, 0, TQuotaGauge::bsOn},         // nothing elapsed yet
      {85, 100, 1.0, TQuotaGauge::bsOn},           // 0.85 is on budget
      {84, 100, 1.0, TQuotaGauge::bsUnder},
      {105, 100, 1.0, TQuotaGauge::bsOn},          // 1.05 is still on budget
      {106, 100, 1.0, TQuotaGauge::bsOver},
      {50, 100, 0.5, TQuotaGauge::bsOn},           // half used in half the time
      {30, 100, 0.5, TQuotaGauge::bsUnder},
      {150, 100, 1.0 / 6, TQuotaGauge::bsOver},    // a ratio above 1
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(TQuotaGauge::GetBudgetState(C.Used, C.Allowance, C.Elapsed), C.State)
        << C.Used << " of " << C.Allowance << " at " << C.Elapsed;
}

TEST(QuotaGauge, SizeFallbackInPowersOf1024) {
  Platform::SetUserLocaleName("en_US.UTF-8");
  struct TCase {
    uint64_t Bytes;
    const char* Text;
  } Cases[] = {
      {0, "0 B"},           {1023, "1023 B"},           {1024, "1 KB"},        {1048575, "1024 KB"},
      {3 << 19, "1.5 MB"},  {GiB, "1.0 GB"},            {(1ULL << 40) * 3 / 2, "1.50 TB"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(TQuotaGauge::FormatSize(C.Bytes), C.Text) << C.Bytes;
  Platform::SetUserLocaleName("");
}

TEST(QuotaGauge, DaysLeftAndElapsedShare) {
  const double Mon = EncodeDate(2024, 3, 4), Sun = EncodeDate(2024, 3, 10);
  struct TCase {
    const char* Name;
    double First, Last, Now;
    int PeriodDays, DaysLeft;
    double Elapsed;
  } Cases[] = {
      // A week's first day: 7 left, one day counted as gone, never 0.
      {"week, first day", Mon, Sun, Mon + 0.5, 6, 7, 1.0 / 6},
      {"week, Thursday", Mon, Sun, Mon + 3.5, 6, 4, 2.0 / 6},
      {"week, last day", Mon, Sun, Sun + 0.5, 6, 1, 5.0 / 6},
      // A day (and a last-hours quota, whose period is the day): all gone.
      {"day", Mon, Mon, Mon + 0.25, 1, 1, 1.0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TQuotaDays D = QuotaDays(C.First, C.Last, C.Now);
    EXPECT_EQ(D.PeriodDays, C.PeriodDays);
    EXPECT_EQ(D.DaysLeft, C.DaysLeft);
    EXPECT_DOUBLE_EQ(D.Elapsed, C.Elapsed);
  }
}

// Where a ring of the gauge lies, from the drawing rules: the rectangle
// above the period strip, or one half of it.
struct TRingPlace {
  double Cx, Cy, R, T;
};

TRingPlace RingIn(double Left, double Top, double Width, double Height) {
  const double R = std::max(40.0, std::min(Width / 2 - 16, (Height - 6 - 66) / 2.38));
  const double T = std::max(0.16 * R, 6.0);
  return {Left + Width / 2, Top + 6 + 0.7 * T + R, R, T};
}

std::vector<TRingPlace> Rings(int W, int H, bool OnOffPeak) {
  const double AreaH = H - 30.0;
  const double A = std::round(std::max(11.0, std::min(AreaH / 22, 18.0)));
  const double RingsH = AreaH - (A + 8), AreaW = W - 30.0;
  if (!OnOffPeak) return {RingIn(15, 15, AreaW, RingsH)};
  return {RingIn(15, 15, AreaW / 2, RingsH), RingIn(15 + AreaW / 2, 15, AreaW / 2, RingsH)};
}

// The colour on the ring's middle line at a share of the circle counted
// clockwise from the top.
TColor RingColor(const TBitmap32& B, const TRingPlace& P, double Share, double Scale) {
  const double A = Share * 2 * Pi - Pi / 2;
  return B.PixelColor(int(std::lround((P.Cx + P.R * std::cos(A)) * Scale)),
                      int(std::lround((P.Cy + P.R * std::sin(A)) * Scale)));
}

TEST(QuotaGauge, RingsShowTheUsedShareTheStateAndTheElapsedMarker) {
  const TGaugePalette Light = TGaugePalette::Light(), Dark = TGaugePalette::Dark();
  struct TCase {
    const char* Name;
    int W, H;
    double Scale;
    uint64_t Used, Allowance;
    double Elapsed;
    bool Dark;
    // Shares of the circle and the colour expected there.
    std::vector<std::pair<double, TColor TGaugePalette::*>> Samples;
  } Cases[] = {
      {"allowance 0: an empty ring", 720, 420, 1, 5 * GiB, 0, 0.5, false,
       {{0.05, &TGaugePalette::Track}, {0.25, &TGaugePalette::Track}, {0.5, &TGaugePalette::Text}}},
      {"half used at half time: on budget", 720, 420, 1, 5 * GiB, 10 * GiB, 0.5, false,
       {{0.1, &TGaugePalette::On}, {0.4, &TGaugePalette::On}, {0.5, &TGaugePalette::Text},
        {0.75, &TGaugePalette::Track}}},
      {"day quota: the marker at the top", 720, 420, 1, 2 * GiB, 10 * GiB, 1.0, false,
       {{0.1, &TGaugePalette::Under}, {0.5, &TGaugePalette::Track}, {0.0, &TGaugePalette::Text}}},
      {"a ratio above 1 fills the ring, marker at a sixth", 720, 420, 1, 15 * GiB, 10 * GiB, 1.0 / 6, false,
       {{0.05, &TGaugePalette::Over}, {0.4, &TGaugePalette::Over}, {0.6, &TGaugePalette::Over},
        {0.9, &TGaugePalette::Over}, {1.0 / 6, &TGaugePalette::Text}}},
      {"dark, at twice the pixels", 720, 420, 2, 15 * GiB, 10 * GiB, 1.0 / 6, true,
       {{0.4, &TGaugePalette::Over}, {1.0 / 6, &TGaugePalette::Text}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGaugeData D;
    D.Used = C.Used;
    D.Allowance = C.Allowance;
    D.Elapsed = C.Elapsed;
    D.Palette = C.Dark ? Dark : Light;
    TBitmap32 B(int(C.W * C.Scale), int(C.H * C.Scale));
    TQuotaGauge::DrawGauge(B, D, C.Scale);
    const TRingPlace P = Rings(C.W, C.H, false)[0];
    for (const auto& [Share, Field] : C.Samples) EXPECT_EQ(RingColor(B, P, Share, C.Scale), D.Palette.*Field) << Share;
    EXPECT_EQ(B.PixelColor(int(5 * C.Scale), int(5 * C.Scale)), D.Palette.Background);
    EXPECT_EQ(B.PixelColor(0, 0), D.Palette.Border);
    EXPECT_EQ(B.PixelColor(B.Width() - 1, B.Height() - 1), D.Palette.Border);
  }
}

TEST(QuotaGauge, NarrowOnOffPeakGaugesKeepTheirSmallestRadius) {
  TGaugeData D;
  D.OnOffPeak = true;
  D.Used = 9 * GiB;  // peak: over at half time
  D.Allowance = 10 * GiB;
  D.UsedOffPeak = GiB;  // off-peak: under
  D.AllowanceOffPeak = 10 * GiB;
  D.Elapsed = 0.5;
  const int W = 220, H = 400;
  TBitmap32 B(W, H);
  TQuotaGauge::DrawGauge(B, D, 1);
  const std::vector<TRingPlace> Two = Rings(W, H, true);
  ASSERT_EQ(Two.size(), 2u);
  EXPECT_EQ(Two[0].R, 40.0) << "never below 40 px";
  EXPECT_EQ(RingColor(B, Two[0], 0.2, 1), D.Palette.Over);
  EXPECT_EQ(RingColor(B, Two[1], 0.05, 1), D.Palette.Under);
  EXPECT_EQ(RingColor(B, Two[1], 0.3, 1), D.Palette.Track);
}

// The pixels of the badge's strip under a ring's caption that are not the
// background: the badge's fill and its text.
int BadgeInk(const TBitmap32& B, const TRingPlace& P, double Scale, TColor Background) {
  const double CaptionTop = P.Cy + P.R + 14, H = std::max(11.0, 0.12 * P.R);
  const double Top = CaptionTop + H + 16, Height = std::max(10.0, 0.085 * P.R) * 1.6 + 10;
  int Ink = 0;
  for (int Y = int(Top * Scale); Y < int((Top + Height) * Scale); ++Y)
    for (int X = int((P.Cx - 60) * Scale); X < int((P.Cx + 60) * Scale); ++X) Ink += B.PixelColor(X, Y) != Background;
  return Ink;
}

// A ring without an allowance has no budget to be under: it says that no
// quota is set and shows no badge; a ring with one keeps its badge.  The
// off-peak half of an on/off-peak quota without an off-peak allowance too.
TEST(QuotaGauge, ARingWithoutAnAllowanceShowsNoBudgetBadge) {
  struct TCase {
    const char* Name;
    bool OnOffPeak;
    uint64_t Allowance, AllowanceOffPeak;
    std::vector<bool> Badges;
  } Cases[] = {
      {"flat, no quota", false, 0, 0, {false}},
      {"flat, 10 GB", false, 10 * GiB, 0, {true}},
      {"peak 10 GB, off-peak none", true, 10 * GiB, 0, {true, false}},
  };
  for (const double Scale : {1.0, 2.0})
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " at " + std::to_string(Scale));
      TGaugeData D;
      D.OnOffPeak = C.OnOffPeak;
      D.Used = D.UsedOffPeak = 70;
      D.Allowance = C.Allowance;
      D.AllowanceOffPeak = C.AllowanceOffPeak;
      D.Elapsed = 0.5;
      const int W = C.OnOffPeak ? 900 : 720, H = 420;
      TBitmap32 B(int(W * Scale), int(H * Scale));
      TQuotaGauge::DrawGauge(B, D, Scale);
      const std::vector<TRingPlace> Places = Rings(W, H, C.OnOffPeak);
      ASSERT_EQ(Places.size(), C.Badges.size());
      for (size_t I = 0; I < Places.size(); ++I) {
        const int Ink = BadgeInk(B, Places[I], Scale, D.Palette.Background);
        if (C.Badges[I])
          EXPECT_GT(Ink, 100) << "ring " << I << " lost its badge";
        else
          EXPECT_EQ(Ink, 0) << "ring " << I << " shows a budget state without an allowance";
      }
    }
}

// TQuotaInfo on a real database, a 10 GB day quota to start with.
class QuotaInfoTest : public Testing::QuotaTestFolder {
 protected:
  void SetUp() override {
    QuotaTestFolder::SetUp();
    Settings().WeekStartsOn = 1;
    Settings().DarkMode = false;
    Settings().Hidden().VolumeMult = 0;
    TQuota& Q = Quota();
    Q.Kind = 0;
    Q.Hours = 0;
    Q.Traffic = 0;
    Q.Unit = 1;
    Q.OnPeakAllowance = 10;
    Q.OffPeakAllowance = 0;
  }
};

TEST_F(QuotaInfoTest, RefreshReadsTheModelAndTheStoredUse) {
  AddUsage("2024-03-04", 10, 3 * GiB);
  AddUsage("2024-03-03", 10, 5 * GiB);  // Sunday: last week, another day
  struct TCase {
    const char* Name;
    uint8_t Kind;
    uint64_t Used;
    double Elapsed;
    const char* PeriodText;
  } Cases[] = {
      {"day", 0, 3 * GiB, 1.0, "Today"},
      {"last 24 hours", 3, 3 * GiB, 1.0, "Last 24 hours"},
      {"week's first day", 1, 3 * GiB, 1.0 / 6, "Mar 04 - Mar 10 (7 days left)"},
      {"month", 2, 8 * GiB, 2.0 / 30, "Mar 01 - Mar 31 (28 days left)"},
  };
  Settings().SlidingWindowHours = 24;
  TQuotaInfo Info;
  Info.resize(720, 420);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Quota().Kind = C.Kind;
    Info.Refresh();
    const TGaugeData& D = Info.Data();
    EXPECT_FALSE(D.OnOffPeak);
    EXPECT_EQ(D.Used, C.Used);
    EXPECT_EQ(D.Allowance, 10 * GiB);
    EXPECT_DOUBLE_EQ(D.Elapsed, C.Elapsed);
    EXPECT_EQ(D.PeriodText, C.PeriodText);
    EXPECT_EQ(D.OfText, "of %s");
    EXPECT_EQ(D.Palette.Background, TGaugePalette::Light().Background);
    EXPECT_EQ(D.Palette.FontName, Info.font().family().toStdString());
  }
  Settings().DarkMode = true;
  Info.Refresh();
  EXPECT_EQ(Info.Data().Palette.Background, TGaugePalette::Dark().Background);
  EXPECT_EQ(Info.grab().toImage().pixelColor(5, 5), QColor(17, 24, 39)) << "the dark palette is what is painted";
}

// No allowance set: the ring's line says so in the user's language where
// it said "of 0", and no budget state is named.
TEST_F(QuotaInfoTest, WithoutAnAllowanceTheGaugeSaysNoQuotaIsSet) {
  AddUsage("2024-03-04", 10, 70);
  Quota().OnPeakAllowance = 0;
  TQuotaInfo Info;
  Info.resize(720, 420);
  for (const char* Language : {"English", "German"}) {
    SCOPED_TRACE(Language);
    Meterix::Language().SetLanguage(Language);
    Info.Refresh();
    const std::vector<TGaugeRingTexts> Texts = TQuotaGauge::RingTexts(Info.Data());
    ASSERT_EQ(Texts.size(), 1u);
    EXPECT_EQ(Texts[0].AllowanceLine, Meterix::Language().Translate("No quota set"));
    EXPECT_NE(Texts[0].AllowanceLine, std::string(Language) == "German" ? "No quota set" : "");
    EXPECT_EQ(Texts[0].Badge, "");
  }
  Meterix::Language().SetLanguage("English");
  Quota().OnPeakAllowance = 10;
  Info.Refresh();
  const std::vector<TGaugeRingTexts> Texts = TQuotaGauge::RingTexts(Info.Data());
  EXPECT_EQ(Texts[0].Badge, "Under budget");
  EXPECT_EQ(Texts[0].AllowanceLine, "of " + Info.Data().AllowanceText);
}

TEST_F(QuotaInfoTest, DamagedOptionsDrawWithoutRaising) {
  Sqlite3(Db(),
          "INSERT OR REPLACE INTO CONFIG VALUES ('QuotaKind', '7'); INSERT OR REPLACE INTO CONFIG VALUES "
          "('QuotaUnit', '9'); INSERT OR REPLACE INTO CONFIG VALUES ('QuotaOnPeakAllowance', '-5');"
          "INSERT OR REPLACE INTO CONFIG VALUES ('QuotaHours', '5'); INSERT OR REPLACE INTO CONFIG VALUES "
          "('QuotaTraffic', '8')");
  Settings().Load();
  TQuotaInfo Info;
  Info.resize(400, 300);
  ASSERT_NO_THROW(Info.Refresh());
  EXPECT_EQ(Info.Data().PeriodText, "");
  EXPECT_FALSE(Info.grab().toImage().isNull());
  EXPECT_EQ(Quota().GetDescription(), "Type: , Hours: , Traffic: , 4294967291/0 ");
}

TEST_F(QuotaInfoTest, ADatabaseErrorRaisesInRefreshNeverInThePaint) {
  TQuotaInfo Info;
  Info.resize(300, 300);
  Info.Refresh();
  const QImage Before = Info.grab().toImage();
  // The usage table is gone behind the program's back.
  TMeterixDB& D = Database();
  {
    TSQLiteDBEx::TGuard Guard(D);
    D.Exec("DROP TABLE USAGE");
  }
  EXPECT_THROW(Info.Refresh(), ESQLiteException);
  QImage After;
  ASSERT_NO_THROW(After = Info.grab().toImage());
  EXPECT_EQ(After, Before) << "the last good data is painted";
}

}  // namespace
}  // namespace Meterix
