#include "core/storage/usage_days.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// A count is summed while it reads as a whole number in [0, 2^53) and the
// sum stays below 2^53: the value TOTAL adds is the same reading, so the sum
// is what the floating TOTAL gives, exactly.
void TUsageDays::AddRow(TPart& Part, double In, double Out) {
  ++Part.Rows;
  if (!Part.Sound) return;
  const auto Fits = [](double V) { return V >= 0 && V < ExactLimit && V == std::floor(V); };
  if (!Fits(In) || !Fits(Out) || Part.In + In >= ExactLimit || Part.Out + Out >= ExactLimit) {
    Part.Sound = false;
    return;
  }
  Part.In += In;
  Part.Out += Out;
}

// An hour's sum joins its day's part.  The counts are not negative, so the
// sum of the whole part stays below 2^53 exactly when every partial sum row
// by row did: the result is the one adding the rows one by one gives.
void TUsageDays::AddPart(TPart& Part, const TPart& Hour) {
  Part.Rows += Hour.Rows;
  if (!Part.Sound) return;
  if (!Hour.Sound || Part.In + Hour.In >= ExactLimit || Part.Out + Hour.Out >= ExactLimit) {
    Part.Sound = false;
    return;
  }
  Part.In += Hour.In;
  Part.Out += Hour.Out;
}

bool TUsageDays::ReadHourGrid(THourGrid& Grid) {
  for (auto& Day : Grid) Day.fill(0);
  // The report's join matches a row's week day (strftime's '0' to '6',
  // compared as a number) and its hour against these columns.  A week day
  // that is not a whole number never matches; an hour that is not a whole
  // number of 0 to 23 could match a row's equally odd hour, which only the
  // join itself gets right.
  TStatement Statement(FDb,
                       "SELECT WEEK_DAY, HOUR_DAY, STATUS = 'P', STATUS IN ('P', 'N'), typeof(WEEK_DAY) = 'integer', "
                       "typeof(HOUR_DAY) = 'integer' FROM HOUR");
  bool Plain = true;
  while (FDb.Step()) {
    const int64_t WeekDay = FDb.ColumnInt64(0), Hour = FDb.ColumnInt64(1);
    if (FDb.ColumnInt(4) == 0 || WeekDay < 0 || WeekDay > 6) continue;
    if (FDb.ColumnInt(5) == 0 || Hour < 0 || Hour > 23) {
      Plain = false;
      continue;
    }
    if (FDb.ColumnInt(3) != 0) Grid[WeekDay][Hour] = FDb.ColumnInt(2) != 0 ? 'P' : 'N';
  }
  Statement.Close();
  return Plain;
}

std::vector<int64_t> TUsageDays::IdsNamed(const char* Table, const std::string& Name) {
  std::vector<int64_t> Ids;
  TStatement Statement(FDb, std::string("SELECT ID FROM ") + Table + (Name.empty() ? "" : " WHERE NAME = :NAME"));
  if (!Name.empty()) FDb.BindTextByName("NAME", Name);
  while (FDb.Step()) Ids.push_back(FDb.ColumnInt64(0));
  Statement.Close();
  std::sort(Ids.begin(), Ids.end());
  return Ids;
}

