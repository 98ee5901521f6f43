#include "core/storage/meterix_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/storage/damaged_file.h"
#include "core/system/os_util.h"
#include "platform/os/data_folder.h"
#include "core/system/version.h"

namespace Meterix {

namespace {

// The statements of the upgrade steps are kept exactly as every earlier
// version ran them: SQLite stores CREATE texts in sqlite_master (and ALTER
// TABLE edits them), so a file's schema text depends on them.

const char* const ProcessViewV7 =
    "CREATE VIEW PROCESS_USAGE_WITH_STATUS AS SELECT PU.PROCESS_ID, P.FILE_NAME, P.FILE_DESC, A.NAME AS "
    "ADAPTER_NAME, US.NAME AS USER_NAME, U.DAY, U.HOUR, PU.DATA_IN, PU.DATA_OUT, H.STATUS, P.EXCLUDED FROM USAGE U "
    "JOIN HOUR H ON strftime('%w', DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY JOIN ADAPTER A ON A.ID = U.ADAPTER_ID "
    "JOIN USER US ON US.ID = U.USER_ID JOIN PROCESS_USAGE PU ON PU.USAGE_ID = U.ID JOIN PROCESS P ON P.ID = "
    "PU.PROCESS_ID WHERE A.ACTIVE = 1 AND A.KIND = 3";

// The file-name part of a stored executable path: the text after the last
// folder or drive separator (paths may come from either kind of system).
std::string FileBase(const std::string& Path) {
  const size_t P = Path.find_last_of("/\\:");
  return P == std::string::npos ? Path : Path.substr(P + 1);
}

}  // namespace

std::string TMeterixDB::BooleanColumn(const std::string& Name) {
  return Name + " BOOLEAN NOT NULL CHECK (" + Name + " IN (0, 1)) DEFAULT 0";
}

TMeterixDB::TMeterixDB(const std::string& FileName, int BusyTimeout)
    : TSQLiteDBEx(FileName), FOpenBusyTimeout(BusyTimeout) {
  ResetHourStatus();
  Initialize();
}

void TMeterixDB::ResetHourStatus() {
  CachedHour = -1;
  CachedHourStatus = hsIgnoreHour;
}

void PrepareDatabaseFile(const std::string& FileName) {
  const size_t Slash = FileName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : FileName.substr(0, Slash);
  struct stat St;
  const bool Shared = stat(Folder.c_str(), &St) == 0 && (St.st_mode & S_IWGRP) != 0;
  const mode_t Mode = Shared ? 0660 : 0600;
  const int Fd = open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
  if (Fd >= 0) {
    // The umask may have taken the group's write bit from a shared file.
    fchmod(Fd, Mode);
    close(Fd);
  } else if (errno != EEXIST) {
    throw ESQLiteException(SQLiteErrorText(SQLITE_CANTOPEN) + ": " + FileName + ": " + std::strerror(errno));
  }
  // SQLite opens what the names lead to: a link in their place would make
  // it write (or create) a file elsewhere.
  for (const std::string& File : {FileName, FileName + "-journal"}) {
    const std::string Why = Platform::DataFileRefusal(File);
    if (!Why.empty()) throw ESQLiteException(SQLiteErrorText(SQLITE_CANTOPEN) + ": " + Why);
  }
}

void TMeterixDB::CheckBeforeWriting() {
  // The files were checked when they were opened, but a link can be put in
  // the journal's place at any time: SQLite would write the journal where it
  // leads.  The save is refused with the reason instead, and the counts wait
  // for the next one.
  if (IsFallback()) return;
  WriteIntoDamagedFile();
  for (const std::string& File : {FileName(), FileName() + "-journal"}) {
    const std::string Why = Platform::DataFileRefusal(File);
    if (!Why.empty()) throw ESQLiteException(SQLiteErrorText(SQLITE_CANTOPEN) + ": " + Why);
  }
}

namespace {

// A file this user may not even open for its owner or mode (one a run as
// root left, 0600): SQLite says only that it cannot open it.  The user can
// mend that as well as a read-only file.
bool BlockedForThisUser(const std::string& FileName) {
  std::string Owner, Mode;
  return Platform::WriteBlockedByOwnerOrMode(FileName, Owner, Mode) ||
         Platform::MarkedUnchangeable(FileName) != Platform::TUnchangeableMark::None;
}

}  // namespace

std::unique_ptr<TMeterixDB> TMeterixDB::Open(const std::string& FileName, int BusyTimeout) {
  std::string Reason;
  bool Busy = false, ReadOnly = false, DiskFull = false;
  TKeptFile Kept;
  for (;;) {
    bool Damaged = false;
    try {
      PrepareDatabaseFile(FileName);
      std::unique_ptr<TMeterixDB> Db(new TMeterixDB(FileName, BusyTimeout));
      Db->ProbeWriting();
      Db->FKeptDamaged = std::move(Kept);
      return Db;
    } catch (const ESQLiteException& E) {
      // The failed connection was closed by the constructor's unwinding.
      Reason = E.what();
      Busy = E.IsBusy();
      DiskFull = E.IsDiskFull();
      Damaged = E.IsDamaged();
      ReadOnly = E.IsReadOnly() || DiskFull || ((E.Code() & 0xff) == SQLITE_CANTOPEN && BlockedForThisUser(FileName));
    } catch (const std::exception& E) {
      Reason = E.what();
    }
    // A file that is no database is of no use to anybody in its place: it
    // is kept under a name of its own and a fresh one takes the session.
    // Only once: a fresh file failing so is no matter of the old one.
    if (!Damaged || !Kept.KeptAs.empty()) break;
    try {
      Kept = {FileName, MoveDamagedAside(FileName), Reason};
    } catch (const std::exception& E) {
      Reason += std::string("; ") + E.what();
      break;
    }
  }
  std::unique_ptr<TMeterixDB> Memory = OpenInMemory(Reason);
  Memory->FFallbackDiskFull = DiskFull;
  Memory->FKeptDamaged = std::move(Kept);
  // Nothing is counted into memory for good: a busy file is free again
  // soon, a file that cannot be written is often made writable while the
  // program runs (a restored backup, a fixed mode or owner, space freed),
  // and a refused one (a link, a folder others may write) may be mended
  // too.  Each is tried again every minute, and what could not be saved by
  // the end is said then, instead of losing the session in silence.
  Memory->FWaitingFile = FileName;
  Memory->FWaitingReadOnly = ReadOnly;
  Memory->FWaitingRefused = !Busy && !ReadOnly;
  Memory->FOpenBusyTimeout = BusyTimeout;
  return Memory;
}

bool TMeterixDB::RetryFile(int BusyTimeout) {
  TGuard Guard(*this);
  if (FWaitingFile.empty()) return !IsFallback();
  bool MovedAside = false;
  for (;;) {
    try {
      PrepareDatabaseFile(FWaitingFile);
      const int Usual = FOpenBusyTimeout;
      SwitchTo(FWaitingFile, [&] {
        FOpenBusyTimeout = BusyTimeout;
        struct TRestore {
          int& Value;
          int Usual;
          ~TRestore() { Value = Usual; }
        } Restore{FOpenBusyTimeout, Usual};
        InitDatabase();
        ProbeWriting();
      });
      break;
    } catch (const ESQLiteException& E) {
      FFallbackReason = E.what();
      FFallbackDiskFull = E.IsDiskFull();
      // What was put in the refused file's place may be no database: kept
      // aside like one found so at the start.
      if (!E.IsDamaged() || MovedAside) return false;
    } catch (const std::exception& E) {
      FFallbackReason = E.what();
      FFallbackDiskFull = false;
      return false;
    }
    try {
      FKeptDamaged = {FWaitingFile, MoveDamagedAside(FWaitingFile), FFallbackReason};
      MovedAside = true;
    } catch (const std::exception& E) {
      FFallbackReason += std::string("; ") + E.what();
      return false;
    }
  }
  SetBusyTimeout(FOpenBusyTimeout);
  FWaitingFile.clear();
  FWaitingReadOnly = false;
  FWaitingRefused = false;
  FFallbackDiskFull = false;
  FFallbackReason.clear();
  ResetHourStatus();
  if (FCheckWanted) StartCheck();
  return true;
}

std::unique_ptr<TMeterixDB> TMeterixDB::OpenInMemory(const std::string& Reason) {
  std::unique_ptr<TMeterixDB> Memory(new TMeterixDB(":memory:"));
  Memory->FFallbackReason = Reason.empty() ? "Unknown error" : Reason;
  return Memory;
}

void TMeterixDB::InitDatabase() {
  TGuard Guard(*this);
  EmptyTextAsNull = true;
  SetBusyTimeout(FOpenBusyTimeout);
  Exec("PRAGMA temp_store = 2");
  Exec("PRAGMA foreign_keys = ON");
  Exec("PRAGMA synchronous = NORMAL");
  Exec("PRAGMA journal_mode = DELETE");

  // The write lock is taken up front: two instances upgrading one file at
  // once would otherwise both read the old version, and the second would
  // fail on its first write instead of waiting for the first to finish.
  Exec("BEGIN IMMEDIATE");
  try {
    for (int From = 0; From < SchemaVersion; ++From)
      if (GetUserVersion() == From) RunUpgradeStep(From);
    Commit();
  } catch (...) {
    // The steps' statements closed themselves on the way out.
    try {
      Rollback();
    } catch (...) {
    }
    throw;
  }
}

void TMeterixDB::ProbeWriting() {
  // A file that can be read but not written (mode 0400, an immutable file,
  // a folder where the journal cannot be made) would otherwise fail only at
  // the first save and at exit.  A write that is rolled back finds out at
  // once and leaves the file as it was.
  TGuard Guard(*this);
  Exec("BEGIN IMMEDIATE");
  try {
    Exec("CREATE TABLE main.WRITE_PROBE (X)");
  } catch (...) {
    try {
      Rollback();
    } catch (...) {
    }
    throw;
  }
  Rollback();
}

void TMeterixDB::CreateHourTable() {
  Exec("CREATE TABLE IF NOT EXISTS HOUR (WEEK_DAY INTEGER NOT NULL CHECK (WEEK_DAY BETWEEN 0 AND 6),HOUR_DAY "
       "INTEGER NOT NULL CHECK (HOUR_DAY BETWEEN 0 AND 23), STATUS CHAR(1) NOT NULL CHECK (STATUS IN ('P', 'N', "
       "'I')),PRIMARY KEY (WEEK_DAY, HOUR_DAY))");
  TStatement Statement(*this, "INSERT OR IGNORE INTO HOUR (WEEK_DAY, HOUR_DAY, STATUS) VALUES (?, ?, ?)");
  for (int Day = 0; Day <= 6; ++Day) {
    for (int Hour = 0; Hour <= 23; ++Hour) {
      BindInt(1, Day);
      BindInt(2, Hour);
      BindText(3, Hour >= 9 ? "P" : "N");
      ExecPrepared();
    }
  }
  Statement.Close();
}

void TMeterixDB::RunUpgradeStep(int From) {
  switch (From) {
    case 0:
      Exec("CREATE TABLE IF NOT EXISTS CONFIG (PARAM_NAME TEXT NOT NULL PRIMARY KEY, PARAM_VALUE VARIANT)");
      Exec("CREATE TABLE IF NOT EXISTS ADAPTER (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, KIND INTEGER NOT NULL, "
           "DESC TEXT NOT NULL, " +
           BooleanColumn("ACTIVE") +
           ", LAST_SEEN DATETIME, GRAPH_LEFT INTEGER, GRAPH_TOP INTEGER, GRAPH_WIDTH INTEGER, GRAPH_HEIGHT "
           "INTEGER)");
      Exec("CREATE TABLE IF NOT EXISTS USER (ID INTEGER PRIMARY KEY NOT NULL, NAME TEXT NOT NULL)");
      Exec("CREATE TABLE IF NOT EXISTS USAGE(ID INTEGER PRIMARY KEY, ADAPTER_ID INTEGER NOT NULL, USER_ID INTEGER "
           "NOT NULL, DAY DATE NOT NULL, HOUR INTEGER DEFAULT 0 NOT NULL CHECK (HOUR BETWEEN 0 AND 23), DATA_IN "
           "BIGINT NOT NULL, DATA_OUT BIGINT NOT NULL, FOREIGN KEY(ADAPTER_ID) REFERENCES ADAPTER(ID) ON UPDATE "
           "CASCADE ON DELETE CASCADE, FOREIGN KEY(USER_ID) REFERENCES USER(ID) ON UPDATE CASCADE ON DELETE "
           "CASCADE)");
      Exec("CREATE TABLE IF NOT EXISTS GATEWAY (HWADDR CHAR(12) PRIMARY KEY, " + BooleanColumn("ENABLED") +
           ", LAST_SEEN DATETIME NOT NULL, NAME TEXT)");
      Exec("CREATE TABLE IF NOT EXISTS AUTOREPORT (NAME GUID NOT NULL PRIMARY KEY, OUTPUT INTEGER NOT NULL, PERIOD "
           "INTEGER NOT NULL, FORMAT INTEGER NOT NULL, TARGET TEXT NOT NULL, LAST_RUN DATE NOT NULL)");
      CreateHourTable();
      Exec("CREATE UNIQUE INDEX IF NOT EXISTS IDX_ADAPTER_NAME ON ADAPTER(NAME)");
      Exec("CREATE UNIQUE INDEX IF NOT EXISTS IDX_USER_NAME ON USER(NAME)");
      Exec("CREATE INDEX IF NOT EXISTS IDX_USAGE_DAY ON USAGE(DAY)");
      Exec("CREATE INDEX IF NOT EXISTS IDX_USAGE_HOUR ON USAGE(HOUR)");
      Exec("CREATE UNIQUE INDEX IF NOT EXISTS IDX_USAGE_UNIQUE ON USAGE(ADAPTER_ID, USER_ID, DAY, HOUR)");
      Exec("CREATE VIEW IF NOT EXISTS USAGE_WITH_STATUS AS SELECT A.NAME AS ADAPTER_NAME, US.NAME AS USER_NAME, "
           "U.DAY, U.HOUR, U.DATA_IN, U.DATA_OUT, H.STATUS FROM USAGE U JOIN HOUR H ON strftime('%w', DAY) = "
           "H.WEEK_DAY AND U.HOUR = H.HOUR_DAY JOIN ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = "
           "U.USER_ID WHERE A.ACTIVE = 1");
      Exec("CREATE TABLE SPEEDTEST (TIMESTAMP DATETIME PRIMARY KEY NOT NULL, PING INTEGER NOT NULL, AVG_IN INTEGER "
           "NOT NULL, AVG_OUT INTEGER NOT NULL, MAX_IN INTEGER NOT NULL, MAX_OUT INTEGER NOT NULL, IP_ADDRESS TEXT, "
           "LOCATION TEXT, ISP_NAME TEXT)");
      break;
    case 1:
      Exec("ALTER TABLE ADAPTER ADD COLUMN " + BooleanColumn("GRAPH_PINNED"));
      break;
    case 2:
      Exec("CREATE TABLE PROCESS (ID INTEGER PRIMARY KEY NOT NULL, FILE_NAME TEXT NOT NULL UNIQUE, FILE_DESC TEXT "
           "NOT NULL)");
      Exec("CREATE TABLE PROCESS_USAGE(ID INTEGER PRIMARY KEY, USAGE_ID INTEGER NOT NULL, PROCESS_ID INTEGER NOT "
           "NULL, DATA_IN BIGINT NOT NULL, DATA_OUT BIGINT NOT NULL, FOREIGN KEY(PROCESS_ID) REFERENCES PROCESS(ID) "
           "ON UPDATE CASCADE ON DELETE CASCADE, FOREIGN KEY(USAGE_ID) REFERENCES USAGE(ID) ON UPDATE CASCADE ON "
           "DELETE CASCADE, UNIQUE(USAGE_ID, PROCESS_ID))");
      Exec("CREATE VIEW PROCESS_USAGE_WITH_STATUS AS SELECT PU.PROCESS_ID, P.FILE_NAME, P.FILE_DESC, A.NAME AS "
           "ADAPTER_NAME, US.NAME AS USER_NAME, U.DAY, U.HOUR, PU.DATA_IN, PU.DATA_OUT, H.STATUS FROM USAGE U JOIN "
           "HOUR H ON strftime('%w', DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY JOIN ADAPTER A ON A.ID = "
           "U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID JOIN PROCESS_USAGE PU ON PU.USAGE_ID = U.ID JOIN PROCESS "
           "P ON P.ID = PU.PROCESS_ID WHERE A.ACTIVE = 1 AND A.KIND = 3");
      break;
    case 3:
      Exec("ALTER TABLE ADAPTER ADD COLUMN GRAPH_FONT DOUBLE NOT NULL DEFAULT 1");
      break;
    case 4:
      Exec("CREATE TABLE UPTIME (DAY DATE NOT NULL, HOUR INTEGER NOT NULL, BEST_PING INTEGER NOT NULL, PING_TOTAL "
           "INTEGER NOT NULL, PING_COUNT INTEGER NOT NULL, PRIMARY KEY (DAY, HOUR))");
      Exec("CREATE TABLE DOWNTIME (DAY DATE NOT NULL, STARTED TIME NOT NULL, DURATION INTEGER NOT NULL, PRIMARY "
           "KEY (DAY, STARTED))");
      break;
    case 5:
      Exec("CREATE TABLE PEER (ID INTEGER PRIMARY KEY NOT NULL, NAME TEXT NOT NULL)");
      Exec("CREATE TABLE PEER_USAGE (PEER_ID INTEGER NOT NULL, DAY DATE NOT NULL, HOUR INTEGER DEFAULT 0 NOT NULL "
           "CHECK (HOUR BETWEEN 0 AND 23), DATA_IN BIGINT NOT NULL, DATA_OUT BIGINT NOT NULL, FOREIGN KEY(PEER_ID) "
           "REFERENCES PEER(ID) ON UPDATE CASCADE ON DELETE CASCADE)");
      Exec("CREATE UNIQUE INDEX IF NOT EXISTS IDX_PEER_NAME_UNIQUE ON PEER(NAME)");
      Exec("CREATE UNIQUE INDEX IF NOT EXISTS IDX_PEER_USAGE_UNIQUE ON PEER_USAGE(PEER_ID, DAY, HOUR)");
      Exec("ALTER TABLE ADAPTER ADD COLUMN GRAPH_DOCK INTEGER NOT NULL DEFAULT 0");
      break;
    case 6:
      Exec("ALTER TABLE PROCESS ADD COLUMN " + BooleanColumn("EXCLUDED"));
      Exec("DROP VIEW PROCESS_USAGE_WITH_STATUS");
      Exec(ProcessViewV7);
      break;
    case 7:
      Exec("ALTER TABLE ADAPTER ADD COLUMN " + BooleanColumn("GRAPH_LOCKED"));
      break;
    case 8:
      Exec("ALTER TABLE AUTOREPORT ADD COLUMN CONTENT NOT NULL DEFAULT 3");
      break;
    case 9:
      Exec("DROP VIEW USAGE_WITH_STATUS");
      Exec("CREATE VIEW USAGE_WITH_STATUS AS SELECT A.NAME AS ADAPTER_NAME, US.NAME AS USER_NAME, U.DAY, U.HOUR, "
           "U.DATA_IN, U.DATA_OUT, H.STATUS FROM USAGE U JOIN HOUR H ON strftime('%w', DAY) = H.WEEK_DAY AND U.HOUR "
           "= H.HOUR_DAY JOIN ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID");
      Exec("DROP VIEW PROCESS_USAGE_WITH_STATUS");
      Exec("CREATE VIEW PROCESS_USAGE_WITH_STATUS AS SELECT PU.PROCESS_ID, P.FILE_NAME, P.FILE_DESC, A.NAME AS "
           "ADAPTER_NAME, US.NAME AS USER_NAME, U.DAY, U.HOUR, PU.DATA_IN, PU.DATA_OUT, H.STATUS, P.EXCLUDED FROM "
           "USAGE U JOIN HOUR H ON strftime('%w', DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY JOIN ADAPTER A ON A.ID = "
           "U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID JOIN PROCESS_USAGE PU ON PU.USAGE_ID = U.ID JOIN PROCESS "
           "P ON P.ID = PU.PROCESS_ID WHERE A.KIND = 3");
      break;
    case 10: {
      Exec("ALTER TABLE PROCESS ADD COLUMN FILE_BASE TEXT NOT NULL DEFAULT ''");
      // Paths are data: they go in as bound values, never spliced into the
      // statement text.
      std::vector<std::pair<int64_t, std::string>> Rows;
      {
        TStatement Statement(*this, "SELECT ID, FILE_NAME FROM PROCESS");
        while (Step()) Rows.emplace_back(ColumnInt64(0), ColumnText(1));
        Statement.Close();
      }
      // FILE_BASE is NOT NULL: a path ending in a separator has an empty
      // base, which must stay an empty text rather than become NULL.
      EmptyTextAsNull = false;
      try {
        TStatement Statement(*this, "UPDATE PROCESS SET FILE_BASE = ? WHERE ID = ?");
        for (const auto& [Id, Name] : Rows) {
          BindText(1, FileBase(Name));
          BindInt64(2, Id);
          ExecPrepared();
        }
        Statement.Close();
      } catch (...) {
        EmptyTextAsNull = true;
        throw;
      }
      EmptyTextAsNull = true;
      Exec("DROP VIEW PROCESS_USAGE_WITH_STATUS");
      Exec("CREATE VIEW PROCESS_USAGE_WITH_STATUS AS SELECT PU.PROCESS_ID, P.FILE_NAME, P.FILE_BASE, P.FILE_DESC, "
           "A.NAME AS ADAPTER_NAME, US.NAME AS USER_NAME, U.DAY, U.HOUR, PU.DATA_IN, PU.DATA_OUT, H.STATUS, "
           "P.EXCLUDED FROM USAGE U JOIN HOUR H ON strftime('%w', DAY) = H.WEEK_DAY AND U.HOUR = H.HOUR_DAY JOIN "
           "ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID JOIN PROCESS_USAGE PU ON "
           "PU.USAGE_ID = U.ID JOIN PROCESS P ON P.ID = PU.PROCESS_ID WHERE A.KIND = 3");
      break;
    }
    default:
      return;
  }
  SetUserVersion(From + 1);
}

std::string DefaultDatabaseFileName() {
  const std::string Folder = OSUtilities().GetDataFolder(CompanyName, ProductName);
  if (Folder.empty())
    throw std::runtime_error(
        "There is no folder for the program's data: the user has no home folder (HOME is not set and the password "
        "database names none)");
  return Folder + "/" + TMeterixDB::FileBaseName;
}

namespace {
std::unique_ptr<TMeterixDB> TheDatabase;
}

TMeterixDB& Database() {
  if (!TheDatabase) {
    std::string FileName;
    try {
      FileName = DefaultDatabaseFileName();
    } catch (const std::exception& E) {
      TheDatabase = TMeterixDB::OpenInMemory(E.what());
      return *TheDatabase;
    }
    TheDatabase = TMeterixDB::Open(FileName);
    // The program's file is checked for damage, off this thread.
    TheDatabase->StartCheck();
  }
  return *TheDatabase;
}

void FreeDatabase() { TheDatabase.reset(); }

}  // namespace Meterix
