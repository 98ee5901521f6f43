#include "core/storage/peer_store.h"

#include <algorithm>

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

namespace {

double SingleDay(TMeterixDB& Db) {
  double Day = 0;
  if (Db.Step() && !Db.ColumnIsNull(0)) Day = Db.ColumnDate(0);
  return Day;
}

double LatestPeerDayLocked(TMeterixDB& Db, const std::string& Name) {
  TStatement Statement(Db, "SELECT MAX(DAY) FROM PEER_USAGE JOIN PEER ON PEER_ID = ID WHERE NAME = :NAME");
  Db.BindTextByName("NAME", Name);
  const double Day = SingleDay(Db);
  Statement.Close();
  return Day;
}

}  // namespace

double LatestUsageDay(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT MAX(DAY) FROM USAGE");
  const double Day = SingleDay(Db);
  Statement.Close();
  return Day;
}

double LatestPeerDay(TMeterixDB& Db, const std::string& Name) {
  TSQLiteDBEx::TGuard Guard(Db);
  return LatestPeerDayLocked(Db, Name);
}

std::vector<TPeerUsageRecord> LoadPeerAnswerRows(TMeterixDB& Db, double FromDay, uint32_t MaxRows,
                                                 int64_t MaxHourBytes) {
  std::vector<TPeerUsageRecord> Rows;
  {
    TSQLiteDBEx::TGuard Guard(Db);
    TStatement Statement(Db,
                         "SELECT DAY, HOUR, SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT FROM USAGE "
                         "WHERE DAY >= :DAY GROUP BY DAY, HOUR ORDER BY DAY DESC, HOUR DESC LIMIT :ROWS");
    Db.BindDateByName("DAY", FromDay);
    Db.BindInt64ByName("ROWS", MaxRows);
    while (Db.Step())
      Rows.push_back({Db.ColumnDate(0), Db.ColumnInt(1), std::clamp<int64_t>(Db.ColumnInt64(2), 0, MaxHourBytes),
                      std::clamp<int64_t>(Db.ColumnInt64(3), 0, MaxHourBytes)});
    Statement.Close();
  }
  std::reverse(Rows.begin(), Rows.end());
  return Rows;
}

TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name,
                                const std::vector<TPeerUsageRecord>& Records) {
  return StorePeerUsage(Db, Name, Records.size(), [&Records](size_t I) { return Records[I]; });
}

TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, size_t Count,
                                const std::function<TPeerUsageRecord(size_t)>& Record) {
  TSQLiteDBEx::TGuard Guard(Db);
  Db.BeginTransaction();
  try {
    TPeerStoreResult Result = TPeerStoreResult::psStored;
    bool Known = false;
    int Peers = 0;
    {
      TStatement Statement(Db, "SELECT (SELECT COUNT(*) FROM PEER WHERE NAME = :NAME), (SELECT COUNT(*) FROM PEER)");
      Db.BindTextByName("NAME", Name);
      if (Db.Step()) Known = Db.ColumnInt(0) > 0, Peers = Db.ColumnInt(1);
      Statement.Close();
    }
    const double Latest = Known ? LatestPeerDayLocked(Db, Name) : 0;
    if (!Known && Peers >= MaxPeerNames)
      Result = TPeerStoreResult::psTooManyPeers;
    else
      for (size_t I = 0; I < Count && Result == TPeerStoreResult::psStored; ++I)
        if (Record(I).Day < Latest) Result = TPeerStoreResult::psOlderHistory;
    if (Result != TPeerStoreResult::psStored) {
      Db.Rollback();
      return Result;
    }
    {
      TStatement Statement(Db, "INSERT OR IGNORE INTO PEER (NAME) VALUES (:NAME)");
      Db.BindTextByName("NAME", Name);
      Db.ExecPrepared();
      Statement.Close();
    }
    TStatement Statement(Db,
                         "INSERT OR REPLACE INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
                         "((SELECT ID FROM PEER WHERE NAME = :NAME), :DAY, :HOUR, :DATA_IN, :DATA_OUT)");
    for (size_t I = 0; I < Count; ++I) {
      const TPeerUsageRecord R = Record(I);
      Db.BindTextByName("NAME", Name);
      Db.BindDateByName("DAY", R.Day);
      Db.BindIntByName("HOUR", R.Hour);
      Db.BindInt64ByName("DATA_IN", R.DataIn);
      Db.BindInt64ByName("DATA_OUT", R.DataOut);
      Db.ExecPrepared();
    }
    Statement.Close();
    Db.Commit();
    return Result;
  } catch (...) {
    if (Db.InTransaction()) Db.Rollback();
    throw;
  }
}

}  // namespace Meterix
