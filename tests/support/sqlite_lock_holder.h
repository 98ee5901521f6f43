// Another process holding a database file's exclusive lock: the sqlite3
// shell inside BEGIN EXCLUSIVE, as a backup tool or a second program would.
// Readers and writers of the file get "database is locked" until Release
// (or destruction) ends the transaction and the shell.
#pragma once

#include <sys/types.h>

#include <string>

namespace Meterix::Testing {

class TSqliteLockHolder {
 public:
  // Returns once the lock is held; fails the test when it cannot be taken.
  explicit TSqliteLockHolder(const std::string& File);
  ~TSqliteLockHolder();
  TSqliteLockHolder(const TSqliteLockHolder&) = delete;
  TSqliteLockHolder& operator=(const TSqliteLockHolder&) = delete;

  bool Held() const { return FPid > 0; }
  void Release();

 private:
  pid_t FPid = -1;
  int FInput = -1;
};

}  // namespace Meterix::Testing
