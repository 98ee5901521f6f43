/*
 * Keeps the automatic report jobs in AUTOREPORT and reads the rows a report is built from. The job
 * functions each run their own statement; the report reads all go through ReadRange, which
 * prepares and binds a query and then lets a callback step it. A Row callback gets a finished
 * record per row, while Export gets the database with the statement bound but not yet stepped.
 * Both run under the guard, so slow work in them holds up whoever waits for the database.
 */
#include "core/storage/auto_report_store.h"

#include "core/storage/meterix_db.h"

namespace Meterix {

using TStatement = TSQLiteDB::TStatement;

namespace {

// Sums from a damaged file may be negative; a byte count never is.
uint64_t Bytes(int64_t Value) { return Value < 0 ? 0 : static_cast<uint64_t>(Value); }

// The SQL must name both :DATE_FROM and :DATE_TO, since both are bound whatever the query. BETWEEN
// includes both ends, so First equal to Last reads one day. If Run throws, the destructors release
// the statement first and then the guard.
void ReadRange(TMeterixDB& Db, const char* SQL, TDateTime First, TDateTime Last,
               const std::function<void(TSQLiteDB&)>& Run) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, SQL);
  Db.BindDateByName("DATE_FROM", First);
  Db.BindDateByName("DATE_TO", Last);
  Run(Db);
  Statement.Close();
}

}  // namespace

std::vector<TAutoReportRow> LoadAutoReportRows(TMeterixDB& Db) {
  std::vector<TAutoReportRow> Rows;
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "SELECT NAME, OUTPUT, PERIOD, FORMAT, CONTENT, TARGET, LAST_RUN FROM AUTOREPORT ORDER BY PERIOD");
  while (Db.Step()) {
    TAutoReportRow R;
    R.Name = Db.ColumnText(0);
    R.Output = Db.ColumnInt64(1);
    R.Period = Db.ColumnInt64(2);
    R.Format = Db.ColumnInt64(3);
    // Only the low byte is kept: a stored 277 (0x115) gives 21.
    R.Content = static_cast<uint8_t>(Db.ColumnInt64(4) & 0xFF);
    R.Target = Db.ColumnText(5);
    // DateOf cuts off a stored time of day, so that LastRun stays a whole day.
    R.LastRun = Db.ColumnIsNull(6) ? 0 : DateOf(Db.ColumnDate(6));
    Rows.push_back(std::move(R));
  }
  Statement.Close();
  return Rows;
}

// LAST_RUN is written with the rest of the row, so the date in Rows replaces one that
// StoreAutoReportLastRun has set since Rows was loaded.
void SaveAutoReportRows(TMeterixDB& Db, const std::vector<TAutoReportRow>& Rows) {
  TSQLiteDBEx::TGuard Guard(Db);
  Db.BeginTransaction();
  try {
    // Declared inside the try block, so that on an exception it is destroyed before Rollback runs.
    TStatement Statement(Db,
                         "INSERT OR REPLACE INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) "
                         "VALUES (:NAME, :OUTPUT, :PERIOD, :FORMAT, :TARGET, :LAST_RUN, :CONTENT)");
    // One prepared statement serves all rows; every parameter is bound again each time, so no
    // value carries over from the row before.
    for (const TAutoReportRow& R : Rows) {
      Db.BindTextByName("NAME", R.Name);
      Db.BindInt64ByName("OUTPUT", R.Output);
      Db.BindInt64ByName("PERIOD", R.Period);
      Db.BindInt64ByName("FORMAT", R.Format);
      Db.BindTextByName("TARGET", R.Target);
      Db.BindDateByName("LAST_RUN", R.LastRun);
      Db.BindInt64ByName("CONTENT", R.Content);
      Db.ExecPrepared();
    }
    Statement.Close();
    Db.Commit();
  } catch (...) {
    // A failure at the third row also takes back the first two; the caller still gets the
    // exception.
    Db.Rollback();
    throw;
  }
}

