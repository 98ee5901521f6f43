/*
 * Keeps copies of other computers' hourly usage and reads out this computer's own hours for them.
 * An answer goes out through LoadPeerAnswerRows; one coming in passes through StorePeerUsage,
 * which writes it in separately committed steps. The first step also runs BeginPeerStore, which
 * decides whether the name and its days are acceptable and trims the old copy before a record is
 * written. The helpers in the unnamed namespaces that touch tables take no lock themselves and
 * rely on the guard of their caller.
 */
#include "core/storage/peer_store.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

namespace {

// Reads the statement the caller has just prepared and bound on Db. MAX over no rows still yields
// one row, holding NULL, so the null test is what turns "no days" into 0.
double SingleDay(TMeterixDB& Db) {
  double Day = 0;
  if (Db.Step() && !Db.ColumnIsNull(0)) Day = Db.ColumnDate(0);
  return Day;
}

// For callers that already hold the guard, such as BeginPeerStore inside its transaction.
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

// With a latest stored day of 46030 and Today 46000 this gives 46000; with nothing stored it gives
// 0, which asks for the whole history.
double PeerFetchFromDay(TMeterixDB& Db, const std::string& Name, double Today) {
  return std::min(LatestPeerDay(Db, Name), Today);
}

std::vector<TPeerUsageRecord> LoadPeerAnswerRows(TMeterixDB& Db, double FromDay, uint32_t MaxRows,
                                                 int64_t MaxHourBytes) {
  std::vector<TPeerUsageRecord> Rows;
  {
    TSQLiteDBEx::TGuard Guard(Db);
    // Descending order makes LIMIT keep the newest hours; the reverse below restores oldest first,
    // once the lock is released.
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

TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, const std::vector<TPeerUsageRecord>& Records,
                                double Today) {
  return StorePeerUsage(
      Db, Name, Records.size(), [&Records](size_t I) { return Records[I]; }, Today);
}

namespace {

// Room for one more computer: the one whose latest stored hour is the
// oldest, when that is at least PeerStaleDays before Today, goes with its
// copy.  A computer stored without hours (as an empty answer once was)
// goes first.  False when every stored one was heard from lately.
bool GiveUpStalestSlot(TMeterixDB& Db, double Today) {
  int64_t Id = -1;
  {
    // The LEFT JOIN keeps computers without hours; their MAX(DAY) is NULL, which SQLite sorts
    // first. The bound is inclusive: with Today 46000, a latest day of 45970 is stale and 45971 is
    // not.
    TStatement Statement(Db,
                         "SELECT ID FROM PEER LEFT JOIN PEER_USAGE ON PEER_ID = ID GROUP BY ID "
                         "HAVING MAX(DAY) IS NULL OR MAX(DAY) <= :BEFORE ORDER BY MAX(DAY), ID LIMIT 1");
    Db.BindDateByName("BEFORE", Today - PeerStaleDays);
    if (Db.Step()) Id = Db.ColumnInt64(0);
    Statement.Close();
  }
  if (Id < 0) return false;
  // Runs inside the transaction of StorePeerUsage, so a later refusal or error brings the removed
  // computer back.
  for (const char* Sql : {"DELETE FROM PEER_USAGE WHERE PEER_ID = :ID", "DELETE FROM PEER WHERE ID = :ID"}) {
    TStatement Statement(Db, Sql);
    Db.BindInt64ByName("ID", Id);
    Db.ExecPrepared();
    Statement.Close();
  }
  return true;
}

// The first step: whether Name may be stored at all, its row, and the
// copy's hours after the answer's last one gone.
TPeerStoreResult BeginPeerStore(TMeterixDB& Db, const std::string& Name, size_t Count,
                                const std::function<TPeerUsageRecord(size_t)>& Record, double Today) {
  bool Known = false;
  int Peers = 0;
  {
    TStatement Statement(Db, "SELECT (SELECT COUNT(*) FROM PEER WHERE NAME = :NAME), (SELECT COUNT(*) FROM PEER)");
    Db.BindTextByName("NAME", Name);
    if (Db.Step()) Known = Db.ColumnInt(0) > 0, Peers = Db.ColumnInt(1);
    Statement.Close();
  }
  if (!Known && Peers >= MaxPeerNames && !GiveUpStalestSlot(Db, Today)) return TPeerStoreResult::psTooManyPeers;
  // A new name gets 0. For a known one the cap at Today lets an answer rewrite days stored ahead
  // of the clock.
  const double Latest = Known ? std::min(LatestPeerDayLocked(Db, Name), Today) : 0;
  double Last = 0;
  int32_t LastHour = 0;
  // Goes through the whole answer, not just the first step's share, so an old record near the end
  // is refused before anything is committed. Last and LastHour end as the greatest day and hour
  // pair whatever the record order: (100, 7), (101, 2), (101, 1) gives 101 and 2.
  for (size_t I = 0; I < Count; ++I) {
    const TPeerUsageRecord R = Record(I);
    if (R.Day < Latest) return TPeerStoreResult::psOlderHistory;
    if (R.Day > Last || (R.Day == Last && R.Hour > LastHour)) Last = R.Day, LastHour = R.Hour;
  }
  {
    TStatement Statement(Db, "INSERT OR IGNORE INTO PEER (NAME) VALUES (:NAME)");
    Db.BindTextByName("NAME", Name);
    Db.ExecPrepared();
    Statement.Close();
  }
  if (Known) {
    // With a last record of day 46000, hour 9, this drops hour 10 onward of that day and all later
    // days; hour 9 and earlier stay to be replaced by the inserts.
    TStatement Statement(Db,
                         "DELETE FROM PEER_USAGE WHERE PEER_ID = (SELECT ID FROM PEER WHERE NAME = :NAME) "
                         "AND (DAY > :LAST OR (DAY = :LAST AND HOUR > :HOUR))");
    Db.BindTextByName("NAME", Name);
    Db.BindDateByName("LAST", Last);
    Db.BindIntByName("HOUR", LastHour);
    Db.ExecPrepared();
    Statement.Close();
  }
  return TPeerStoreResult::psStored;
}

// Lets the threads that wait for the database lock have it before the next
// step; a bounded wait, so a database busy without end still gets the
// answer stored.
void LetWaitersThrough(TMeterixDB& Db) {
  // Call this without holding the guard, or the waiters could not get in and the full 200 ms would
  // pass.
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (Db.LockWaiters() > 0 && std::chrono::steady_clock::now() < End) std::this_thread::yield();
}

}  // namespace

TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, size_t Count,
                                const std::function<TPeerUsageRecord(size_t)>& Record, double Today,
                                const std::function<bool()>& Stop) {
  if (Count == 0) return TPeerStoreResult::psEmpty;
  // 5000 records take three transactions: 0 to 2047, 2048 to 4095 and 4096 to 4999.
  for (size_t From = 0; From < Count; From += PeerStoreStep) {
    if (From > 0) {
      LetWaitersThrough(Db);
      if (Stop && Stop()) return TPeerStoreResult::psStopped;
    }
    // Lives for one pass of the loop, so the lock is free again before the next step lets waiters
    // through and asks Stop.
    TSQLiteDBEx::TGuard Guard(Db);
    Db.BeginTransaction();
    try {
      // Checks and trimming share the transaction of the first inserts, so the rollback on refusal
      // leaves the stored copies as they were. Record must return the same values on each read,
      // since the inserts read again what was checked here.
      if (From == 0) {
        const TPeerStoreResult Result = BeginPeerStore(Db, Name, Count, Record, Today);
        if (Result != TPeerStoreResult::psStored) {
          Db.Rollback();
          return Result;
        }
      }
      TStatement Statement(Db,
                           "INSERT OR REPLACE INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
                           "((SELECT ID FROM PEER WHERE NAME = :NAME), :DAY, :HOUR, :DATA_IN, :DATA_OUT)");
      for (size_t I = From; I < std::min(Count, From + PeerStoreStep); ++I) {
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
    } catch (...) {
      // SQLite ends the transaction by itself on some errors, such as a full disk; rolling back
      // then would raise a second error and hide the first.
      if (Db.InTransaction()) Db.Rollback();
      throw;
    }
  }
  return TPeerStoreResult::psStored;
}

}  // namespace Meterix
