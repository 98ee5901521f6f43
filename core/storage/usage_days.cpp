#include "core/storage/usage_days.h"

#include <cmath>

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

using TStatement = TSQLiteDB::TStatement;

constexpr const char* DirtyTable = "temp.METERIX_USAGE_DAYS_DIRTY";
// Trigger bodies may not name the schema; a temporary trigger finds the
// temporary table first.
constexpr const char* DirtyTableInTrigger = "METERIX_USAGE_DAYS_DIRTY";
constexpr double ExactLimit = 9007199254740992.0;  // 2^53

// The earliest changed day, kept in the one row: NULL when nothing changed,
// '' when everything must be read again.  Days that are not texts never
// match a report's day range, so their changes do not matter.
std::string MarkDay(const char* Day) {
  return std::string("UPDATE ") + DirtyTableInTrigger + " SET DAY = CASE WHEN typeof(" + Day +
         ") <> 'text' THEN DAY WHEN DAY IS NULL OR " + Day + " < DAY THEN " + Day + " ELSE DAY END;";
}
const std::string MarkAll = std::string("UPDATE ") + DirtyTableInTrigger + " SET DAY = '';";

struct TTrigger {
  const char* Name;
  const char* Event;
  std::string Body;
};

const std::vector<TTrigger>& Triggers() {
  static const std::vector<TTrigger> List = {
      {"METERIX_USAGE_DAYS_INS", "AFTER INSERT ON main.USAGE", MarkDay("NEW.DAY")},
      {"METERIX_USAGE_DAYS_UPD", "AFTER UPDATE ON main.USAGE", MarkDay("OLD.DAY") + MarkDay("NEW.DAY")},
      {"METERIX_USAGE_DAYS_DEL", "AFTER DELETE ON main.USAGE", MarkDay("OLD.DAY")},
      {"METERIX_USAGE_DAYS_HOUR_INS", "AFTER INSERT ON main.HOUR", MarkAll},
      {"METERIX_USAGE_DAYS_HOUR_UPD", "AFTER UPDATE ON main.HOUR", MarkAll},
      {"METERIX_USAGE_DAYS_HOUR_DEL", "AFTER DELETE ON main.HOUR", MarkAll},
      // The minute save touches ADAPTER's other columns all the time; only
      // what the report's names are matched through counts.
      {"METERIX_USAGE_DAYS_ADAPTER_INS", "AFTER INSERT ON main.ADAPTER", MarkAll},
      {"METERIX_USAGE_DAYS_ADAPTER_UPD", "AFTER UPDATE OF ID, NAME ON main.ADAPTER", MarkAll},
      {"METERIX_USAGE_DAYS_ADAPTER_DEL", "AFTER DELETE ON main.ADAPTER", MarkAll},
      {"METERIX_USAGE_DAYS_USER_INS", "AFTER INSERT ON main.USER", MarkAll},
      {"METERIX_USAGE_DAYS_USER_UPD", "AFTER UPDATE OF ID, NAME ON main.USER", MarkAll},
      {"METERIX_USAGE_DAYS_USER_DEL", "AFTER DELETE ON main.USER", MarkAll},
  };
  return List;
}

}  // namespace

TUsageDays::TUsageDays(TMeterixDB& Db) : FDb(Db) {}

TUsageDays::~TUsageDays() {
  try {
    TSQLiteDBEx::TGuard Guard(FDb);
    DropTriggers();
  } catch (...) {
    // A connection that fails here is closing anyway; its temporary
    // objects go with it.
  }
}

bool TUsageDays::TriggersInPlace() {
  if (FGeneration != static_cast<int64_t>(FDb.ContentGeneration())) return false;
  TStatement Statement(FDb, "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger' AND name LIKE "
                            "'METERIX\\_USAGE\\_DAYS\\_%' ESCAPE '\\'");
  const int64_t N = FDb.Step() ? FDb.ColumnInt64(0) : 0;
  Statement.Close();
  return N == static_cast<int64_t>(Triggers().size());
}

