// Finding damage in a database file and taking what is still readable out
// of it.  Both work on connections of their own, so they may run on any
// thread while the program's own connection goes on.
#pragma once

#include <cstdint>
#include <string>

namespace Meterix {

// What PRAGMA quick_check finds in FileName, read without any right to
// write it: "" when the file is sound, else the first findings joined by
// "; ".  A check that cannot even run because the file is malformed is a
// finding too.  Raises ESQLiteException when the file cannot be read for
// another reason (it is gone, or busy beyond BusyTimeout ms).
std::string QuickCheckFindings(const std::string& FileName, int BusyTimeout);

struct TReadableRows {
  int64_t Copied = 0;
  // Stretches of a table that could not be read and were stepped over.
  int64_t Gaps = 0;
};

// Copies every row of Source that can still be read into Target, table by
// table for the tables both have (Target's schema decides, with the
// columns both have), keeping every row's values, its ids included.  A
// damaged stretch of a table is stepped over: the rows on either side of it
// are still copied.  Source is only read.  Raises ESQLiteException when
// Target cannot be written or Source's schema cannot be read at all.
TReadableRows CopyReadableRows(const std::string& Source, const std::string& Target);

}  // namespace Meterix
