// The usage summaries of the database object.  Statements are built as lines
// joined by line breaks; user and adapter names are bound as values.  Where
// a statement needs the current time it binds the program's clock (":NOW")
// instead of asking SQLite, so that every part of the program agrees on
// "now" and tests can pin it.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/formats/date_format.h"
#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

std::string Join(const std::vector<std::string>& Lines) {
  std::string S;
  for (const auto& L : Lines) S += L + "\n";
  return S;
}

std::string StatusLine(THourStatus Status, const std::string& Column = "STATUS") {
  switch (Status) {
    case hsOnPeakHour:
      return "AND " + Column + " = 'P'";
    case hsOffPeakHour:
      return "AND " + Column + " = 'N'";
    default:
      return "AND " + Column + " <> 'I'";
  }
}

void AddNameFilters(std::vector<std::string>& Lines, const std::string& UserName, const std::string& AdapterName) {
  if (!UserName.empty()) Lines.emplace_back("AND USER_NAME = :USER_NAME");
  if (!AdapterName.empty()) Lines.emplace_back("AND ADAPTER_NAME = :ADAPTER_NAME");
}

const std::vector<std::string> TotalsColumns = {
    "SELECT",
    "TOTAL(DATA_IN) AS DATA_IN,",
    "TOTAL(DATA_OUT) AS DATA_OUT,",
    "COALESCE(MIN(DAY), 0) AS DAY_LO,",
    "COALESCE(MAX(DAY), 0) AS DAY_HI",
};

}  // namespace

TUsageTotals TMeterixDB::RunTotalsQuery(const std::string& SQL, const std::string& UserName,
                                        const std::string& AdapterName, const std::function<void()>& BindMore) {
  TUsageTotals T;
  TGuard Guard(*this);
  TStatement Statement(*this, SQL);
  if (!UserName.empty()) BindTextByName("USER_NAME", UserName);
  if (!AdapterName.empty()) BindTextByName("ADAPTER_NAME", AdapterName);
  BindMore();
  if (Step()) {
    T.FirstDay = ColumnDateByName("DAY_LO");
    T.LastDay = ColumnDateByName("DAY_HI");
    T.DataIn = SaturatedByteCount(ColumnDoubleByName("DATA_IN"));
    T.DataOut = SaturatedByteCount(ColumnDoubleByName("DATA_OUT"));
  }
  Statement.Close();
  return T;
}

TUsageTotals TMeterixDB::GetUsage(TDateTime DayLo, TDateTime DayHi, THourStatus Status, const std::string& UserName,
                                  const std::string& AdapterName) {
  std::vector<std::string> Lines = TotalsColumns;
  Lines.insert(Lines.end(), {"FROM USAGE_WITH_STATUS", "WHERE DAY BETWEEN :DAY_LO AND :DAY_HI", StatusLine(Status)});
  AddNameFilters(Lines, UserName, AdapterName);
  TUsageTotals T = RunTotalsQuery(Join(Lines), UserName, AdapterName, [&] {
    BindDateByName("DAY_LO", DayLo);
    BindDateByName("DAY_HI", DayHi);
  });
  T.PeriodStart = DayLo;
  T.PeriodEnd = DayHi;
  return T;
}

TUsageTotals TMeterixDB::GetRecentUsage(THourStatus Status, int Hours, const std::string& UserName,
                                        const std::string& AdapterName) {
  // The day bounds select the same rows as the hour arithmetic (a row can
  // only qualify when its day lies between the day of "now less the window"
  // and today) and let SQLite use the day index instead of reading every
  // row of the table.
  std::vector<std::string> Lines = TotalsColumns;
  Lines.insert(Lines.end(), {"FROM USAGE_WITH_STATUS", "WHERE", "(", "julianday(:NOW)", " - ",
                             "julianday(datetime(day, '+' || hour || ' hour'))", ") * 24 BETWEEN 0 AND :HOURS",
                             "AND DAY BETWEEN :DAY_FROM AND :DAY_TO", StatusLine(Status)});
  AddNameFilters(Lines, UserName, AdapterName);
  const TDateTime Current = Now();
  const double H = static_cast<double>(Hours);
  return RunTotalsQuery(Join(Lines), UserName, AdapterName, [&] {
    BindDateTimeByName("NOW", Current);
    BindDoubleByName("HOURS", H);
    BindDateByName("DAY_FROM", Current - std::max(H, 0.0) / 24.0);
    BindDateByName("DAY_TO", Current);
  });
}

