#include "core/storage/config_store.h"

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

void StoreConfigValue(TMeterixDB& Db, const std::string& Name, const std::string& Value) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "INSERT OR REPLACE INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES (:NAME, :VALUE)");
  Db.BindTextByName("NAME", Name);
  Db.BindTextByName("VALUE", Value);
  Db.ExecPrepared();
  Statement.Close();
}

std::string TakeConfigValue(TMeterixDB& Db, const std::string& Name) {
  std::string Value;
  TSQLiteDBEx::TGuard Guard(Db);
  {
    TStatement Statement(Db, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = :NAME");
    Db.BindTextByName("NAME", Name);
    if (Db.Step()) Value = Db.ColumnText(0);
    Statement.Close();
  }
  if (Value.empty()) return Value;
  TStatement Statement(Db, "DELETE FROM CONFIG WHERE PARAM_NAME = :NAME");
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
  return Value;
}

}  // namespace Meterix
