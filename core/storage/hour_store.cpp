/*
 * Moves the week's hour statuses between the HOUR table and the grid, turning letters into
 * THourStatus values and back. Both directions use the row helpers of the header, so WEEK_DAY 0,
 * Sunday, is always row 6.
 */
#include "core/storage/hour_store.h"

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

// Indexed by THourStatus, so the order must follow the enum's values 0, 1 and 2.
const char StatusLetters[] = {'P', 'N', 'I'};

}  // namespace

void LoadHourGrid(TMeterixDB& Db, THourGrid& Grid) {
  TSQLiteDBEx::TGuard Guard(Db);
  TSQLiteDB::TStatement Statement(Db, "SELECT WEEK_DAY, HOUR_DAY, STATUS FROM HOUR");
  while (Db.Step()) {
    const int64_t WeekDay = Db.ColumnInt64(0), Hour = Db.ColumnInt64(1);
    // Checked before Grid is indexed, as a stored row may hold any number.
    if (WeekDay < 0 || WeekDay > 6 || Hour < 0 || Hour > 23) continue;
    const std::string Letter = Db.ColumnText(2);
    Grid[HourGridRow(int(WeekDay))][Hour] = Letter == "I" ? hsIgnoreHour : Letter == "N" ? hsOffPeakHour : hsOnPeakHour;
  }
  Statement.Close();
}

void SaveHourGrid(TMeterixDB& Db, const THourGrid& Grid) {
  TSQLiteDBEx::TGuard Guard(Db);
  Db.InTransaction([&] {
    // An upsert, so that a row missing from an edited table is written too.
    TSQLiteDB::TStatement Statement(Db,
                                    "INSERT INTO HOUR (WEEK_DAY, HOUR_DAY, STATUS) VALUES (?, ?, ?) ON "
                                    "CONFLICT(WEEK_DAY, HOUR_DAY) DO UPDATE SET STATUS = excluded.STATUS WHERE "
                                    "STATUS <> excluded.STATUS");
    for (int Row = 0; Row < 7; ++Row)
      for (int Hour = 0; Hour < 24; ++Hour) {
        Db.BindInt(1, HourGridWeekDay(Row));
        Db.BindInt(2, Hour);
        // The remainder keeps the index within the three letters: a cell holding 3 is written as
        // 'P'.
        Db.BindText(3, std::string(1, StatusLetters[Grid[Row][Hour] % 3]));
        Db.ExecPrepared();
      }
    Statement.Close();
  });
}

}  // namespace Meterix
