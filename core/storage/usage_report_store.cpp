/*
 * Lists the stored users, sums other computers' traffic over a period and deletes users. Each
 * function takes the database lock and runs one statement; only the delete opens a transaction.
 */
#include "core/storage/usage_report_store.h"

#include "core/storage/meterix_db.h"
#include "core/storage/usage_totals.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

std::vector<std::string> GetUserNames(TMeterixDB& Db) {
  std::vector<std::string> Names;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT NAME FROM USER ORDER BY NAME");
  while (Db.Step()) Names.push_back(Db.ColumnText(0));
  Statement.Close();
  return Names;
}

std::vector<TPeerTotals> GetPeerTotals(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi) {
  std::vector<TPeerTotals> List;
  TSQLiteDBEx::TGuard Guard(Db);
  // TOTAL, not SUM: a copy with an absurd count must not fail the tab.
  TStatement Statement(Db,
                       "SELECT (SELECT NAME FROM PEER WHERE ID = PEER_ID) AS NAME, TOTAL(DATA_IN) AS DATA_IN, "
                       "TOTAL(DATA_OUT) AS DATA_OUT FROM PEER_USAGE WHERE DAY BETWEEN :DATE_LO AND :DATE_HI GROUP "
                       "BY PEER_ID");
  // The name comes from a subselect, not a join, so usage whose PEER row is gone still forms a
  // group. Grouping goes by PEER_ID: two computers of the same name stay two entries.
  Db.BindDateByName("DATE_LO", DayLo);
  Db.BindDateByName("DATE_HI", DayHi);
  while (Db.Step()) {
    TPeerTotals T;
    T.Name = Db.ColumnTextByName("NAME");
    T.DataIn = SaturatedByteCount(Db.ColumnDoubleByName("DATA_IN"));
    T.DataOut = SaturatedByteCount(Db.ColumnDoubleByName("DATA_OUT"));
    List.push_back(std::move(T));
  }
  Statement.Close();
  return List;
}

int DeleteUsersUsage(TMeterixDB& Db, const std::string& UserName) {
  int Deleted = 0;
  TSQLiteDBEx::TGuard Guard(Db);
  Db.InTransaction([&] {
    // An empty name chooses the statement without a placeholder, so the bind below is skipped
    // under the same test.
    TStatement Statement(Db, UserName.empty() ? "DELETE FROM USER" : "DELETE FROM USER WHERE NAME = :NAME");
    if (!UserName.empty()) Db.BindTextByName("NAME", UserName);
    Db.ExecPrepared();
    // Read straight after the delete, before another statement changes the count. SQLite leaves
    // out rows removed by cascades, so this is users only.
    Deleted = Db.Changes();
    Statement.Close();
  });
  return Deleted;
}

}  // namespace Meterix
