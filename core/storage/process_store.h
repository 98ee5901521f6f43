// The PROCESS rows as the per-application counting reads them while it
// polls: whether the user excluded a program from the totals.
#pragma once

#include <string>

#include "core/storage/meterix_db.h"

namespace Meterix {

// One statement for a whole pass over the tracked programs.  It holds the
// database lock for its lifetime, so a caller that also locks the tracker
// makes this first (the database lock is always taken first).
class TProcessExclusions {
 public:
  explicit TProcessExclusions(TMeterixDB& Db);
  TProcessExclusions(const TProcessExclusions&) = delete;
  TProcessExclusions& operator=(const TProcessExclusions&) = delete;

  // False for a program that has no row.
  bool IsExcluded(const std::string& FileName);
  void Close() { FStatement.Close(); }

 private:
  TMeterixDB& FDb;
  TSQLiteDBEx::TGuard FGuard;
  TSQLiteDB::TStatement FStatement;
};

}  // namespace Meterix