bool StoreAutoReportLastRun(TMeterixDB& Db, const std::string& Name, TDateTime LastRun) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "UPDATE AUTOREPORT SET LAST_RUN = :LAST_RUN WHERE NAME = :NAME");
  Db.BindDateByName("LAST_RUN", LastRun);
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
  // Read while the guard is still held, as another write on this connection would replace the
  // count. SQLite counts matched rows, so storing the same date again still gives true.
  return Db.Changes() > 0;
}

bool DeleteAutoReportRow(TMeterixDB& Db, const std::string& Name) {
  TSQLiteDBEx::TGuard Guard(Db);
  TStatement Statement(Db, "DELETE FROM AUTOREPORT WHERE NAME = :NAME");
  Db.BindTextByName("NAME", Name);
  Db.ExecPrepared();
  Statement.Close();
  return Db.Changes() > 0;
}

// GROUP BY and ORDER BY use column numbers: 3 is USER_NAME and 4 is DAY. A column put in front of
// them in the SELECT list would change the grouping.
void ReadReportUsage(TMeterixDB& Db, TDateTime First, TDateTime Last,
                     const std::function<void(const TUserDayUsage&)>& Row) {
  ReadRange(Db,
            "SELECT SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT, USER_NAME, DAY FROM USAGE_WITH_STATUS "
            "WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO AND STATUS <> 'I' GROUP BY 3, 4 ORDER BY 3, 4",
            First, Last, [&](TSQLiteDB& D) {
              while (D.Step())
                Row({D.ColumnText(2), D.ColumnDate(3), Bytes(D.ColumnInt64(0)), Bytes(D.ColumnInt64(1))});
            });
}

// Column 3 is the sum of both directions, so 10 in and 5 out comes before 12 in and 0 out.
// Grouping includes FILE_BASE, so two programs with the same description stay two rows.
void ReadReportApplications(TMeterixDB& Db, TDateTime First, TDateTime Last,
                            const std::function<void(const TApplicationUsage&)>& Row) {
  ReadRange(Db,
            "SELECT SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT, SUM(DATA_IN + DATA_OUT) AS DATA_BOTH, "
            "FILE_BASE, FILE_DESC FROM PROCESS_USAGE_WITH_STATUS WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO AND "
            "STATUS <> 'I' AND EXCLUDED = 0 GROUP BY FILE_BASE, FILE_DESC ORDER BY 3 DESC, 5 ASC",
            First, Last, [&](TSQLiteDB& D) {
              while (D.Step()) Row({D.ColumnText(4), Bytes(D.ColumnInt64(0)), Bytes(D.ColumnInt64(1))});
            });
}

void ReadReportSpeedTests(TMeterixDB& Db, TDateTime First, TDateTime Last,
                          const std::function<void(const TSpeedTestRow&)>& Row) {
  // date() drops the time of day, so a test made at 18:30 on the day Last is still within the
  // range.
  ReadRange(Db, "SELECT * FROM SPEEDTEST WHERE date(TIMESTAMP) BETWEEN :DATE_FROM AND :DATE_TO ORDER BY TIMESTAMP",
            First, Last, [&](TSQLiteDB& D) {
              // Columns are read by name because SELECT * gives them in the table's own order.
              while (D.Step())
                Row({D.ColumnDateTimeByName("TIMESTAMP"), D.ColumnIntByName("PING"), D.ColumnInt64ByName("AVG_IN"),
                     D.ColumnInt64ByName("AVG_OUT"), D.ColumnInt64ByName("MAX_IN"), D.ColumnInt64ByName("MAX_OUT")});
            });
}

// SELECT * hands Export every column of the table, so a column added to UPTIME reaches it without
// a change here.
void ReadReportUptime(TMeterixDB& Db, TDateTime First, TDateTime Last, const std::function<void(TSQLiteDB&)>& Export) {
  ReadRange(Db, "SELECT * FROM UPTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, HOUR", First, Last,
            Export);
}

// A row is chosen by its DAY alone; STARTED only orders the rows within a day. Export is called
// once even when no row matches, so its first step may find nothing.
void ReadReportDowntime(TMeterixDB& Db, TDateTime First, TDateTime Last,
                        const std::function<void(TSQLiteDB&)>& Export) {
  ReadRange(Db, "SELECT * FROM DOWNTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, STARTED", First,
            Last, Export);
}

}  // namespace Meterix
