/*
 * Checks the texts the shared formatter makes from byte counts, rates, durations and days. The
 * formatter takes its units, decimals and separators from the global settings, the user locale and
 * the language, so the fixture puts these in a known state before a test. Inside a test the
 * settings change step by step, and an expectation depends on the assignments above it.
 */
#include "core/settings/formatter.h"

#include <gtest/gtest.h>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/os/locale_info.h"

namespace Meterix {
namespace {

class FormatterTest : public ::testing::Test {
 protected:
  // The language is set here because DurationsAndDays ends in German and TearDown does not put it
  // back.
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    Reset();
  }
  void TearDown() override {
    Reset();
    Platform::SetUserLocaleName("");
    SetClockForTests(nullptr);
  }
  // Covers the settings these tests change; a test that touches another one must add it here, or
  // the value leaks into later tests.
  static void Reset() {
    TSettings& S = Settings();
    S.VolumeUnit = 0;
    S.DisplayUnit = 1;
    S.DisplayFormat = 2;
    S.Hidden().NumberOfDecimals = 0;
    S.Hidden().ThousandSeparator = true;
    S.Hidden().VolumeMult = 0;
  }
};

// The unit is chosen before rounding, so 1048575 stays in KB and reads 1,024. Below ten one
// decimal is shown: 10443038 is 9.96 MB and reads 10.0, while 10485760 is exactly ten and reads
// 10. With Mult 1 the divisor is 1000 but the step to KB still comes at 1024.
TEST_F(FormatterTest, AutomaticByteCounts) {
  const TFormatter& F = Formatter();
  struct Case {
    uint64_t Value;
    uint8_t Mult;
    const char* Text;
  } Cases[] = {
      {1023, 0, "1,023"},          {1024, 0, "1.0 KB"},        {10240, 0, "10 KB"},
      {1048575, 0, "1,024 KB"},    {1000, 1, "1,000"},          {1024, 1, "1.0 KB"},
      {1048575, 1, "1,049 KB"},    {10443038, 0, "10.0 MB"},    {10485760, 0, "10 MB"},
      {5ULL << 40, 0, "5.0 TB"},   {0, 0, "0"},
  };
  for (const auto& C : Cases) {
    Settings().Hidden().VolumeMult = C.Mult;
    EXPECT_EQ(F.FormatBytes(C.Value), C.Text) << C.Value << " kilo " << (C.Mult ? 1000 : 1024);
  }
}

TEST_F(FormatterTest, FixedUnitsDecimalsAndGrouping) {
  const TFormatter& F = Formatter();
  Settings().VolumeUnit = 2;
  EXPECT_EQ(F.FormatBytes(1572864), "1.50 MB");
  Settings().VolumeUnit = 1;
  EXPECT_EQ(F.FormatBytes(1000), "0.00 GB");
  Settings().VolumeUnit = 4;
  EXPECT_EQ(F.FormatBytes(1234567), "1,234,567");
  Settings().Hidden().ThousandSeparator = false;
  EXPECT_EQ(F.FormatBytes(1234567), "1234567");
  Settings().VolumeUnit = 0;
  Settings().Hidden().NumberOfDecimals = 3;
  EXPECT_EQ(F.FormatBytes(1536), "1.500 KB");
  // A stored 18 once wrote "2.267265594…" and pushed the unit out of the
  // cells: the count keeps the few decimals a cell shows.
  Settings().Hidden().NumberOfDecimals = 18;
  EXPECT_EQ(F.FormatBytes(2492848184230ull), "2.267 TB");
  EXPECT_EQ(F.FormatRate(1500000), "12.000 Mbit");
  // The reference F was taken earlier, so separators must follow a later locale change.
  Platform::SetUserLocaleName("de_DE.UTF-8");
  Settings().Hidden().ThousandSeparator = true;
  Settings().Hidden().NumberOfDecimals = 0;
  EXPECT_EQ(F.FormatBytes(1023), "1.023");
  EXPECT_EQ(F.FormatBytes(1536), "1,5 KB");
}

TEST_F(FormatterTest, RatesThresholdsAndPrefixes) {
  const TFormatter& F = Formatter();
  EXPECT_EQ(F.FormatRate(1500000), "12 Mbit");
  EXPECT_EQ(F.FormatRate(100000), "0.8 Mbit");
  Settings().DisplayFormat = 0;
  // Bits step by 1000, and 999.999 Kbit rounds without moving up to Mbit.
  EXPECT_EQ(F.FormatBitRate(999999), "1,000 Kbit");
  EXPECT_EQ(F.FormatBitRate(1000000), "1.0 Mbit");
  EXPECT_EQ(F.FormatBitRate(5000000000), "5.0 Gbit");
  EXPECT_EQ(F.FormatByteRate(500), "0.5 KB");
  EXPECT_EQ(F.FormatByteRate(3 * 1048576), "3.0 MB");
  Settings().DisplayUnit = 0;
  EXPECT_EQ(F.FormatRate(2048, "▼"), "▼ 2.0 KB");
  // The third argument is a minimum: a smaller value gives an empty text without the prefix, an
  // equal one is shown.
  EXPECT_EQ(F.FormatRate(100, "▼", 101), "");
  EXPECT_EQ(F.FormatBytes(100, "∑", 101), "");
  EXPECT_EQ(F.FormatBytes(100, "∑", 100), "∑ 100");
  Settings().DisplayFormat = 9;
  EXPECT_EQ(F.FormatByteRate(2048), "");
}

TEST_F(FormatterTest, DurationsAndDays) {
  const TFormatter& F = Formatter();
  EXPECT_EQ(F.FormatDuration(3725), "1h 2m");
  EXPECT_EQ(F.FormatDuration(125), "2m 5s");
  EXPECT_EQ(F.FormatDuration(59), "59s");
  EXPECT_EQ(F.FormatDuration(0), "0s");
  EXPECT_EQ(F.FormatDuration(3600), "1h 0m");

  // A fixed clock keeps Today and Yesterday independent of the day the test runs.
  SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(15, 4, 0)); });
  EXPECT_EQ(F.FormatDay(EncodeDate(2024, 3, 9) + 0.5, true), "Today");
  EXPECT_EQ(F.FormatDay(EncodeDate(2024, 3, 8), true), "Yesterday");
  EXPECT_EQ(F.FormatDay(EncodeDate(2024, 3, 9), false), "03/09/2024");
  EXPECT_EQ(F.FormatDayTime(ComposeDateTime(EncodeDate(2024, 3, 7), EncodeTime(15, 4, 0)), true),
            "03/07/2024 03:04 PM");
  Language().SetLanguage("German");
  EXPECT_NE(F.FormatDay(EncodeDate(2024, 3, 9), true), "Today");
}

}  // namespace
}  // namespace Meterix
