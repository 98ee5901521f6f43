// The usage report's day sums: one pass over USAGE for the report's user
// and adapter gives, per stored day, the traffic of its peak and of its
// off-peak hours.  The pass sums each day's hours as the rows come and
// applies the week day and the HOUR grid once per day afterwards: asked of
// SQLite per row, the week day and the joins cost several times the
// reading itself.  Every date tab and the period panes then add days up
// instead of asking the database once per period, which on a few years of
// hourly rows is what made the window slow.
//
// Totals() answers exactly what TMeterixDB::GetUsage answers for the same
// days, status and names.  Days are keyed by their stored text and periods
// taken as text ranges, as the statement's BETWEEN takes them.  Sums are
// kept as whole numbers only while every row of a day is a sound count and
// the result stays below 2^53, where SQLite's floating TOTAL is exact too;
// a period touching anything else (a damaged row, a huge sum) is handed to
// GetUsage itself, so the two never differ.
//
// Keeping it current.  The sums are re-read only from the earliest day
// that changed: temporary triggers (of this connection only, gone with it)
// note that day in a temporary one-row table whenever USAGE is written,
// and any write to the HOUR grid or to an adapter's or user's name or id
// asks for everything.  Everything is also re-read when another
// connection committed (PRAGMA data_version moves; our own commits leave
// it alone), when the connection is a new one (a restore, a file taken up
// after a busy start), after Invalidate(), and for other names.
//
// All work runs under the database lock, on the thread that owns the
// window; the triggers cost one small update per written USAGE row, on
// every writer of this connection.  A large delete (the report's reset)
// calls Suspend() first: the triggers are dropped meanwhile and everything
// is read again afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/hour_status.h"
#include "core/storage/usage_totals.h"

namespace Meterix {

class TMeterixDB;

class TUsageDays {
 public:
  explicit TUsageDays(TMeterixDB& Db);
  ~TUsageDays();
  TUsageDays(const TUsageDays&) = delete;
  TUsageDays& operator=(const TUsageDays&) = delete;

  // Brings the sums up to date for the user and the adapter (empty: all).
  void Refresh(const std::string& UserName, const std::string& AdapterName);
  // What GetUsage(DayLo, DayHi, Status, user, adapter) answers, from the
  // sums of the last Refresh.
  TUsageTotals Totals(TDateTime DayLo, TDateTime DayHi, THourStatus Status);
  // The days from DayLo to DayHi that hold rows counted under Status,
  // ascending.
  std::vector<TDateTime> DaysWithData(TDateTime DayLo, TDateTime DayHi, THourStatus Status) const;

  // The next Refresh reads everything.
  void Invalidate() { FFull = true; }
  // Drops the triggers until the next Refresh, which reads everything.
  void Suspend();

  // What the last Refresh read: nothing, everything, or the days from one
  // on ("yyyy-mm-dd").
  enum TReadKind { rkNothing, rkEverything, rkFromDay };
  TReadKind LastRead() const { return FLastRead; }
  const std::string& LastReadFrom() const { return FLastReadFrom; }

 private:
  struct TPart {
    double In = 0, Out = 0;  // the sums, while Sound
    int64_t Rows = 0;
    bool Sound = true;  // every row a whole count in [0, 2^53), the sums below it
  };
  struct TDay {
    TPart Peak, OffPeak;
  };

  // Per week day (0 Sunday) and hour: 'P', 'N', or 0 where the report's
  // join finds no counted cell.
  using THourGrid = std::array<std::array<char, 24>, 7>;

  static void AddRow(TPart& Part, double In, double Out);
  static void AddPart(TPart& Part, const TPart& Hour);
  // False when a cell's hour is not a whole number of 0 to 23.
  bool ReadHourGrid(THourGrid& Grid);
  std::vector<int64_t> IdsNamed(const char* Table, const std::string& Name);
  void ReadThroughJoin(const std::string& FromDay);
  bool TriggersInPlace();
  void CreateTriggers();
  void DropTriggers();
  int64_t DataVersion();
  void ReadFrom(const std::string& FromDay);

  TMeterixDB& FDb;
  // The connection's content generation the triggers were made in; -1
  // while they are not in place.
  int64_t FGeneration = -1;
  bool FFull = true;
  bool FLoaded = false;
  int64_t FDataVersion = -1;
  std::string FUserName, FAdapterName;
  std::map<std::string, TDay> FDays;
  TReadKind FLastRead = rkNothing;
  std::string FLastReadFrom;
};

}  // namespace Meterix
