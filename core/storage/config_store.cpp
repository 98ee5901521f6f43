/*
 * Reads, writes and removes CONFIG rows by PARAM_NAME. The two statement classes only prepare
 * their SQL and take no guard, which leaves locking, binding and stepping to the code that reuses
 * them for many options. The free functions each do one whole job under their own guard.
 */
#include "core/storage/config_store.h"

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

TConfigOptionRead::TConfigOptionRead(TMeterixDB& Db)
    : TStatement(Db, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = ?") {}

TConfigOptionWrite::TConfigOptionWrite(TMeterixDB& Db)
    : TStatement(Db, "INSERT OR REPLACE INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES (?, ?)") {}

void StoreConfigBlob(TMeterixDB& Db, const std::string& Name, const std::string& Value) {
  TSQLiteDBEx::TGuard Guard(Db);
  // An UPDATE, unlike the one in StoreConfigValue, adds no row: the value of a name not yet in the
  // table is not stored.
  TStatement Statement(Db, "UPDATE CONFIG SET PARAM_VALUE = :VALUE WHERE PARAM_NAME = :NAME");
  Db.BindBlob(Db.ParamIndex("VALUE"), Value);
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
}

void DeleteConfigValue(TMeterixDB& Db, const std::string& Name) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "DELETE FROM CONFIG WHERE PARAM_NAME = :NAME");
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
}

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
    // The inner block ends the SELECT before the DELETE is prepared on the same database.
    TStatement Statement(Db, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = :NAME");
    Db.BindTextByName("NAME", Name);
    if (Db.Step()) Value = Db.ColumnText(0);
    Statement.Close();
  }
  // A value stored as empty counts as none here, so its row is left in place.
  if (Value.empty()) return Value;
  TStatement Statement(Db, "DELETE FROM CONFIG WHERE PARAM_NAME = :NAME");
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
  return Value;
}

}  // namespace Meterix
