// The usage database: one SQLite file per data folder, shared by every
// instance of the program on the machine, holding all lasting data.  This
// object opens it, applies the connection settings and brings the schema to
// the current version through every upgrade step.
//
// A file that is not a usable database (not SQLite at all, cut short,
// zeros, "malformed") is moved aside under a name of its own, never written
// over, and a fresh file takes its place: the session is kept, and so is
// every byte of the old file.  KeptDamaged() says where it went.
//
// When the file cannot be used otherwise, the program still runs, on a
// private in-memory database; the reason is kept in FallbackReason() so the
// user can be told once.  The stand-in keeps nothing: it waits for the file
// (busy, not writable, or refused for a link or a folder others may write),
// RetryFile moves the connection onto it once it can be used, and until then
// nothing should be saved into memory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/storage/hour_status.h"
#include "core/storage/sqlite_db.h"
#include "core/storage/usage_totals.h"

namespace Meterix {

class TMeterixDB : public TSQLiteDBEx {
 public:
  static constexpr int SchemaVersion = 11;
  static constexpr const char* FileBaseName = "Meterix.db3";
  static constexpr int DefaultBusyTimeout = 10000;

  // Opens FileName (creating it with private permissions) or, when that
  // fails, an in-memory database.  Use Open(), which does both.  Another
  // process's lock is waited for BusyTimeout ms, then and later.
  static std::unique_ptr<TMeterixDB> Open(const std::string& FileName, int BusyTimeout = DefaultBusyTimeout);
  // The in-memory database alone, for when no file can even be named.
  static std::unique_ptr<TMeterixDB> OpenInMemory(const std::string& Reason);

  // The hour-status cache (read by the usage queries).
  void ResetHourStatus();
  int CachedHour = -1;
  THourStatus CachedHourStatus = hsIgnoreHour;

  bool IsFallback() const { return !FFallbackReason.empty(); }
  const std::string& FallbackReason() const { return FFallbackReason; }
  // The file was busy or could not be written when it was opened: this is
  // the in-memory stand-in, waiting for it.
  bool WaitingForFile() const { return !FWaitingFile.empty(); }
  const std::string& WaitingFileName() const { return FWaitingFile; }
  // Of a waiting stand-in: the file could not be written (its mode, its
  // owner, an immutable file, a full disk), which the user can mend.
  bool WaitingForWriteAccess() const { return WaitingForFile() && FWaitingReadOnly; }
  // Of a waiting stand-in: neither busy nor unwritable, the file was
  // refused (a link, a folder others may write, a folder that cannot be
  // reached).  It is looked at again every minute all the same.
  bool WaitingForRefusedFile() const { return WaitingForFile() && FWaitingRefused; }
  // The file found unusable when it was opened was moved aside and a fresh
  // one took its place: where it went and what was wrong with it.
  struct TKeptFile {
    std::string File, KeptAs, Why;
  };
  // Once: the next call returns an empty KeptAs.
  TKeptFile TakeKeptDamaged() { return std::exchange(FKeptDamaged, {}); }
  // The last failure to open or take up the file was for want of space.
  bool FallbackDiskFull() const { return FFallbackDiskFull; }
  // Tries the awaited file again, waiting at most BusyTimeout ms for its
  // lock; true once this object works on the file (also when it already
  // did).  A failure keeps the stand-in and updates FallbackReason.
  bool RetryFile(int BusyTimeout);
  // How long the connection waits for another process's lock unless a
  // caller sets a shorter wait for one step.
  int UsualBusyTimeout() const { return FOpenBusyTimeout; }