void TUsageDays::ReadFrom(const std::string& FromDay) {
  if (FromDay.empty())
    FDays.clear();
  else
    FDays.erase(FDays.lower_bound(FromDay), FDays.end());
  THourGrid Grid;
  if (!ReadHourGrid(Grid)) {
    ReadThroughJoin(FromDay);
    return;
  }
  // The rows are read as they lie in USAGE (or by the day index from a day
  // on) and summed per stored day text and hour; the week day, the HOUR
  // grid, the adapter and the user are then applied once per day instead
  // of once per row.  What the report's join matches, this matches: an
  // adapter or user id is a whole number equal to an existing row's ID (a
  // column of integer affinity holds no other number that could equal
  // one), the hour a whole number with a cell in the grid, the day a text
  // whose strftime week day SQLite itself gives below.
  const std::vector<int64_t> Adapters = IdsNamed("ADAPTER", FAdapterName);
  const std::vector<int64_t> Users = IdsNamed("USER", FUserName);
  using THours = std::array<TPart, 24>;
  std::vector<std::pair<std::string, THours>> Read;
  std::unordered_map<std::string, size_t> Index;
  std::string Key;
  THours* Hours = nullptr;
  const auto Known = [](const std::vector<int64_t>& Ids, sqlite3_value* V) {
    return sqlite3_value_type(V) == SQLITE_INTEGER && std::binary_search(Ids.begin(), Ids.end(), sqlite3_value_int64(V));
  };
  std::string SQL =
      "SELECT COUNT(meterix_usage_day_row(DAY, HOUR, ADAPTER_ID, USER_ID, DATA_IN, DATA_OUT)) FROM USAGE";
  if (!FromDay.empty()) SQL += " WHERE DAY >= :FROM_DAY";
  FDb.VisitRows(
      SQL, "meterix_usage_day_row", 6, [&] { if (!FromDay.empty()) FDb.BindTextByName("FROM_DAY", FromDay); },
      [&](sqlite3_value** V) {
        if (sqlite3_value_type(V[0]) != SQLITE_TEXT || sqlite3_value_type(V[1]) != SQLITE_INTEGER) return;
        const int64_t Hour = sqlite3_value_int64(V[1]);
        if (Hour < 0 || Hour > 23 || !Known(Adapters, V[2]) || !Known(Users, V[3])) return;
        const std::string_view Day(reinterpret_cast<const char*>(sqlite3_value_text(V[0])),
                                   static_cast<size_t>(sqlite3_value_bytes(V[0])));
        // The rows of one day mostly follow each other.
        if (!Hours || Day != Key) {
          Key.assign(Day);
          auto [It, New] = Index.try_emplace(Key, Read.size());
          if (New) Read.emplace_back(Key, THours{});
          Hours = &Read[It->second].second;
        }
        AddRow((*Hours)[Hour], sqlite3_value_double(V[4]), sqlite3_value_double(V[5]));
      });
  // The week day of each text as the join computes it.
  TStatement Statement(FDb, "SELECT strftime('%w', :DAY)");
  for (const auto& [Text, DayHours] : Read) {
    FDb.BindTextByName("DAY", Text);
    const bool Some = FDb.Step() && !FDb.ColumnIsNull(0);
    const int WeekDay = Some ? FDb.ColumnInt(0) : -1;
    FDb.Reset();
    if (WeekDay < 0 || WeekDay > 6) continue;
    TDay* Day = nullptr;
    for (int H = 0; H < 24; ++H) {
      const char Status = Grid[WeekDay][H];
      if (Status == 0 || DayHours[H].Rows == 0) continue;
      if (!Day) Day = &FDays[Text];
      AddPart(Status == 'P' ? Day->Peak : Day->OffPeak, DayHours[H]);
    }
  }
  Statement.Close();
}

void TUsageDays::ReadThroughJoin(const std::string& FromDay) {
  // The same rows as the USAGE_WITH_STATUS view, summed by the stored day
  // text and the hour's status.  USAGE is read first (CROSS JOIN keeps that
  // order): in file order, or by the day index from a day on.
  std::string SQL =
      "SELECT U.DAY, H.STATUS = 'P', U.DATA_IN, U.DATA_OUT "
      "FROM USAGE U CROSS JOIN HOUR H ON strftime('%w', U.DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY "
      "CROSS JOIN ADAPTER A ON A.ID = U.ADAPTER_ID CROSS JOIN USER US ON US.ID = U.USER_ID "
      "WHERE typeof(U.DAY) = 'text' AND H.STATUS IN ('P', 'N')";
  if (!FromDay.empty()) SQL += " AND U.DAY >= :FROM_DAY";
  if (!FUserName.empty()) SQL += " AND US.NAME = :USER_NAME";
  if (!FAdapterName.empty()) SQL += " AND A.NAME = :ADAPTER_NAME";
  TStatement Statement(FDb, SQL);
  if (!FromDay.empty()) FDb.BindTextByName("FROM_DAY", FromDay);
  if (!FUserName.empty()) FDb.BindTextByName("USER_NAME", FUserName);
  if (!FAdapterName.empty()) FDb.BindTextByName("ADAPTER_NAME", FAdapterName);
  while (FDb.Step()) {
    TDay& Day = FDays[FDb.ColumnText(0)];
    AddRow(FDb.ColumnInt(1) != 0 ? Day.Peak : Day.OffPeak, FDb.ColumnDouble(2), FDb.ColumnDouble(3));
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
