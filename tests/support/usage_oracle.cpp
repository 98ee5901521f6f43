/*
 * Builds "FROM ... WHERE" text for a test to complete with its own SELECT list, runs statements
 * through the sqlite3 shell and cuts the output into text cells. Both row builders take their
 * hour, user and adapter conditions from the same two helpers, so one filter selects alike for
 * whole usage rows and for one program's shares.
 */
#include "tests/support/usage_oracle.h"

#include <sstream>

#include "core/storage/usage_totals.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

namespace {

// Hours with status 'I' drop out in each case: a status that is neither on-peak nor off-peak takes
// all the others.
const char* StatusCondition(THourStatus S) {
  return S == hsOnPeakHour ? "H.STATUS = 'P'" : S == hsOffPeakHour ? "H.STATUS = 'N'" : "H.STATUS <> 'I'";
}

// Each condition brings its own leading AND, so the result must follow a complete condition; an
// empty name adds none.
std::string NameConditions(const TUsageFilter& F) {
  std::string Sql;
  if (!F.UserName.empty()) Sql += " AND US.NAME = " + SqlQuote(F.UserName);
  if (!F.AdapterName.empty()) Sql += " AND A.NAME = " + SqlQuote(F.AdapterName);
  return Sql;
}

}  // namespace

std::vector<std::vector<std::string>> SqliteRows(const std::string& File, const std::string& SQL) {
  std::vector<std::vector<std::string>> Result;
  std::istringstream In(Sqlite3(File, SQL));
  std::string Line;
  while (std::getline(In, Line)) {
    std::vector<std::string> Cells;
    size_t From = 0;
    for (size_t Bar; (Bar = Line.find('|', From)) != std::string::npos; From = Bar + 1)
      Cells.push_back(Line.substr(From, Bar - From));
    // What follows the last bar is a cell even when empty: "a|b|" gives "a", "b" and "".
    Cells.push_back(Line.substr(From));
    Result.push_back(std::move(Cells));
  }
  return Result;
}

std::string SqlQuote(const std::string& Text) {
  std::string Q = "'";
  for (char C : Text) Q += C == '\'' ? std::string("''") : std::string(1, C);
  return Q + "'";
}

// TOTAL yields a real, which may print like 1.8e+19; an integer parse would stop at the 1.
uint64_t OracleBytes(const std::string& Text) { return SaturatedByteCount(std::stod(Text)); }

std::string OracleUsageRows(const TUsageFilter& F) {
  return std::string(
             "FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID JOIN HOUR H ON "
             "H.WEEK_DAY = CAST(strftime('%w', U.DAY) AS INTEGER) AND H.HOUR_DAY = U.HOUR WHERE A.ACTIVE = 1 AND ") +
         StatusCondition(F.Status) + NameConditions(F);
}

// Unlike the filter's names, an empty FileDesc is still compared, and matches only empty
// descriptions.
std::string OracleProcessRows(const TUsageFilter& F, const TProcessKey& P) {
  return std::string(
             "FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID JOIN USAGE U ON U.ID = PU.USAGE_ID JOIN "
             "ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID JOIN HOUR H ON H.WEEK_DAY = "
             "CAST(strftime('%w', U.DAY) AS INTEGER) AND H.HOUR_DAY = U.HOUR WHERE A.ACTIVE = 1 AND A.KIND = 3 AND ") +
         StatusCondition(F.Status) + " AND P.FILE_BASE = " + SqlQuote(P.FileBase) +
         " AND P.FILE_DESC = " + SqlQuote(P.FileDesc) + NameConditions(F);
}

}  // namespace Meterix::Testing