  // The file in use is checked (PRAGMA quick_check) on a thread of its own,
  // so that the start waits for nothing; until the check has found the file
  // sound no commit reaches it.  A damaged file is never written again: it
  // is moved aside under a name of its own, and every row that can still be
  // read is carried into a new file in its place, where the connection goes
  // on.  Until that is done, a commit into the damaged file is refused.
  // Also run for a file taken up later when it was asked for once.
  void StartCheck();
  // Waits until the check and the repair it asked for are done, and moves
  // the connection to the repaired file (tests, benchmarks).
  void WaitForCheck();
  struct TRepair {
    std::string File, KeptAs, Findings;
    std::string Failure;  // why no repaired file took its place, or ""
    int64_t Rows = 0;     // rows carried into the repaired file
  };
  // What the check found and what was done about it, once, after it was
  // done; File is "" otherwise.
  TRepair TakeRepair() {
    TGuard Guard(*this);
    return std::exchange(FRepair, {});
  }
  // Run once a damaged file was dealt with, on the thread that did it (the
  // GUI thread, or any writer that needed it done first), holding the
  // database's lock: it must only hand the news on.
  std::function<void()> OnRepaired;
  ~TMeterixDB() override;

  // Usage summaries.  Each takes the lock itself; an empty user or adapter
  // name adds no filter.  Names are bound as values, never spliced into SQL.
  TUsageTotals GetUsage(TDateTime DayLo, TDateTime DayHi, THourStatus Status, const std::string& UserName = {},
                        const std::string& AdapterName = {});
  TProcessUsageList GetProcessUsage(TDateTime DayLo, TDateTime DayHi, THourStatus Status,
                                    const std::string& UserName = {}, const std::string& AdapterName = {});
  TUsageTotals GetAllUsage(std::string& FirstDayText, THourStatus Status, const std::string& UserName = {},
                           const std::string& AdapterName = {});
  // The clock hours that began within the last Hours hours.  The settings'
  // periods by kind and their sliding window sit above storage
  // (core/settings/period_usage.h).
  TUsageTotals GetRecentUsage(THourStatus Status, int Hours, const std::string& UserName,
                              const std::string& AdapterName);
  bool GetTotalUsage(uint64_t& Total, uint64_t& DataIn, uint64_t& DataOut, int& Days);
  int GetProcessCount();
  bool GetBestSpeed(int64_t& MaxIn, int64_t& MaxOut);
  double GetUptimePercent();
  THourStatus GetHourStatus();

  // "NAME BOOLEAN NOT NULL CHECK (NAME IN (0, 1)) DEFAULT 0"
  static std::string BooleanColumn(const std::string& Name);
  void CreateHourTable();

 protected:
  explicit TMeterixDB(const std::string& FileName, int BusyTimeout = DefaultBusyTimeout);
  void InitDatabase() override;
  void CheckBeforeWriting() override;
  int MaxRestorableVersion() const override { return SchemaVersion; }

 private:
  void RunUpgradeStep(int From);
  // Raises when the file cannot be written; changes nothing.
  void ProbeWriting();
  TUsageTotals RunTotalsQuery(const std::string& SQL, const std::string& UserName, const std::string& AdapterName,
                              const std::function<void()>& BindMore);
  std::string FFallbackReason;
  std::string FWaitingFile;
  bool FWaitingReadOnly = false;
  bool FWaitingRefused = false;
  TKeptFile FKeptDamaged;
  struct TCheck;
  std::shared_ptr<TCheck> FCheck;
  bool FCheckWanted = false;
  TRepair FRepair;
  // Moves the connection to the repaired file once it is ready.
  void FinishRepair();
  // Before a transaction: a file found damaged is left for the repaired one
  // (waited for), or, where there is none, the write is refused.
  void WriteIntoDamagedFile();
  static int CommitHook(void* Self);
  static void RunCheck(const std::shared_ptr<TCheck>& Check);
  bool FFallbackDiskFull = false;
  // How long the connection waits for another process's lock.
  int FOpenBusyTimeout = DefaultBusyTimeout;
};

// The file's path in the program's data folder.  Raises std::runtime_error
// when there is no data folder (a user without any home folder): an empty
// folder would put the file in the root of the file system.
std::string DefaultDatabaseFileName();

// The process-wide database, opened on first use in the data folder; tests
// and portable use point METERIX_DATA_DIR elsewhere.
TMeterixDB& Database();
// Frees the process-wide database (program end, tests).
void FreeDatabase();

// Creates the file, when missing, with mode 0600, or 0660 when the folder is
// a group-shared one (group-writable), before SQLite opens it, so that its
// journal gets the same permissions.
void PrepareDatabaseFile(const std::string& FileName);

}  // namespace Meterix
