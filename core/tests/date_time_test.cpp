#include "core/formats/date_time.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

TEST(DateTime, EpochAndKnownDays) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2024, 3, 5), 45356.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
}

TEST(DateTime, RoundTripAcrossCenturiesAndLeapDays) {
  for (int Year : {1, 4, 100, 1600, 1899, 1900, 2000, 2023, 2024, 9999}) {
    for (int Month = 1; Month <= 12; ++Month) {
      for (int Day : {1, 28, DaysInMonth(Year, Month)}) {
        const TDateParts P = DecodeDate(EncodeDate(Year, Month, Day));
        EXPECT_EQ(P.Year, Year);
        EXPECT_EQ(P.Month, Month);
        EXPECT_EQ(P.Day, Day) << Year << "-" << Month;
      }
    }
  }
}

TEST(DateTime, InvalidPartsAreRefused) {
  TDateTime R;
  EXPECT_FALSE(TryEncodeDate(2024, 2, 30, R));
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, R));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, R));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, R));
  EXPECT_FALSE(TryEncodeTime(24, 0, 1, 0, R));
  EXPECT_FALSE(TryEncodeTime(7, 60, 0, 0, R));
  EXPECT_THROW(EncodeDate(2024, 13, 1), std::invalid_argument);
}

TEST(DateTime, TimeOfDayAndNegativeDays) {
  const TDateTime V = ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(7, 8, 9, 250));
  const TTimeParts T = DecodeTime(V);
  EXPECT_EQ(T.Hour, 7);
  EXPECT_EQ(T.Minute, 8);
  EXPECT_EQ(T.Second, 9);
  EXPECT_EQ(T.MSec, 250);
  const TDateTime Before = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0));
  EXPECT_DOUBLE_EQ(Before, -1.25);
  EXPECT_EQ(DecodeDate(Before).Day, 29);
  EXPECT_EQ(DecodeTime(Before).Hour, 6);
}

TEST(DateTime, WeekdayAndLocalConversion) {
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 4)), 1);  // a Monday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 10)), 7);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(1899, 12, 30)), 6);
  // TZ is pinned to Europe/Berlin by the test main: 2024-07-01 12:00 local
  // is 10:00 UTC.
  const TDateTime Local = ComposeDateTime(EncodeDate(2024, 7, 1), EncodeTime(12, 0, 0));
  EXPECT_EQ(LocalDateTimeToUnix(Local), 1719828000);
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(1719828000), Local);
}

}  // namespace
}  // namespace Meterix
