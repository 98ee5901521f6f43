/*
 * Checks the allowance in bytes, the use in percent, the reminder's answer and the texts of the
 * process-wide quota. Each test sets fields of the shared quota and settings objects, adds usage
 * rows to the database file through the sqlite3 program, and then compares what Check and the text
 * methods return. Rows stay until they are deleted, so successive checks in one test can judge the
 * same usage under different settings. The fixture pins clock, locale name and language first,
 * because periods and texts depend on them.
 */
#include "core/settings/quota.h"

#include <gtest/gtest.h>

#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"
#include "platform/os/locale_info.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;

constexpr uint64_t GiB = 1024ULL * 1024 * 1024;

// The process-wide database and settings in a private data folder, with
// usage rows on the pinned day 2024-03-09 (a Saturday).
class QuotaTest : public Testing::TempDataFolderTest {
 protected:
  // Base state for every test: quota of today, flat rate, all traffic, 10 GB on-peak and 20 GB
  // off-peak, counted in 1024s. The tests change single fields from here, so a new default shifts
  // their expected numbers.
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    // Half past twelve matters to the sliding window test: twelve hours back is 00:30, in the
    // middle of hour 0.
    SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(12, 30, 0)); });
    Language().SetLanguage("English");
    TMeterixDB& Db = Database();
    ASSERT_FALSE(Db.IsFallback()) << Db.FallbackReason();
    TQuota& Q = Quota();
    Q.Kind = 0;
    Q.Hours = 0;
    Q.Traffic = 0;
    Q.Unit = 1;
    Q.OnPeakAllowance = 10;
    Q.OffPeakAllowance = 20;
    Settings().QuotaNotifyThreshold = 75;
    Settings().SlidingWindowHours = 24;
    Settings().Hidden().VolumeMult = 0;
  }
  // Clock and locale name belong to the whole process; left pinned, they would reach tests that
  // run later.
  void TearDown() override {
    FreeDatabase();
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
  }
  // True when sqlite3 exits with 0. The timeout lets it wait up to ten seconds for a lock instead
  // of failing at once while the test process has the same file open.
  bool RunSQL(const std::string& SQL) {
    std::string Unused;
    return RunProgram({"sqlite3", "-cmd", ".timeout 10000",
                       DataFolder.File(TMeterixDB::FileBaseName), SQL}, &Unused) == 0;
  }
  // In and out bytes at an hour of 2024-03-09 (09:00 on, 03:00 off peak).
  void AddUsage(int Hour, uint64_t In, uint64_t Out) {
    const std::string File = DataFolder.File(TMeterixDB::FileBaseName);
    std::string Unused;
    // The adapter and user rows are inserted with OR IGNORE, so a second call in one test finds
    // them already there. A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(RunProgram({"sqlite3", "-cmd", ".timeout 10000", File,
                          "INSERT OR IGNORE INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'W', 1);"
                          "INSERT OR IGNORE INTO USER (ID, NAME) VALUES (1, 'u');"
                          "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, "
                          "'2024-03-09', " + std::to_string(Hour) + ", " + std::to_string(In) + ", " +
                              std::to_string(Out) + ")"},
                         &Unused),
              0);
  }
};

