// Date-time values as the database and the wire formats store them: a double
// counting days since 1899-12-30, the fraction being the time of day.  Days
// before the epoch are negative and keep the time fraction positive in
// magnitude (-1.25 is 1899-12-29 06:00), so encoding and decoding go through
// the helpers here and never through plain arithmetic on the double.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Meterix {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

struct TDateParts {
  int Year = 0, Month = 0, Day = 0;
};
struct TTimeParts {
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

// Valid ranges: year 1..9999, month 1..12, a day of that month; hour 0..23,
// minute and second 0..59, milliseconds 0..999 (24:00:00.000 is accepted as
// the end of a day, as the stored forms allow).
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime& Result);
// Throwing forms, for values the program computed itself.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Minute, int Second, int MSec = 0);
// Date plus time, honouring the sign rule of days before the epoch.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

TDateParts DecodeDate(TDateTime Value);
TTimeParts DecodeTime(TDateTime Value);

TDateTime DateOf(TDateTime Value);  // the whole-day part
TDateTime TimeOf(TDateTime Value);  // the time of day, 0 <= t < 1
int DayOfTheWeek(TDateTime Value);  // 1 = Monday .. 7 = Sunday

// Local wall clock (localtime_r, so TZ decides) and conversions between
// Unix time and local date-times.  Tests pin the clock with SetClockForTests;
// an empty function restores the real one.
TDateTime Now();
void SetClockForTests(std::function<TDateTime()> Clock);
TDateTime Today();
TDateTime UnixToLocalDateTime(int64_t UnixSeconds);
// What Now() makes of a reading of the real clock: the same value as
// UnixToLocalDateTime plus MSec, with the zone asked about once per minute
// on each thread (see the .cpp), so a change of the zone (TZ and tzset)
// is seen within a minute.
TDateTime LocalDateTimeAt(int64_t UnixSeconds, int MSec);
int64_t LocalDateTimeToUnix(TDateTime Value);

}  // namespace Meterix