void TUsageDays::CreateTriggers() {
  DropTriggers();
  FDb.Exec(std::string("CREATE TEMP TABLE IF NOT EXISTS ") + DirtyTable + " (DAY)");
  FDb.Exec(std::string("DELETE FROM ") + DirtyTable);
  FDb.Exec(std::string("INSERT INTO ") + DirtyTable + " VALUES (NULL)");
  for (const TTrigger& T : Triggers())
    FDb.Exec(std::string("CREATE TEMP TRIGGER ") + T.Name + " " + T.Event + " BEGIN " + T.Body + " END");
  FGeneration = static_cast<int64_t>(FDb.ContentGeneration());
}

void TUsageDays::DropTriggers() {
  for (const TTrigger& T : Triggers()) FDb.Exec(std::string("DROP TRIGGER IF EXISTS temp.") + T.Name);
}

void TUsageDays::Suspend() {
  TSQLiteDBEx::TGuard Guard(FDb);
  DropTriggers();
  FGeneration = -1;
  FFull = true;
}

int64_t TUsageDays::DataVersion() {
  TStatement Statement(FDb, "PRAGMA data_version");
  const int64_t V = FDb.Step() ? FDb.ColumnInt64(0) : -1;
  Statement.Close();
  return V;
}

void TUsageDays::Refresh(const std::string& UserName, const std::string& AdapterName) {
  TSQLiteDBEx::TGuard Guard(FDb);
  bool Full = FFull || !FLoaded || UserName != FUserName || AdapterName != FAdapterName;
  if (!TriggersInPlace()) {
    CreateTriggers();
    Full = true;
  }
  // Read before the pass: a commit of another connection after this point
  // shows at the next refresh.
  const int64_t Version = DataVersion();
  Full = Full || Version != FDataVersion;
  std::string From;
  bool Changed = Full;
  if (!Full) {
    TStatement Statement(FDb, std::string("SELECT DAY FROM ") + DirtyTable);
    if (FDb.Step() && !FDb.ColumnIsNull(0)) {
      From = FDb.ColumnText(0);
      Changed = true;
      Full = From.empty();
    }
    Statement.Close();
  }
  FDb.Exec(std::string("UPDATE ") + DirtyTable + " SET DAY = NULL");
  FUserName = UserName;
  FAdapterName = AdapterName;
  FLoaded = false;
  if (Full) From.clear();
  if (Changed) ReadFrom(From);
  FLastRead = !Changed ? rkNothing : Full ? rkEverything : rkFromDay;
  FLastReadFrom = From;
  FDataVersion = Version;
  FFull = false;
  FLoaded = true;
}

void TUsageDays::ReadFrom(const std::string& FromDay) {
  // The same rows as the USAGE_WITH_STATUS view, summed here by the stored
  // day text and the hour's status.  Grouping in the statement sorted every
  // row through a temporary tree and tested each count in an expression;
  // the rows of a day come one after another, so the sums are kept in place.
  // USAGE is read first (CROSS JOIN keeps that order): in file order, or by
  // the day index from a day on.  Led by the adapters and users, the
  // planner took every row through the unique index and then the table.
  std::string SQL =
      "SELECT U.DAY, H.STATUS = 'P', U.DATA_IN, U.DATA_OUT "
      "FROM USAGE U CROSS JOIN HOUR H ON strftime('%w', U.DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY "
      "CROSS JOIN ADAPTER A ON A.ID = U.ADAPTER_ID CROSS JOIN USER US ON US.ID = U.USER_ID "
      "WHERE typeof(U.DAY) = 'text' AND H.STATUS IN ('P', 'N')";
  if (!FromDay.empty()) SQL += " AND U.DAY >= :FROM_DAY";
  if (!FUserName.empty()) SQL += " AND US.NAME = :USER_NAME";
  if (!FAdapterName.empty()) SQL += " AND A.NAME = :ADAPTER_NAME";
  if (FromDay.empty())
    FDays.clear();
  else
    FDays.erase(FDays.lower_bound(FromDay), FDays.end());
  TStatement Statement(FDb, SQL);
  if (!FromDay.empty()) FDb.BindTextByName("FROM_DAY", FromDay);
  if (!FUserName.empty()) FDb.BindTextByName("USER_NAME", FUserName);
  if (!FAdapterName.empty()) FDb.BindTextByName("ADAPTER_NAME", FAdapterName);
  // A count is summed while it reads as a whole number in [0, 2^53) and
  // the sum stays below 2^53: the value TOTAL adds is the same reading, so
  // the sum is what the floating TOTAL gives, exactly.
  const auto Add = [](TPart& Part, double In, double Out) {
    ++Part.Rows;
    if (!Part.Sound) return;
    const auto Fits = [](double V) { return V >= 0 && V < ExactLimit && V == std::floor(V); };
    if (!Fits(In) || !Fits(Out) || Part.In + In >= ExactLimit || Part.Out + Out >= ExactLimit) {
      Part.Sound = false;
      return;
    }
    Part.In += In;
    Part.Out += Out;
  };
  std::string Key;
  TDay* Day = nullptr;
  while (FDb.Step()) {
    // The rows of one day mostly follow each other: the map is searched
    // only when the day changes.
    const std::string Text = FDb.ColumnText(0);
    if (!Day || Text != Key) {
      Key = Text;
      Day = &FDays[Key];
    }
    Add(FDb.ColumnInt(1) != 0 ? Day->Peak : Day->OffPeak, FDb.ColumnDouble(2), FDb.ColumnDouble(3));
  }
  Statement.Close();
}