TEST_F(QuotaTest, AllowancesFollowTheKiloBase) {
  uint64_t On, Off;
  Quota().GetAllowance(On, Off);
  EXPECT_EQ(On, 10 * GiB);
  EXPECT_EQ(Off, 20 * GiB);
  Settings().Hidden().VolumeMult = 1;
  Quota().GetAllowance(On, Off);
  EXPECT_EQ(On, 10'000'000'000ULL);
  // Unit 0 is megabytes: 10 * 1000 * 1000 bytes while VolumeMult is still 1.
  Quota().Unit = 0;
  Quota().GetAllowance(On, Off);
  EXPECT_EQ(On, 10'000'000ULL);
}

// The one usage row is judged three ways. 7.5 of 10 GB is exactly the threshold of 75, which
// counts as reached; with uploads alone 0.5 of 10 GB gives 5%.
TEST_F(QuotaTest, FlatRatePercentages) {
  std::string Text;
  EXPECT_FALSE(Quota().Check(Text));
  EXPECT_EQ(Text, "0%");
  AddUsage(10, 7 * GiB, GiB / 2);  // 7.5 of 10 GB
  EXPECT_TRUE(Quota().Check(Text));
  EXPECT_EQ(Text, "75%");
  Quota().Traffic = 2;  // uploads only: 0.5 of 10 GB
  EXPECT_FALSE(Quota().Check(Text));
  EXPECT_EQ(Text, "5%");
  Quota().OnPeakAllowance = 0;
  EXPECT_TRUE(Quota().Check(Text));
  EXPECT_EQ(Text, "100%");
}

// On-peak use is 2 of 10 GB, or 20%. Off-peak is 19 of 20 GB (95%) for downloads and 20 of 20
// (100%) with the upload added. One half past the threshold is enough for a true answer.
TEST_F(QuotaTest, SeparateAllowances) {
  Quota().Hours = 1;
  AddUsage(10, 2 * GiB, 0);   // on-peak
  AddUsage(3, 19 * GiB, GiB);  // off-peak
  std::string Text;
  Quota().Traffic = 1;  // downloads only, in both halves
  EXPECT_TRUE(Quota().Check(Text));
  EXPECT_EQ(Text, "20% peak / 95% off-peak");
  Quota().Traffic = 0;
  EXPECT_TRUE(Quota().Check(Text));
  EXPECT_EQ(Text, "20% peak / 100% off-peak");
  Language().SetLanguage("German");
  Quota().Check(Text);
  EXPECT_EQ(Text.find("peak"), std::string::npos) << Text;
}

// The row of hour 0 is left out whole although the window opens at 00:30, so 2 of 10 GB gives 20%;
// with it the text would be 70%.
TEST_F(QuotaTest, SlidingWindowAndTexts) {
  Quota().Kind = 3;
  Settings().SlidingWindowHours = 12;
  AddUsage(0, 5 * GiB, 0);   // 12.5 hours ago: outside
  AddUsage(1, 1 * GiB, 0);   // 11.5 hours ago: inside
  AddUsage(12, 1 * GiB, 0);  // the current hour
  std::string Text;
  Quota().Check(Text);
  EXPECT_EQ(Text, "20%");
  EXPECT_EQ(Quota().GetPeriodText(), "Last 12 hours");
  EXPECT_EQ(Quota().GetDescription(), "Type: Last 12 hours, Hours: Flat rate, Traffic: All traffic, 10 GB");
  Quota().Kind = 1;
  Quota().Hours = 1;
  // With 1 the week starts on Monday, so Saturday March 9 falls into March 4 to 10.
  Settings().WeekStartsOn = 1;
  EXPECT_EQ(Quota().GetPeriodText(), "Mar 04 - Mar 10");
  EXPECT_EQ(Quota().GetDescription(), "Type: Per Week, Hours: On/Off-peak, Traffic: All traffic, 10/20 GB");
  Quota().Kind = 0;
  EXPECT_EQ(Quota().GetPeriodText(), "Today");
}


// Allowances near the top of the unit, and allowances of 0, against the
// bytes and the reminder's answer.
TEST_F(QuotaTest, LargeAndZeroAllowances) {
  // Stands for an allowance whose bytes do not fit 64 bits. 16'777'216 TB at 1024 is 2^64 bytes,
  // which would wrap to 0 and look like a zero allowance.
  constexpr uint64_t Max = UINT64_MAX;
  constexpr uint64_t TiB = 1024 * GiB;
  struct TCase {
    const char* Name;
    int VolumeMult;  // 0 counts in 1024s, 1 in 1000s
    uint8_t Unit;
    uint32_t Allowance;
    uint64_t Bytes;
  };
  const TCase Cases[] = {
      {"largest whole TB at 1024", 0, 2, 16'777'215, 16'777'215 * TiB},
      {"one TB more wraps no longer", 0, 2, 16'777'216, Max},
      {"largest count in TB at 1024", 0, 2, 4'294'967'295, Max},
      {"largest whole TB at 1000", 1, 2, 18'446'744, 18'446'744'000'000'000'000ULL},
      {"one TB more at 1000", 1, 2, 18'446'745, Max},
      {"largest count in TB at 1000", 1, 2, 4'294'967'295, Max},
      {"largest count in GB at 1024", 0, 1, 4'294'967'295, 4'294'967'295 * GiB},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Settings().Hidden().VolumeMult = C.VolumeMult;
    Quota().Unit = C.Unit;
    Quota().OnPeakAllowance = C.Allowance;
    Quota().OffPeakAllowance = C.Allowance;
    uint64_t On = 0, Off = 0;
    Quota().GetAllowance(On, Off);
    EXPECT_EQ(On, C.Bytes);
    EXPECT_EQ(Off, C.Bytes);
    // Some use is far from any of these allowances.
    std::string Text;
    AddUsage(10, GiB, 0);
    EXPECT_FALSE(Quota().Check(Text)) << Text;
    EXPECT_EQ(Text, "0%");
    // MaxAllowance follows the VolumeMult set above, so the limit is compared in the same base as
    // the bytes.
    const bool Whole = C.Allowance <= TQuota::MaxAllowance(C.Unit);
    EXPECT_EQ(Whole, C.Bytes != Max) << "the largest count is the last one whose bytes are exact";
    // The next round adds its row for the same hour again and must start without use.
    ASSERT_TRUE(RunSQL("DELETE FROM USAGE"));
  }
  Settings().Hidden().VolumeMult = 0;
  EXPECT_EQ(TQuota::MaxAllowance(0), 4'294'967'295U);
  EXPECT_EQ(TQuota::MaxAllowance(1), 4'294'967'295U);
  EXPECT_EQ(TQuota::MaxAllowance(2), 16'777'215U);
  Settings().Hidden().VolumeMult = 1;
  EXPECT_EQ(TQuota::MaxAllowance(2), 18'446'744U);
  Settings().Hidden().VolumeMult = 0;

  // A zero off-peak allowance is no limit: that half never reaches the
  // threshold and leaves the text; a zero flat or peak allowance stays
  // reached at once.
  struct TZero {
    const char* Name;
    uint8_t Hours;
    uint32_t Peak, OffPeak;
    bool Reached;
    const char* Text;
  };
  // One GB of on-peak use serves all rows: 1 of 10 GB is 10%, below the threshold of 75. The flat
  // case ignores the off-peak allowance of 10.
  const TZero Zeros[] = {
      {"off-peak 0", 1, 10, 0, false, "10% peak"},
      {"peak 0", 1, 0, 10, true, "100% peak / 0% off-peak"},
      {"flat 0", 0, 0, 10, true, "100%"},
      {"both 0", 1, 0, 0, true, "100% peak"},
  };
  Quota().Unit = 1;
  AddUsage(10, GiB, 0);
  for (const TZero& Z : Zeros) {
    SCOPED_TRACE(Z.Name);
    Quota().Hours = Z.Hours;
    Quota().OnPeakAllowance = Z.Peak;
    Quota().OffPeakAllowance = Z.OffPeak;
    std::string Text;
    EXPECT_EQ(Quota().Check(Text), Z.Reached);
    EXPECT_EQ(Text, Z.Text);
  }
}

}  // namespace
}  // namespace Meterix
