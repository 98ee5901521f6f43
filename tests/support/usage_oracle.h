// The report's figures as the sqlite3 shell reads them from the base tables
// (USAGE, ADAPTER, USER, HOUR, PROCESS, PROCESS_USAGE), with the rules
// written out here rather than taken from the program's views: the oracle
// of the storage and frame tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/storage/usage_frame_store.h"

namespace Meterix::Testing {

// The rows the shell prints for SQL on File, split at "|".
std::vector<std::vector<std::string>> SqliteRows(const std::string& File, const std::string& SQL);
// Text as an SQL literal, quotes doubled (for the oracle's own statements).
std::string SqlQuote(const std::string& Text);
// A TOTAL as the program reads it: saturated at both ends.
uint64_t OracleBytes(const std::string& Text);
// "FROM ... WHERE ..." of the usage rows a report counts under F, with U
// the USAGE row.
std::string OracleUsageRows(const TUsageFilter& F);
// The same for one program's rows, with PU its PROCESS_USAGE row.
std::string OracleProcessRows(const TUsageFilter& F, const TProcessKey& P);

}  // namespace Meterix::Testing
