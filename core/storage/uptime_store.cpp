/*
 * Records ping results per day and hour and outages per day, and reads them back for display and
 * export. Each function takes the database lock first and holds it to its end, because the
 * connection has a single current statement that all callers share. Days are matched as stored
 * text: the key a day row carries is what the hour and outage queries bind.
 */
#include "core/storage/uptime_store.h"

#include "core/storage/sqlite_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

// The upsert keeps one row per day and hour. Probes of 40 and then 30 in the same hour leave
// BEST_PING 30, PING_TOTAL 70 and PING_COUNT 2.
void AddUptimeProbe(TSQLiteDBEx& Db, TDateTime At, int32_t BestPing) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES (:DAY, :HOUR, "
                       ":BEST_PING, :PING_TOTAL, 1) ON CONFLICT(DAY, HOUR) DO UPDATE SET BEST_PING = "
                       "MIN(BEST_PING, excluded.BEST_PING), PING_TOTAL = PING_TOTAL + excluded.PING_TOTAL, "
                       "PING_COUNT = PING_COUNT + 1");
  Db.BindDateByName("DAY", DateOf(At));
  Db.BindIntByName("HOUR", DecodeTime(At).Hour);
  Db.BindIntByName("BEST_PING", BestPing);
  Db.BindIntByName("PING_TOTAL", BestPing);
  Db.ExecPrepared();
  Statement.Close();
}

// The day comes from the start alone, so an outage from 23:50 lasting 1200 seconds counts wholly
// for the day it began.
void AddDowntime(TSQLiteDBEx& Db, TDateTime Began, int64_t Seconds) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "INSERT OR IGNORE INTO DOWNTIME (DAY, STARTED, DURATION) VALUES (:DAY, :STARTED, :DURATION)");
  Db.BindDateByName("DAY", DateOf(Began));
  Db.BindTimeByName("STARTED", TimeOf(Began));
  Db.BindInt64ByName("DURATION", Seconds);
  Db.ExecPrepared();
  Statement.Close();
}

// The mean weighs each hour equally, however many probes it had: hours with total 100 of 1 probe
// and 90 of 3 give 100 and 30, so 65.
std::vector<TUptimeDayRow> LoadUptimeDays(TSQLiteDBEx& Db) {
  std::vector<TUptimeDayRow> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  // An hour without a ping count (a damaged row) is left out of the mean
  // rather than divided by.
  TStatement Statement(Db,
                       "SELECT DAY, MIN(BEST_PING) AS BEST_PING, AVG(CASE WHEN PING_COUNT > 0 THEN PING_TOTAL / "
                       "PING_COUNT END) AS MEAN_PING, (SELECT SUM(DURATION) FROM DOWNTIME D WHERE D.DAY = U.DAY) "
                       "AS DOWNTIME FROM UPTIME U GROUP BY DAY ORDER BY DAY DESC");
  while (Db.Step()) {
    TUptimeDayRow R;
    R.Key = Db.ColumnText(0);
    R.Day = Db.ColumnDate(0);
    R.BestPing = Db.ColumnInt64(1);
    // NULL here means that no hour of the day had a positive ping count.
    R.MeanPing = Db.ColumnIsNull(2) ? 0 : Db.ColumnInt64(2);
    R.Downtime = Db.ColumnIsNull(3) ? 0 : Db.ColumnInt64(3);
    Rows.push_back(std::move(R));
  }
  Statement.Close();
  return Rows;
}

std::vector<TUptimeHourRow> LoadUptimeHours(TSQLiteDBEx& Db, const std::string& Key) {
  std::vector<TUptimeHourRow> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT HOUR, PING_TOTAL, PING_COUNT FROM UPTIME WHERE DAY = :DAY ORDER BY HOUR");
  Db.BindTextByName("DAY", Key);
  while (Db.Step()) Rows.push_back({Db.ColumnInt(0), Db.ColumnInt64(1), Db.ColumnInt64(2)});
  Statement.Close();
  return Rows;
}

std::vector<TDowntimeRow> LoadDowntimes(TSQLiteDBEx& Db, const std::string& Key) {
  std::vector<TDowntimeRow> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT DAY, STARTED, DURATION FROM DOWNTIME WHERE DAY = :DAY ORDER BY STARTED");
  Db.BindTextByName("DAY", Key);
  while (Db.Step()) Rows.push_back({ComposeDateTime(Db.ColumnDate(0), Db.ColumnTime(1)), Db.ColumnInt64(2)});
  Statement.Close();
  return Rows;
}

void ClearUptimeLog(TSQLiteDBEx& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  // Begins outside the try, so a failed begin does not lead to a rollback.
  Db.BeginTransaction();
  try {
    Db.Exec("DELETE FROM UPTIME");
    Db.Exec("DELETE FROM DOWNTIME");
    Db.Commit();
  } catch (...) {
    Db.Rollback();
    throw;
  }
}

namespace {

// Export receives the statement prepared but not yet stepped, and must not prepare another on Db
// while it reads. If it raises, the scopes still close the statement and then release the lock.
void ReadAll(TSQLiteDBEx& Db, const char* SQL, const std::function<void(TSQLiteDB&)>& Export) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, SQL);
  Export(Db);
  Statement.Close();
}

}  // namespace

void ReadAllUptime(TSQLiteDBEx& Db, const std::function<void(TSQLiteDB&)>& Export) {
  ReadAll(Db, "SELECT * FROM UPTIME ORDER BY DAY, HOUR", Export);
}

void ReadAllDowntime(TSQLiteDBEx& Db, const std::function<void(TSQLiteDB&)>& Export) {
  ReadAll(Db, "SELECT * FROM DOWNTIME ORDER BY DAY, STARTED", Export);
}

}  // namespace Meterix
