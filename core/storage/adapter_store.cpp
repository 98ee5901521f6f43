/*
 * Keeps each adapter's ADAPTER row: its identity, the bounds of its graph window and how that
 * window was left. Each function does its work under its own guard and keeps nothing between
 * calls. The statement object prepares and closes the SQL, while binding, stepping and reading
 * columns go through Db. Apart from the two functions that cover the whole table, rows are found
 * by NAME, and an update or delete whose name matches no row changes nothing.
 */
#include "core/storage/adapter_store.h"

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

std::vector<TAdapterRow> LoadAdapterRows(TMeterixDB& Db) {
  std::vector<TAdapterRow> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  // The columns fill TAdapterRow by position, so the SELECT list must keep the order of its
  // members. KIND keeps only its low 8 bits: 257 would read as 1.
  TStatement Statement(Db, "SELECT NAME, DESC, KIND, ACTIVE FROM ADAPTER ORDER BY ID");
  while (Db.Step())
    Rows.push_back({Db.ColumnText(0), Db.ColumnText(1), static_cast<uint8_t>(Db.ColumnInt(2)), Db.ColumnBool(3)});
  Statement.Close();
  return Rows;
}

void RenameAdapter(TMeterixDB& Db, const std::string& OldName, const std::string& NewName) {
  TSQLiteDBEx::TGuard Guard(Db);
  // A router's old name may hold its credentials: the space it leaves is
  // overwritten, not just freed.
  Db.Exec("PRAGMA secure_delete = ON");
  TStatement Statement(Db, "UPDATE ADAPTER SET NAME = :NEW WHERE NAME = :OLD");
  Db.BindTextByName("NEW", NewName);
  Db.BindTextByName("OLD", OldName);
  Db.ExecPrepared();
  Statement.Close();
}

void DeleteAdapter(TMeterixDB& Db, const std::string& Name) {
  TSQLiteDBEx::TGuard Guard(Db);
  // As for a rename: the name of a router of an older version may hold
  // its credentials.
  Db.Exec("PRAGMA secure_delete = ON");
  TStatement Statement(Db, "DELETE FROM ADAPTER WHERE NAME = :NAME");
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
}

TGraphPlacement LoadGraphPlacement(TMeterixDB& Db, const std::string& AdapterName) {
  TGraphPlacement P;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT GRAPH_WIDTH, GRAPH_HEIGHT, GRAPH_LEFT, GRAPH_TOP FROM ADAPTER WHERE NAME = :NAME");
  Db.BindTextByName("NAME", AdapterName);
  if (Db.Step()) {
    // A NULL leaves the field empty, so a stored 0 stays distinct from a bound that was never
    // stored.
    auto Read = [&Db](int Column, std::optional<int32_t>& Into) {
      if (!Db.ColumnIsNull(Column)) Into = Db.ColumnInt(Column);
    };
    Read(0, P.Width);
    Read(1, P.Height);
    Read(2, P.Left);
    Read(3, P.Top);
  }
  Statement.Close();
  return P;
}

void SaveGraphPlacement(TMeterixDB& Db, const std::string& AdapterName, const TGraphPlacement& Placement) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "UPDATE ADAPTER SET GRAPH_WIDTH = :GRAPH_WIDTH, GRAPH_HEIGHT = :GRAPH_HEIGHT, GRAPH_LEFT = "
                       ":GRAPH_LEFT, GRAPH_TOP = :GRAPH_TOP WHERE NAME = :NAME");
  // An empty bound is written as NULL and not skipped, so it clears what was stored: Width 300
  // with no Left saves 300 and NULL, and LoadGraphPlacement gives the same back.
  auto Bind = [&Db](const char* Name, const std::optional<int32_t>& Value) {
    if (Value)
      Db.BindIntByName(Name, *Value);
    else
      Db.BindNullByName(Name);
  };
  Bind("GRAPH_WIDTH", Placement.Width);
  Bind("GRAPH_HEIGHT", Placement.Height);
  Bind("GRAPH_LEFT", Placement.Left);
  Bind("GRAPH_TOP", Placement.Top);
  Db.BindTextByName("NAME", AdapterName);
  Db.ExecPrepared();
  Statement.Close();
}

void ForgetGraphPlacements(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  // With no WHERE clause this reaches inactive adapters too; font scale, pinned, locked and dock
  // stay as they were.
  TStatement Statement(Db, "UPDATE ADAPTER SET GRAPH_TOP = NULL, GRAPH_LEFT = NULL, GRAPH_WIDTH = NULL, GRAPH_HEIGHT = NULL");
  Db.ExecPrepared();
  Statement.Close();
}

std::optional<TGraphState> LoadGraphState(TMeterixDB& Db, const std::string& AdapterName) {
  std::optional<TGraphState> State;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "SELECT GRAPH_FONT, GRAPH_PINNED, GRAPH_LOCKED, GRAPH_DOCK FROM ADAPTER WHERE NAME = :NAME");
  Db.BindTextByName("NAME", AdapterName);
  // A row with NULL columns still gives a state, unlike a missing row. The members are filled by
  // position, so the SELECT must keep their order.
  if (Db.Step()) State = TGraphState{Db.ColumnDouble(0), Db.ColumnBool(1), Db.ColumnBool(2), Db.ColumnInt(3)};
  Statement.Close();
  return State;
}

void SaveGraphState(TMeterixDB& Db, const std::string& AdapterName, const TGraphState& State) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db,
                       "UPDATE ADAPTER SET GRAPH_PINNED = :GRAPH_PINNED, GRAPH_FONT = :GRAPH_FONT, GRAPH_DOCK = "
                       ":GRAPH_DOCK, GRAPH_LOCKED = :GRAPH_LOCKED WHERE NAME = :NAME");
  Db.BindBoolByName("GRAPH_PINNED", State.Pinned);
  Db.BindDoubleByName("GRAPH_FONT", State.FontScale);
  Db.BindIntByName("GRAPH_DOCK", State.Dock);
  Db.BindBoolByName("GRAPH_LOCKED", State.Locked);
  Db.BindTextByName("NAME", AdapterName);
  Db.ExecPrepared();
  Statement.Close();
}

bool IsGraphPinned(TMeterixDB& Db, const std::string& AdapterName) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT GRAPH_PINNED FROM ADAPTER WHERE NAME = :NAME");
  Db.BindTextByName("NAME", AdapterName);
  // Step has to come first, since columns can be read only on a row; a missing row or a NULL gives
  // false.
  const bool Pinned = Db.Step() && !Db.ColumnIsNull(0) && Db.ColumnBool(0);
  Statement.Close();
  return Pinned;
}

}  // namespace Meterix
