// A usage database with one damaged page, as a failing disk leaves one:
// rows of an adapter that counts nothing now, then fixed pseudo-random
// bytes written over one USAGE leaf page in the middle of the table.  The
// sqlite3 shell's page statistics say which page holds how many rows.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace Meterix::Testing {

struct TDamagedPage {
  int64_t Page = 0;       // the page number (from 1)
  int64_t RowsLost = 0;   // the rows it held
  int64_t RowsBefore = 0; // the USAGE rows before the damage
  // Every USAGE row before the damage, "ID|ADAPTER_ID|USER_ID|DAY|HOUR|DATA_IN|DATA_OUT".
  std::set<std::string> Rows;
  std::string Bytes;  // the whole file after the damage
};

// File must be a database of the current schema (opened by the program
// once); Rows USAGE rows of an adapter "old0" (inactive) are added to it
// before one of their pages is damaged.
TDamagedPage DamageOneUsagePage(const std::string& File, int Rows = 2000);

// The rows of File's USAGE table, as DamageOneUsagePage lists them.
std::set<std::string> UsageRows(const std::string& File);

}  // namespace Meterix::Testing