TUsageTotals TMeterixDB::GetAllUsage(std::string& FirstDayText, THourStatus Status, const std::string& UserName,
                                     const std::string& AdapterName) {
  TUsageTotals T = GetUsage(0, Today(), Status, UserName, AdapterName);
  FirstDayText = FormatShortDate(T.FirstDay);
  return T;
}

namespace {

// The list shows the base name in place of a blank description.
void ShowBaseWhenBlank(TProcessUsageItem& Item) {
  bool Blank = true;
  for (unsigned char C : Item.FileDesc) Blank = Blank && C <= 32;
  if (Blank) Item.FileDesc = Item.FileBase;
}

// Through the view, grouped by base name and description in SQL: used when
// a count is damaged, where only the statement's own floating sum gives
// the figures every other reader shows.
TProcessUsageList ProcessUsageByView(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi, THourStatus Status,
                                     const std::string& UserName, const std::string& AdapterName) {
  std::vector<std::string> Lines = {"WITH",
                                    "LATEST_PROCESS AS (SELECT FILE_BASE, FILE_DESC, MAX(ID) AS MAX_ID",
                                    "FROM PROCESS GROUP BY FILE_BASE, FILE_DESC),",
                                    "USAGE_SUMMARY AS (SELECT PU.FILE_BASE, PU.FILE_DESC,",
                                    "TOTAL(DATA_IN) AS DATA_IN,",
                                    "TOTAL(DATA_OUT) AS DATA_OUT,",
                                    "TOTAL(DATA_IN) + TOTAL(DATA_OUT) AS DATA_BOTH,",
                                    "COALESCE(MIN(DAY), 0) AS DAY_LO,",
                                    "COALESCE(MAX(DAY), 0) AS DAY_HI",
                                    "FROM PROCESS_USAGE_WITH_STATUS AS PU",
                                    "WHERE DAY BETWEEN :DAY_LO AND :DAY_HI",
                                    StatusLine(Status)};
  AddNameFilters(Lines, UserName, AdapterName);
  Lines.insert(Lines.end(), {"GROUP BY FILE_BASE, FILE_DESC", "HAVING DATA_BOTH > 0)",
                             "SELECT P.FILE_NAME, US.FILE_BASE, US.FILE_DESC, P.EXCLUDED,",
                             "US.DATA_IN, US.DATA_OUT, US.DATA_BOTH, US.DAY_LO, US.DAY_HI",
                             "FROM USAGE_SUMMARY AS US JOIN LATEST_PROCESS AS LP",
                             "ON LP.FILE_BASE = US.FILE_BASE AND LP.FILE_DESC = US.FILE_DESC",
                             "JOIN PROCESS AS P ON P.ID = LP.MAX_ID", "ORDER BY US.DATA_BOTH DESC"});
  TProcessUsageList List;
  TSQLiteDBEx::TGuard Guard(Db);
  TSQLiteDB::TStatement Statement(Db, Join(Lines));
  if (!UserName.empty()) Db.BindTextByName("USER_NAME", UserName);
  if (!AdapterName.empty()) Db.BindTextByName("ADAPTER_NAME", AdapterName);
  Db.BindDateByName("DAY_LO", DayLo);
  Db.BindDateByName("DAY_HI", DayHi);
  while (Db.Step()) {
    TProcessUsageItem Item;
    Item.FileName = Db.ColumnTextByName("FILE_NAME");
    Item.FileBase = Db.ColumnTextByName("FILE_BASE");
    Item.FileDesc = Db.ColumnTextByName("FILE_DESC");
    Item.StoredDesc = Item.FileDesc;
    Item.DataIn = SaturatedByteCount(Db.ColumnDoubleByName("DATA_IN"));
    Item.DataOut = SaturatedByteCount(Db.ColumnDoubleByName("DATA_OUT"));
    Item.Excluded = Db.ColumnBoolByName("EXCLUDED");
    ShowBaseWhenBlank(Item);
    List.push_back(std::move(Item));
  }
  Statement.Close();
  return List;
}


}  // namespace

