#include "core/storage/adapter_totals.h"

#include <cmath>

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

// The statement of the scope is closed on every path before it unlocks.
class TStatementScope {
 public:
  explicit TStatementScope(TMeterixDB& Db) : FDb(Db), FGuard(Db) {}
  ~TStatementScope() {
    if (FDb.HasStatement()) {
      try {
        FDb.CloseQuery();
      } catch (...) {
      }
    }
  }

 private:
  TMeterixDB& FDb;
  TSQLiteDBEx::TGuard FGuard;
};

// TOTAL never fails on a huge sum; see the usage summaries.
uint64_t ByteCount(double Value) {
  if (!(Value > 0)) return 0;
  if (Value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(Value);
}

}  // namespace

std::vector<TAdapterUsage> GetUsageByAdapter(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi) {
  std::vector<TAdapterUsage> Rows;
  TStatementScope Scope(Db);
  Db.Prepare(
      "SELECT ADAPTER_NAME, TOTAL(DATA_IN), TOTAL(DATA_OUT) FROM USAGE_WITH_STATUS WHERE DAY BETWEEN :DAY_LO AND "
      ":DAY_HI AND STATUS <> 'I' GROUP BY ADAPTER_NAME");
  Db.BindDateByName("DAY_LO", DayLo);
  Db.BindDateByName("DAY_HI", DayHi);
  while (Db.Step()) Rows.push_back({Db.ColumnText(0), ByteCount(Db.ColumnDouble(1)), ByteCount(Db.ColumnDouble(2))});
  return Rows;
}

TCountedHours GetCountedHours(TMeterixDB& Db) {
  TCountedHours Counted{};
  TStatementScope Scope(Db);
  Db.Prepare("SELECT WEEK_DAY, HOUR_DAY FROM HOUR WHERE STATUS <> 'I'");
  while (Db.Step()) {
    const int64_t Day = Db.ColumnInt64(0), Hour = Db.ColumnInt64(1);
    if (Day >= 0 && Day < 7 && Hour >= 0 && Hour < 24) Counted[size_t(Day * 24 + Hour)] = true;
  }
  return Counted;
}

int GridWeekDay(TDateTime Day) {
  // Day 0, 30 December 1899, was a Saturday.
  const int64_t D = static_cast<int64_t>(std::floor(Day));
  return static_cast<int>(((D + 6) % 7 + 7) % 7);
}

}  // namespace Meterix
