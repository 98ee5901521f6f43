#include "core/storage/uptime_store.h"

#include "core/storage/sqlite_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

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

}  // namespace Meterix