TProcessUsageList TMeterixDB::GetProcessUsage(TDateTime DayLo, TDateTime DayHi, THourStatus Status,
                                              const std::string& UserName, const std::string& AdapterName) {
  // Summed per program row here, from the base tables' rows: the planner
  // walks the day index once instead of grouping the view's joined text
  // columns (twice as long), and the rows are added up in a map instead of
  // being sorted through a temporary tree and tested in an expression.
  std::string SQL =
      "SELECT PU.PROCESS_ID, typeof(PU.PROCESS_ID) = 'integer', PU.DATA_IN, PU.DATA_OUT\n"
      "FROM USAGE U JOIN HOUR H ON strftime('%w', U.DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY\n"
      "JOIN ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID\n"
      "JOIN PROCESS_USAGE PU ON PU.USAGE_ID = U.ID\n"
      "WHERE A.KIND = 3 AND U.DAY BETWEEN :DAY_LO AND :DAY_HI\n";
  SQL += StatusLine(Status, "H.STATUS") + "\n";
  if (!UserName.empty()) SQL += "AND US.NAME = :USER_NAME\n";
  if (!AdapterName.empty()) SQL += "AND A.NAME = :ADAPTER_NAME\n";
  // Sound while every count reads as a whole number in [0, 2^53) and the
  // sums stay below 2^53: TOTAL adds the same readings, so it gives the
  // same sums, exactly.
  constexpr double Exact = 9007199254740992.0;
  struct TSum {
    uint64_t In = 0, Out = 0;
    bool Sound = true;
  };
  struct TGroup {
    TSum Sum;
    bool Used = false;
    int64_t LatestId = -1;
    TProcessUsageItem Latest;
  };
  TGuard Guard(*this);
  std::unordered_map<int64_t, TSum> Sums;
  bool AllSound = true;
  {
    TStatement Statement(*this, SQL);
    if (!UserName.empty()) BindTextByName("USER_NAME", UserName);
    if (!AdapterName.empty()) BindTextByName("ADAPTER_NAME", AdapterName);
    BindDateByName("DAY_LO", DayLo);
    BindDateByName("DAY_HI", DayHi);
    int64_t LastId = 0;
    TSum* Sum = nullptr;
    while (Step()) {
      // An id stored as anything but a whole number is grouped by the
      // statement apart from the numbers; only the view's own sums answer.
      if (ColumnInt(1) == 0) {
        AllSound = false;
        break;
      }
      const int64_t Id = ColumnInt64(0);
      if (!Sum || Id != LastId) {
        Sum = &Sums[Id];
        LastId = Id;
      }
      const double In = ColumnDouble(2), Out = ColumnDouble(3);
      if (!Sum->Sound) continue;
      const auto Fits = [&](double V, uint64_t Already) {
        return V >= 0 && V == std::floor(V) && V < Exact - static_cast<double>(Already);
      };
      if (!Fits(In, Sum->In) || !Fits(Out, Sum->Out)) {
        Sum->Sound = false;
        continue;
      }
      Sum->In += static_cast<uint64_t>(In);
      Sum->Out += static_cast<uint64_t>(Out);
    }
    Statement.Close();
  }
  if (!AllSound) return ProcessUsageByView(*this, DayLo, DayHi, Status, UserName, AdapterName);
  std::map<std::pair<std::string, std::string>, TGroup> Groups;
  {
    TStatement Statement(*this, "SELECT ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED FROM PROCESS");
    while (Step()) {
      TProcessUsageItem Item;
      const int64_t Id = ColumnInt64(0);
      Item.FileName = ColumnText(1);
      Item.FileBase = ColumnText(2);
      Item.StoredDesc = ColumnText(3);
      Item.Excluded = ColumnBool(4);
      TGroup& G = Groups[{Item.FileBase, Item.StoredDesc}];
      if (Id > G.LatestId) {
        G.LatestId = Id;
        G.Latest = std::move(Item);
      }
      const auto It = Sums.find(Id);
      if (It == Sums.end()) continue;
      G.Used = true;
      G.Sum.In += It->second.In;
      G.Sum.Out += It->second.Out;
      G.Sum.Sound = G.Sum.Sound && It->second.Sound;
    }
    Statement.Close();
  }
  TProcessUsageList List;
  for (auto& [Key, G] : Groups) {
    if (!G.Used) continue;
    // A damaged count, or a sum past what a floating total holds exactly:
    // only the statement's own sum gives what other readers show.
    if (!G.Sum.Sound || static_cast<double>(G.Sum.In + G.Sum.Out) >= 9007199254740992.0)
      return ProcessUsageByView(*this, DayLo, DayHi, Status, UserName, AdapterName);
    if (G.Sum.In + G.Sum.Out == 0) continue;
    TProcessUsageItem Item = std::move(G.Latest);
    Item.FileBase = Key.first;
    Item.FileDesc = Item.StoredDesc = Key.second;
    Item.DataIn = G.Sum.In;
    Item.DataOut = G.Sum.Out;
    ShowBaseWhenBlank(Item);
    List.push_back(std::move(Item));
  }
  std::stable_sort(List.begin(), List.end(), [](const TProcessUsageItem& A, const TProcessUsageItem& B) {
    return A.DataIn + A.DataOut > B.DataIn + B.DataOut;
  });
  return List;
}

