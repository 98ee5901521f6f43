// The AUTOREPORT rows (one automatic report job each) and the five reads
// an automatic report is made of.  Each function takes the database lock
// itself and holds it only while its statement runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class TMeterixDB;
class TSQLiteDB;

struct TAutoReportRow {
  std::string Name;  // the job's GUID text as stored
  int64_t Output = 0;
  int64_t Period = 0;
  int64_t Format = 0;
  // CONTENT has had no declared type since it was added, so it keeps
  // whatever class was bound; it is read as an integer whatever its class
  // (text '21' and real 21.0 both give 21) and only the low byte counts.
  uint8_t Content = 0;
  std::string Target;
  TDateTime LastRun = 0;  // a whole day; 0 when the job never succeeded
};

// Every row, ordered by PERIOD as the list shows them.
std::vector<TAutoReportRow> LoadAutoReportRows(TMeterixDB& Db);
// Inserts or replaces every row in one transaction; removes none.
void SaveAutoReportRows(TMeterixDB& Db, const std::vector<TAutoReportRow>& Rows);
// Sets LAST_RUN of the row Name only: a row deleted or edited meanwhile is
// neither brought back nor undone.  False when there is no such row.
bool StoreAutoReportLastRun(TMeterixDB& Db, const std::string& Name, TDateTime LastRun);
// False when there was no row Name to delete.
bool DeleteAutoReportRow(TMeterixDB& Db, const std::string& Name);

// One user's usage of one day, ignored hours left out.
struct TUserDayUsage {
  std::string User;
  TDateTime Day = 0;
  uint64_t DataIn = 0;
  uint64_t DataOut = 0;
};
// One application's usage over the period, ignored hours and excluded
// applications left out; the largest total first, then by description.
struct TApplicationUsage {
  std::string Description;
  uint64_t DataIn = 0;
  uint64_t DataOut = 0;
};
struct TSpeedTestRow {
  TDateTime Timestamp = 0;
  int32_t Ping = 0;
  int64_t AvgIn = 0, AvgOut = 0, MaxIn = 0, MaxOut = 0;
};

// Each calls Row once per row of the days First to Last, in report order,
// while the database lock is held.
void ReadReportUsage(TMeterixDB& Db, TDateTime First, TDateTime Last,
                     const std::function<void(const TUserDayUsage&)>& Row);
void ReadReportApplications(TMeterixDB& Db, TDateTime First, TDateTime Last,
                            const std::function<void(const TApplicationUsage&)>& Row);
void ReadReportSpeedTests(TMeterixDB& Db, TDateTime First, TDateTime Last,
                          const std::function<void(const TSpeedTestRow&)>& Row);
// Prepare and bind the UPTIME or DOWNTIME rows of the days First to Last,
// then hand the database holding the statement to Export (the exporters
// of traffic/uptime_export.h step it).
void ReadReportUptime(TMeterixDB& Db, TDateTime First, TDateTime Last, const std::function<void(TSQLiteDB&)>& Export);
void ReadReportDowntime(TMeterixDB& Db, TDateTime First, TDateTime Last,
                        const std::function<void(TSQLiteDB&)>& Export);

}  // namespace Meterix
