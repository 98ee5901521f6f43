/*
 * Reads a report's traffic per day or per hour, and recounts usage rows when a program is
 * excluded. The four readers differ only in the view, the key and the optional program; they pass
 * through Days or Hours into Grouped, which builds the SQL, binds the values and collects the
 * rows. Placeholders are put into the text in one place and bound in another, so both sides must
 * test the same conditions. SetProcessExcluded stands apart: it writes the flag first, then sums
 * the affected rows again from their programs.
 */
#include "core/storage/usage_frame_store.h"

#include <cmath>
#include <functional>
#include <type_traits>

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

using TStatement = TSQLiteDB::TStatement;

// Ends each line with a newline, so that neighbouring clauses never run together.
std::string Join(const std::vector<std::string>& Lines) {
  std::string S;
  for (const auto& L : Lines) S += L + "\n";
  return S;
}

// Adds only conditions that start with AND, so a WHERE must already stand in Lines. A name gets
// its placeholder only when it is not empty, the same test BindFilter makes before it binds;
// change the two together.
void AppendFilter(std::vector<std::string>& Lines, const TUsageFilter& F) {
  switch (F.Status) {
    case hsOnPeakHour: Lines.emplace_back("AND STATUS = 'P'"); break;
    case hsOffPeakHour: Lines.emplace_back("AND STATUS = 'N'"); break;
    default: Lines.emplace_back("AND STATUS <> 'I'"); break;
  }
  if (!F.UserName.empty()) Lines.emplace_back("AND USER_NAME = :USER_NAME");
  if (!F.AdapterName.empty()) Lines.emplace_back("AND ADAPTER_NAME = :ADAPTER_NAME");
}

void BindFilter(TMeterixDB& Db, const TUsageFilter& F) {
  if (!F.UserName.empty()) Db.BindTextByName("USER_NAME", F.UserName);
  if (!F.AdapterName.empty()) Db.BindTextByName("ADAPTER_NAME", F.AdapterName);
}

// A blank description is stored as an empty text, not NULL: bound as the
// connection binds empty texts (as NULL), it would match no row.
void BindProcess(TMeterixDB& Db, const TProcessKey& P) {
  const bool EmptyAsNull = Db.EmptyTextAsNull;
  Db.EmptyTextAsNull = false;
  Db.BindTextByName("FILE_BASE", P.FileBase);
  Db.BindTextByName("FILE_DESC", P.FileDesc);
  Db.EmptyTextAsNull = EmptyAsNull;
}

// The traffic of View grouped by Key ("DAY" or "HOUR") where Where holds,
// newest first, rows without traffic left out; Bind binds Where's values.
template <class TRow>
std::vector<TRow> Grouped(TMeterixDB& Db, const char* View, const std::string& Key, const std::string& Where,
                          const TProcessKey* Process, const TUsageFilter& Filter,
                          const std::function<void()>& Bind) {
  // View, Key and Where become part of the SQL text, as SQLite cannot bind a table or column name;
  // they must stay constants of this code. The order counts: WHERE opens the conditions, the AND
  // lines follow, and GROUP BY comes last.
  std::vector<std::string> Lines = {"SELECT " + Key + ",", "TOTAL(DATA_IN) AS DATA_IN,",
                                    "TOTAL(DATA_OUT) AS DATA_OUT", std::string("FROM ") + View, "WHERE " + Where};
  if (Process) Lines.emplace_back("AND FILE_BASE = :FILE_BASE AND FILE_DESC = :FILE_DESC");
  AppendFilter(Lines, Filter);
  Lines.insert(Lines.end(), {"GROUP BY " + Key, "ORDER BY " + Key + " DESC"});
  std::vector<TRow> Rows;
  // Binding, stepping and column reads all go through Db, not through the statement object, so the
  // lock is held from here until the rows are collected.
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, Join(Lines));
  Bind();
  if (Process) BindProcess(Db, *Process);
  BindFilter(Db, Filter);
  while (Db.Step()) {
    TRow Row;
    if constexpr (std::is_same_v<TRow, TUsageDay>) {
      Row.Day = Db.ColumnDateByName("DAY");
    } else {
      // A damaged hour has no place among a day's children.
      const int64_t Hour = Db.ColumnInt64ByName("HOUR");
      // Hours 0 to 23 pass; a group for hour 24 or -1 is skipped, and its traffic is missing from
      // the list.
      if (Hour < 0 || Hour > 23) continue;
      Row.Hour = int(Hour);
    }
    // TOTAL gives a floating sum, which is turned into a whole count here.
    Row.DataIn = SaturatedByteCount(Db.ColumnDoubleByName("DATA_IN"));
    Row.DataOut = SaturatedByteCount(Db.ColumnDoubleByName("DATA_OUT"));
    // One direction is enough to keep a row: 0 in and 10 out stays, 0 and 0 goes.
    if (Row.DataIn != 0 || Row.DataOut != 0) Rows.push_back(Row);
  }
  Statement.Close();
  return Rows;
}

