/*
 * Loads and saves the GATEWAY table as a whole list of rows, each call under its own guard. Saving
 * only adds or replaces, so a gateway left out of Rows keeps its stored row.
 */
#include "core/storage/gateway_store.h"

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

std::vector<TGatewayRow> LoadGatewayRows(TMeterixDB& Db) {
  std::vector<TGatewayRow> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT HWADDR, ENABLED, LAST_SEEN, NAME FROM GATEWAY ORDER BY LAST_SEEN DESC");
  while (Db.Step()) Rows.push_back({Db.ColumnText(0), Db.ColumnBool(1), Db.ColumnDate(2), Db.ColumnText(3)});
  Statement.Close();
  return Rows;
}

void SaveGatewayRows(TMeterixDB& Db, const std::vector<TGatewayRow>& Rows) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "INSERT OR REPLACE INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) VALUES (:HWADDR, "
                       ":ENABLED, :LAST_SEEN, :NAME)");
  // No transaction is opened here, so unless the caller has one open, rows written before a
  // failure stay. Each pass binds all four values again for the shared statement.
  for (const TGatewayRow& R : Rows) {
    Db.BindTextByName("HWADDR", R.HWAddr);
    Db.BindBoolByName("ENABLED", R.Enabled);
    Db.BindDateByName("LAST_SEEN", R.LastSeen);
    Db.BindTextByName("NAME", R.Name);
    Db.ExecPrepared();
  }
  Statement.Close();
}

}  // namespace Meterix