TUsageTotals TUsageDays::Totals(TDateTime DayLo, TDateTime DayHi, THourStatus Status) {
  TUsageTotals T;
  T.PeriodStart = DayLo;
  T.PeriodEnd = DayHi;
  // Bound as NULL, these bounds match nothing; the statement says so itself.
  if (FDb.ZeroDateAsNull && (std::fabs(DayLo) < 1e-12 || std::fabs(DayHi) < 1e-12))
    return FDb.GetUsage(DayLo, DayHi, Status, FUserName, FAdapterName);
  const std::string Lo = FormatSQLDate(DayLo), Hi = FormatSQLDate(DayHi);
  if (Hi < Lo) return T;
  uint64_t In = 0, Out = 0;
  const std::string* First = nullptr;
  const std::string* Last = nullptr;
  for (auto It = FDays.lower_bound(Lo); It != FDays.end() && It->first <= Hi; ++It) {
    for (const TPart* Part : {&It->second.Peak, &It->second.OffPeak}) {
      const bool Counted = Status == hsIgnoreHour || (Status == hsOnPeakHour) == (Part == &It->second.Peak);
      if (!Counted || Part->Rows == 0) continue;
      if (!Part->Sound) return FDb.GetUsage(DayLo, DayHi, Status, FUserName, FAdapterName);
      In += static_cast<uint64_t>(Part->In);
      Out += static_cast<uint64_t>(Part->Out);
      if (!First) First = &It->first;
      Last = &It->first;
    }
  }
  // Beyond 2^53 the statement's floating sum may round; ask it.
  if (static_cast<double>(In) >= ExactLimit || static_cast<double>(Out) >= ExactLimit)
    return FDb.GetUsage(DayLo, DayHi, Status, FUserName, FAdapterName);
  T.DataIn = In;
  T.DataOut = Out;
  if (First) {
    T.FirstDay = DateOf(ParseSQLDateTime(*First));
    T.LastDay = DateOf(ParseSQLDateTime(*Last));
  }
  return T;
}

std::vector<TDateTime> TUsageDays::DaysWithData(TDateTime DayLo, TDateTime DayHi, THourStatus Status) const {
  std::vector<TDateTime> Days;
  const std::string Lo = FormatSQLDate(DayLo), Hi = FormatSQLDate(DayHi);
  if (Hi < Lo) return Days;
  for (auto It = FDays.lower_bound(Lo); It != FDays.end() && It->first <= Hi; ++It) {
    const int64_t Rows = Status == hsOnPeakHour    ? It->second.Peak.Rows
                         : Status == hsOffPeakHour ? It->second.OffPeak.Rows
                                                   : It->second.Peak.Rows + It->second.OffPeak.Rows;
    if (Rows == 0) continue;
    const TDateTime Day = DateOf(ParseSQLDateTime(It->first));
    // A text that is not a day reads as 0; a day's row only once.
    if (Day != 0 && (Days.empty() || Days.back() != Day)) Days.push_back(Day);
  }
  return Days;
}

}  // namespace Meterix
