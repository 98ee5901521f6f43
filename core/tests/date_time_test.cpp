#include "core/formats/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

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

// The clock's local time is worked out from a distance to UTC that is kept
// for a minute: every second across a zone's transitions must read as the
// zone itself says.  Each zone runs on a thread of its own, whose kept
// distance starts empty.
TEST(DateTime, LocalClockFollowsTransitionsSecondBySecond) {
  struct TCase {
    const char* Zone;
    int64_t From;  // Unix seconds; the sweep covers a transition
    int64_t Seconds;
  };
  const TCase Cases[] = {
      {"Europe/Berlin", 1774744200, 7200},        // spring forward, 2026-03-29 01:00 UTC
      {"Europe/Berlin", 1792886400, 7200},        // fall back, 2026-10-25 01:00 UTC
      {"America/St_Johns", 1772944200, 7200},     // -3:30 to -2:30, 2026-03-08 05:30 UTC
      {"Australia/Lord_Howe", 1775311200, 7200},  // half an hour back, 2026-04-04 15:00 UTC
      {"Africa/Monrovia", 63588600, 7200},        // -0:44:30 to 0:00, 1972-01-07 00:44:30 UTC
      {"right/Europe/Berlin", 1774744200, 7200},  // leap seconds counted in the clock
  };
  const char* Kept = std::getenv("TZ");
  const std::string Before = Kept ? Kept : "";
  for (const TCase& C : Cases) {
    setenv("TZ", C.Zone, 1);
    tzset();
    int Wrong = 0;
    bool Moved = false;
    std::thread Sweep([&] {
      long FirstOffset = 0;
      for (int64_t T = C.From; T < C.From + C.Seconds; ++T) {
        const time_t Clock = static_cast<time_t>(T);
        struct tm Tm {};
        localtime_r(&Clock, &Tm);
        if (T == C.From) FirstOffset = Tm.tm_gmtoff;
        Moved = Moved || Tm.tm_gmtoff != FirstOffset;
        const TDateTime Want = ComposeDateTime(EncodeDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday),
                                               EncodeTime(Tm.tm_hour, Tm.tm_min, Tm.tm_sec, 250));
        if (LocalDateTimeAt(T, 250) != Want && Wrong++ < 3)
          ADD_FAILURE() << C.Zone << " at " << T << ": " << LocalDateTimeAt(T, 250) << " for " << Want;
      }
    });
    Sweep.join();
    EXPECT_TRUE(Moved) << C.Zone << ": the sweep crosses no transition";
    EXPECT_EQ(Wrong, 0) << C.Zone;
  }
  if (Kept) setenv("TZ", Before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace Meterix
