/*
 * Stores finished speed tests, lists them and deletes them, each through the shared connection.
 * Every function takes the database lock first, because the bind, step and column calls act on the
 * connection's one current statement. Rates are unsigned in memory and signed in the table, so
 * they are clamped on the way in and cast on the way out.
 */
#include "core/storage/speed_test_store.h"

#include <algorithm>

#include "core/storage/sqlite_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

namespace {

// The column is a signed 64-bit integer: a rate beyond it is kept at its top.
int64_t Column(uint64_t Value) { return int64_t(std::min<uint64_t>(Value, uint64_t(INT64_MAX))); }

}  // namespace

void AddSpeedTest(TSQLiteDBEx& Db, const TSpeedTestItem& Item) {
  // Declared before the statement, so it is destroyed after it and the statement ends while the
  // lock is still held.
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "INSERT OR REPLACE INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, "
                       "IP_ADDRESS, ISP_NAME, LOCATION) VALUES (:TIMESTAMP, :PING, :AVG_IN, :AVG_OUT, :MAX_IN, "
                       ":MAX_OUT, :IP_ADDRESS, :ISP_NAME, :LOCATION)");
  Db.BindDateTimeByName("TIMESTAMP", Item.Timestamp);
  Db.BindIntByName("PING", Item.Ping);
  Db.BindInt64ByName("AVG_IN", Column(Item.AvgIn));
  Db.BindInt64ByName("AVG_OUT", Column(Item.AvgOut));
  Db.BindInt64ByName("MAX_IN", Column(Item.MaxIn));
  Db.BindInt64ByName("MAX_OUT", Column(Item.MaxOut));
  Db.BindTextByName("IP_ADDRESS", Item.IpAddress);
  Db.BindTextByName("ISP_NAME", Item.IspName);
  Db.BindTextByName("LOCATION", Item.Location);
  Db.ExecPrepared();
  Statement.Close();
}

std::vector<TSpeedTestItem> LoadSpeedTests(TSQLiteDBEx& Db) {
  std::vector<TSpeedTestItem> Items;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "SELECT TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, LOCATION FROM SPEEDTEST "
                       "ORDER BY TIMESTAMP DESC");
  while (Db.Step()) {
    TSpeedTestItem I;
    // The numbers follow the SELECT list: a column inserted there shifts every index after it.
    I.Timestamp = Db.ColumnDateTime(0);
    I.Ping = Db.ColumnInt(1);
    I.AvgIn = uint64_t(Db.ColumnInt64(2));
    I.AvgOut = uint64_t(Db.ColumnInt64(3));
    I.MaxIn = uint64_t(Db.ColumnInt64(4));
    I.MaxOut = uint64_t(Db.ColumnInt64(5));
    I.IpAddress = Db.ColumnText(6);
    I.Location = Db.ColumnText(7);
    Items.push_back(std::move(I));
  }
  Statement.Close();
  return Items;
}

void ClearSpeedTests(TSQLiteDBEx& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  // The table itself stays, and deleting from an empty one is no error.
  Db.Exec("DELETE FROM SPEEDTEST");
}

}  // namespace Meterix
