/*
 * Sums stored usage per adapter over a span of days and marks the hours of the week that count,
 * both by the rule STATUS <> 'I'. GridWeekDay turns a date into the day part of the index
 * GetCountedHours fills.
 */
#include "core/storage/adapter_totals.h"

#include <cmath>

#include "core/storage/meterix_db.h"

namespace Meterix {

std::vector<TAdapterUsage> GetUsageByAdapter(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi) {
  std::vector<TAdapterUsage> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  // TOTAL adds in floating point, so a huge sum cannot raise the integer overflow error that SUM
  // can.
  TSQLiteDB::TStatement Statement(
      Db, "SELECT ADAPTER_NAME, TOTAL(DATA_IN), TOTAL(DATA_OUT) FROM USAGE_WITH_STATUS WHERE DAY BETWEEN :DAY_LO AND "
          ":DAY_HI AND STATUS <> 'I' GROUP BY ADAPTER_NAME");
  Db.BindDateByName("DAY_LO", DayLo);
  Db.BindDateByName("DAY_HI", DayHi);
  while (Db.Step())
    Rows.push_back(
        {Db.ColumnText(0), SaturatedByteCount(Db.ColumnDouble(1)), SaturatedByteCount(Db.ColumnDouble(2))});
  return Rows;
}

TCountedHours GetCountedHours(TMeterixDB& Db) {
  TCountedHours Counted{};
  TSQLiteDBEx::TGuard Guard(Db);
  TSQLiteDB::TStatement Statement(Db, "SELECT WEEK_DAY, HOUR_DAY FROM HOUR WHERE STATUS <> 'I'");
  while (Db.Step()) {
    const int64_t Day = Db.ColumnInt64(0), Hour = Db.ColumnInt64(1);
    // Sunday 23:00 is index 23 and Monday 00:00 is 24; the range check keeps a stray row from
    // writing outside the array.
    if (Day >= 0 && Day < 7 && Hour >= 0 && Hour < 24) Counted[size_t(Day * 24 + Hour)] = true;
  }
  return Counted;
}

int GridWeekDay(TDateTime Day) {
  // Day 0, 30 December 1899, was a Saturday.
  const int64_t D = static_cast<int64_t>(std::floor(Day));
  // Adding 7 after the first remainder keeps days before day 0 in range: day -7 gives -1, then 6,
  // a Saturday like day 0; day 1 gives 0, Sunday.
  return static_cast<int>(((D + 6) % 7 + 7) % 7);
}

}  // namespace Meterix