bool TMeterixDB::GetTotalUsage(uint64_t& Total, uint64_t& DataIn, uint64_t& DataOut, int& Days) {
  Total = DataIn = DataOut = 0;
  Days = 0;
  TGuard Guard(*this);
  TStatement Statement(*this,
                       "SELECT TOTAL(DATA_IN) AS DATA_IN, TOTAL(DATA_OUT) AS DATA_OUT, COALESCE(MIN(DAY), 0) AS "
                       "DAY_LO, COALESCE(MAX(DAY), 0) AS DAY_HI FROM USAGE");
  bool Result = false;
  if (Step()) {
    DataIn = SaturatedByteCount(ColumnDoubleByName("DATA_IN"));
    DataOut = SaturatedByteCount(ColumnDoubleByName("DATA_OUT"));
    Total = DataIn > UINT64_MAX - DataOut ? UINT64_MAX : DataIn + DataOut;
    if (Total != 0) {
      Days = static_cast<int>(std::llround(ColumnDateByName("DAY_HI") - ColumnDateByName("DAY_LO"))) + 1;
      Result = true;
    }
  }
  Statement.Close();
  return Result;
}

int TMeterixDB::GetProcessCount() {
  TGuard Guard(*this);
  TStatement Statement(*this, "SELECT COUNT(*) AS CNT FROM PROCESS");
  const int N = Step() ? ColumnIntByName("CNT") : 0;
  Statement.Close();
  return N;
}

bool TMeterixDB::GetBestSpeed(int64_t& MaxIn, int64_t& MaxOut) {
  MaxIn = MaxOut = 0;
  TGuard Guard(*this);
  TStatement Statement(*this,
                       "SELECT COALESCE(MAX(MAX_IN), 0) AS MAX_IN, COALESCE(MAX(MAX_OUT), 0) AS MAX_OUT "
                       "FROM SPEEDTEST");
  if (Step()) {
    MaxIn = ColumnInt64ByName("MAX_IN");
    MaxOut = ColumnInt64ByName("MAX_OUT");
  }
  Statement.Close();
  return MaxIn != 0 || MaxOut != 0;
}

double TMeterixDB::GetUptimePercent() {
  TGuard Guard(*this);
  auto Total = [this](const char* SQL) {
    TStatement Statement(*this, SQL);
    const int64_t Value = Step() ? ColumnInt64ByName("TOTAL") : 0;
    Statement.Close();
    return Value;
  };
  const int64_t Probes = Total("SELECT COALESCE(SUM(PING_COUNT), 0) AS TOTAL FROM UPTIME");
  if (Probes <= 0) return -1;
  const int64_t Down = Total("SELECT COALESCE(SUM(DURATION), 0) AS TOTAL FROM DOWNTIME");
  double R = (1.0 - static_cast<double>(Down) / (static_cast<double>(Probes) * 10.0)) * 100.0;
  if (R < 0) R = 0;
  return static_cast<double>(static_cast<float>(R));
}

THourStatus TMeterixDB::GetHourStatus() {
  const TDateTime Current = Now();
  const int Hour = DecodeTime(Current).Hour;
  if (CachedHour == Hour) return CachedHourStatus;
  CachedHour = Hour;
  TGuard Guard(*this);
  TStatement Statement(*this, Join({"SELECT STATUS FROM HOUR WHERE",
                                    "WEEK_DAY = CAST(strftime('%w', :NOW) AS INTEGER) AND",
                                    "HOUR_DAY = CAST(strftime('%H', :NOW) AS INTEGER)"}));
  BindDateTimeByName("NOW", Current);
  std::string Status;
  if (Step()) Status = ColumnText(0);
  Statement.Close();
  // A missing grid row counts like any letter other than 'P' and 'N'.
  CachedHourStatus = Status.empty() ? hsIgnoreHour
                     : Status[0] == 'P' ? hsOnPeakHour
                     : Status[0] == 'N' ? hsOffPeakHour
                                        : hsIgnoreHour;
  return CachedHourStatus;
}

}  // namespace Meterix