std::vector<TUsageDay> Days(TMeterixDB& Db, const char* View, const TProcessKey* Process, TDateTime DayLo,
                            TDateTime DayHi, const TUsageFilter& Filter) {
  // BETWEEN includes both ends, so equal bounds ask for a single day. The lambda holds references
  // to the parameters, which is enough because Grouped calls it before returning.
  return Grouped<TUsageDay>(Db, View, "DAY", "DAY BETWEEN :DAY_LO AND :DAY_HI", Process, Filter, [&] {
    Db.BindDateByName("DAY_LO", DayLo);
    Db.BindDateByName("DAY_HI", DayHi);
  });
}

// Summed per hour: a day has one row per adapter and user in each hour.
std::vector<TUsageHourSum> Hours(TMeterixDB& Db, const char* View, const TProcessKey* Process, TDateTime Day,
                                 const TUsageFilter& Filter) {
  // With two adapters that moved 100 and 50 bytes in hour 9, the result has one entry for hour 9
  // with 150.
  return Grouped<TUsageHourSum>(Db, View, "HOUR", "DAY = :DAY", Process, Filter,
                                [&] { Db.BindDateByName("DAY", Day); });
}

}  // namespace

std::vector<TUsageDay> GetUsageDays(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi, const TUsageFilter& Filter) {
  return Days(Db, "USAGE_WITH_STATUS", nullptr, DayLo, DayHi, Filter);
}

std::vector<TUsageHourSum> GetUsageHours(TMeterixDB& Db, TDateTime Day, const TUsageFilter& Filter) {
  return Hours(Db, "USAGE_WITH_STATUS", nullptr, Day, Filter);
}

std::vector<TUsageDay> GetProcessUsageDays(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi,
                                           const TProcessKey& Process, const TUsageFilter& Filter) {
  return Days(Db, "PROCESS_USAGE_WITH_STATUS", &Process, DayLo, DayHi, Filter);
}

std::vector<TUsageHourSum> GetProcessUsageHours(TMeterixDB& Db, TDateTime Day, const TProcessKey& Process,
                                                const TUsageFilter& Filter) {
  return Hours(Db, "PROCESS_USAGE_WITH_STATUS", &Process, Day, Filter);
}

void SetProcessExcluded(TMeterixDB& Db, const std::string& FileName, bool Excluded) {
  TSQLiteDBEx::TGuard Guard(Db);
  // The flag has to be written before the sums, because the second statement reads EXCLUDED to
  // decide which programs count.
  Db.InTransaction([&] {
    {
      TStatement Statement(Db, "UPDATE PROCESS SET EXCLUDED = :EXCLUDED WHERE FILE_NAME = :FILE_NAME");
      Db.BindInt64ByName("EXCLUDED", Excluded ? 1 : 0);
      Db.BindTextByName("FILE_NAME", FileName);
      Db.ExecPrepared();
      Statement.Close();
    }
    // Only the rows that hold this program's traffic can change; the sum
    // stops at the largest stored count instead of failing on a damaged row.
    TStatement Statement(
        Db,
        "UPDATE USAGE SET DATA_IN = (SELECT CAST(MIN(TOTAL(PU.DATA_IN), 9223372036854775807) AS INTEGER) FROM "
        "PROCESS_USAGE PU JOIN PROCESS P ON PU.PROCESS_ID = P.ID WHERE PU.USAGE_ID = USAGE.ID AND P.EXCLUDED = 0), "
        "DATA_OUT = (SELECT CAST(MIN(TOTAL(PU.DATA_OUT), 9223372036854775807) AS INTEGER) FROM PROCESS_USAGE PU "
        "JOIN PROCESS P ON PU.PROCESS_ID = P.ID WHERE PU.USAGE_ID = USAGE.ID AND P.EXCLUDED = 0) WHERE ID IN "
        "(SELECT PU.USAGE_ID FROM PROCESS_USAGE PU JOIN PROCESS P ON PU.PROCESS_ID = P.ID WHERE P.FILE_NAME = "
        ":FILE_NAME)");
    // A usage row with programs of 100 and 40 bytes becomes 100 when the second is excluded and
    // 140 when it is counted again. If no counted program is left, TOTAL over no rows gives 0
    // rather than NULL.
    Db.BindTextByName("FILE_NAME", FileName);
    Db.ExecPrepared();
    Statement.Close();
  });
}

}  // namespace Meterix
