#include "core/formats/date_time.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace Meterix {

namespace {

// 1899-12-30 counted as day 693594 when 0001-01-01 is day 1.
constexpr int64_t EpochOffset = 693594;

int64_t DaysBeforeYear(int64_t Y) {
  --Y;
  return Y * 365 + Y / 4 - Y / 100 + Y / 400;
}

const int CumDays[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                            {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

}  // namespace

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonth(int Year, int Month) {
  const int L = IsLeapYear(Year) ? 1 : 0;
  return CumDays[L][Month] - CumDays[L][Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return false;
  const int64_t Days = DaysBeforeYear(Year) + CumDays[IsLeapYear(Year) ? 1 : 0][Month - 1] + Day;
  Result = static_cast<double>(Days - EpochOffset);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime& Result) {
  const bool EndOfDay = Hour == 24 && Minute == 0 && Second == 0 && MSec == 0;
  if (!EndOfDay && (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
                    MSec < 0 || MSec > 999))
    return false;
  Result = (((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime R;
  if (!TryEncodeDate(Year, Month, Day, R)) throw std::invalid_argument("Invalid argument to date encode");
  return R;
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int MSec) {
  TDateTime R;
  if (!TryEncodeTime(Hour, Minute, Second, MSec, R)) throw std::invalid_argument("Invalid argument to time encode");
  return R;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  return Date < 0 ? Date - std::fabs(Time) : Date + std::fabs(Time);
}

TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

TDateTime TimeOf(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

TDateParts DecodeDate(TDateTime Value) {
  // Days since 0001-01-01 (zero-based), then the civil date.
  int64_t N = static_cast<int64_t>(std::trunc(Value)) + EpochOffset - 1;
  TDateParts P;
  if (N < 0) return P;
  int64_t Y400 = N / 146097, R = N % 146097;
  int64_t Y100 = R / 36524;
  if (Y100 == 4) Y100 = 3;
  R -= Y100 * 36524;
  int64_t Y4 = R / 1461;
  R %= 1461;
  int64_t Y1 = R / 365;
  if (Y1 == 4) Y1 = 3;
  R -= Y1 * 365;
  P.Year = static_cast<int>(Y400 * 400 + Y100 * 100 + Y4 * 4 + Y1 + 1);
  const int L = IsLeapYear(P.Year) ? 1 : 0;
  int M = 1;
  while (M < 12 && R >= CumDays[L][M]) ++M;
  P.Month = M;
  P.Day = static_cast<int>(R - CumDays[L][M - 1] + 1);
  return P;
}

TTimeParts DecodeTime(TDateTime Value) {
  // Round to the millisecond first, so 0.999999 of a millisecond does not
  // read as the previous one.
  int64_t Ms = std::llround(TimeOf(Value) * MSecsPerDay);
  if (Ms >= static_cast<int64_t>(MSecsPerDay)) Ms = static_cast<int64_t>(MSecsPerDay) - 1;
  TTimeParts T;
  T.MSec = static_cast<int>(Ms % 1000);
  Ms /= 1000;
  T.Second = static_cast<int>(Ms % 60);
  Ms /= 60;
  T.Minute = static_cast<int>(Ms % 60);
  T.Hour = static_cast<int>(Ms / 60);
  return T;
}

int DayOfTheWeek(TDateTime Value) {
  // 1899-12-30 was a Saturday (6).
  int64_t D = static_cast<int64_t>(std::trunc(Value));
  int64_t W = ((D + 5) % 7 + 7) % 7;  // 0 = Monday
  return static_cast<int>(W) + 1;
}

TDateTime UnixToLocalDateTime(int64_t UnixSeconds) {
  time_t T = static_cast<time_t>(UnixSeconds);
  struct tm Tm {};
  localtime_r(&T, &Tm);
  return ComposeDateTime(EncodeDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday),
                         EncodeTime(Tm.tm_hour, Tm.tm_min, Tm.tm_sec));
}

int64_t LocalDateTimeToUnix(TDateTime Value) {
  const TDateParts D = DecodeDate(Value);
  const TTimeParts T = DecodeTime(Value);
  struct tm Tm {};
  Tm.tm_year = D.Year - 1900;
  Tm.tm_mon = D.Month - 1;
  Tm.tm_mday = D.Day;
  Tm.tm_hour = T.Hour;
  Tm.tm_min = T.Minute;
  Tm.tm_sec = T.Second;
  Tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&Tm));
}

namespace {
std::mutex ClockMutex;
std::function<TDateTime()> TestClock;  // guarded by ClockMutex
std::atomic<bool> HasTestClock{false};

// Unix day 0 (1970-01-01) as a day number of TDateTime.
constexpr int64_t UnixEpochDay = 25569;

int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

// The local clock's distance from UTC, kept per thread for the UTC minute
// it was found in.  The clock is read every second, and asking the time
// zone each time walks the zone's transition table, a cold stretch of
// memory on every wake-up; the distance only changes at a transition, and
// zones move at whole UTC minutes when both of their distances are whole
// minutes.  A distance that is not (old mean solar times) or a leap second
// is never kept, so such a minute is asked about second by second.
struct TLocalOffset {
  int64_t Minute = INT64_MIN;
  int64_t Seconds = 0;
};
thread_local TLocalOffset LocalOffset;

}  // namespace

TDateTime LocalDateTimeAt(int64_t UnixSeconds, int MSec) {
  TLocalOffset& Cache = LocalOffset;
  const int64_t Minute = FloorDiv(UnixSeconds, 60);
  if (Minute != Cache.Minute) {
    time_t T = static_cast<time_t>(UnixSeconds);
    struct tm Tm {};
    localtime_r(&T, &Tm);
    const TDateTime Date = EncodeDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday);
    if (Tm.tm_sec > 59) return ComposeDateTime(Date, EncodeTime(Tm.tm_hour, Tm.tm_min, 59, 999));
    const int64_t Local = (static_cast<int64_t>(Date) - UnixEpochDay) * 86400 + Tm.tm_hour * 3600 + Tm.tm_min * 60 +
                          Tm.tm_sec;
    Cache.Seconds = Local - UnixSeconds;
    Cache.Minute = Cache.Seconds % 60 == 0 ? Minute : INT64_MIN;
  }
  const int64_t Local = UnixSeconds + Cache.Seconds;
  const int64_t Day = FloorDiv(Local, 86400);
  const int64_t Second = Local - Day * 86400;
  return ComposeDateTime(static_cast<double>(Day + UnixEpochDay),
                         EncodeTime(static_cast<int>(Second / 3600), static_cast<int>(Second / 60 % 60),
                                    static_cast<int>(Second % 60), MSec));
}

void SetClockForTests(std::function<TDateTime()> Clock) {
  std::lock_guard<std::mutex> Guard(ClockMutex);
  HasTestClock = static_cast<bool>(Clock);
  TestClock = std::move(Clock);
}

TDateTime Now() {
  if (HasTestClock.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> Guard(ClockMutex);
    if (TestClock) return TestClock();
  }
  struct timespec Ts;
  clock_gettime(CLOCK_REALTIME, &Ts);
  return LocalDateTimeAt(Ts.tv_sec, static_cast<int>(Ts.tv_nsec / 1000000));
}

TDateTime Today() { return DateOf(Now()); }

}  // namespace Meterix
