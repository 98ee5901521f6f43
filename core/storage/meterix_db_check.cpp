// The check of the database file in use and the repair of a damaged one
// (see meterix_db.h).  The check runs on a thread of its own and reads the
// file through its own connection; the program's connection goes on
// meanwhile, but no commit reaches the file until the check has said it is
// sound, so nothing new is written into a file known to be damaged.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/storage/damaged_file.h"
#include "core/storage/meterix_db.h"
#include "core/storage/readable_rows.h"
#include "core/system/gui_dispatcher.h"

namespace Meterix {

struct TMeterixDB::TCheck {
  std::mutex Mutex;
  std::condition_variable Changed;
  TMeterixDB* Owner = nullptr;  // nullptr once the object is gone
  std::string File;
  // The connection's content the check is about: once the connection moved
  // (a repair, a restore, a file taken up) the verdict no longer holds it.
  uint64_t Generation = 0;
  // The file that was checked: another instance on the same folder may
  // have dealt with it first and put its own repaired file in its place.
  dev_t Device = 0;
  ino_t Inode = 0;
  bool VerdictKnown = false, Damaged = false, Done = false, Applied = false;
  std::string Findings, Repaired, Failure;
  int64_t Rows = 0;
  std::thread Thread;
};

namespace {
// The newest name a damaged FileName is kept under (their stamps sort by
// time), or "" when there is none.
std::string NewestKeptName(const std::string& FileName) {
  const std::filesystem::path Path(FileName);
  const std::string Prefix = Path.filename().string() + ".damaged-";
  std::string Newest;
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(Path.parent_path(), Error)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.rfind(Prefix, 0) == 0 && Name.find("-journal") == std::string::npos && Name > Newest) Newest = Name;
  }
  return Newest.empty() ? std::string() : (Path.parent_path() / Newest).string();
}

// How long the check waits for another process's write to end: a file it
// cannot read in that time is let be, unchecked.
constexpr int CheckBusyTimeout = 1000;
}  // namespace

TMeterixDB::~TMeterixDB() {
  if (!FCheck) return;
  {
    std::lock_guard<std::mutex> Lock(FCheck->Mutex);
    FCheck->Owner = nullptr;
  }
  if (FCheck->Thread.joinable()) FCheck->Thread.join();
  // A repaired file that never took the damaged one's place is of no use.
  if (!FCheck->Repaired.empty() && !FCheck->Applied) unlink(FCheck->Repaired.c_str());
}

void TMeterixDB::StartCheck() {
  FCheckWanted = true;
  if (IsFallback()) return;
  if (FCheck) {
    std::lock_guard<std::mutex> Lock(FCheck->Mutex);
    // The file this object works on now was checked already.
    if (FCheck->Generation == ContentGeneration() || !FCheck->Done) return;
  }
  if (FCheck && FCheck->Thread.joinable()) FCheck->Thread.join();
  auto Check = std::make_shared<TCheck>();
  Check->Owner = this;
  Check->File = FileName();
  Check->Generation = ContentGeneration();
  struct stat St;
  if (stat(Check->File.c_str(), &St) == 0) {
    Check->Device = St.st_dev;
    Check->Inode = St.st_ino;
  }
  sqlite3_commit_hook(Handle(), &TMeterixDB::CommitHook, this);
  FCheck = Check;
  Check->Thread = std::thread([Check] { RunCheck(Check); });
}

void TMeterixDB::RunCheck(const std::shared_ptr<TCheck>& Check) {
  std::string Findings;
  try {
    Findings = QuickCheckFindings(Check->File, CheckBusyTimeout);
  } catch (const std::exception&) {
    // Not read in time, or gone: nothing is known against it.
  }
  {
    std::lock_guard<std::mutex> Lock(Check->Mutex);
    Check->VerdictKnown = true;
    Check->Damaged = !Findings.empty();
    Check->Findings = Findings;
  }
  Check->Changed.notify_all();
  if (Findings.empty()) {
    std::lock_guard<std::mutex> Lock(Check->Mutex);
    Check->Done = true;
    Check->Changed.notify_all();
    return;
  }
  // Unique to this check: another instance (or another object of this
  // process) may be making its own.
  static std::atomic<int> Made{0};
  const std::string Repaired = Check->File + ".repair-" + std::to_string(getpid()) + "-" + std::to_string(++Made);
  std::string Failure;
  int64_t Rows = 0;
  unlink(Repaired.c_str());
  unlink((Repaired + "-journal").c_str());
  try {
    {
      std::unique_ptr<TMeterixDB> Fresh = TMeterixDB::Open(Repaired);
      if (Fresh->IsFallback()) throw std::runtime_error(Fresh->FallbackReason());
    }
    Rows = CopyReadableRows(Check->File, Repaired).Copied;
  } catch (const std::exception& E) {
    Failure = E.what();
    unlink(Repaired.c_str());
  }
  {
    std::lock_guard<std::mutex> Lock(Check->Mutex);
    Check->Repaired = Failure.empty() ? Repaired : std::string();
    Check->Failure = Failure;
    Check->Rows = Rows;
    Check->Done = true;
  }
  Check->Changed.notify_all();
  // The GUI thread moves the connection as soon as it can; a writer that
  // comes first does it itself.
  TryQueueOnGui([Check] {
    TMeterixDB* Owner;
    {
      std::lock_guard<std::mutex> Lock(Check->Mutex);
      Owner = Check->Owner;
    }
    if (Owner) Owner->FinishRepair();
  });
}

int TMeterixDB::CommitHook(void* Self) {
  TMeterixDB& Db = *static_cast<TMeterixDB*>(Self);
  const std::shared_ptr<TCheck> Check = Db.FCheck;
  if (!Check) return 0;
  std::unique_lock<std::mutex> Lock(Check->Mutex);
  if (Check->Generation != Db.ContentGeneration()) return 0;
  Check->Changed.wait(Lock, [&] { return Check->VerdictKnown; });
  // Non-zero turns the commit into a rollback: the file known to be
  // damaged keeps what it had, and the writer keeps what it would write.
  return Check->Damaged ? 1 : 0;
}

void TMeterixDB::FinishRepair() {
  const std::shared_ptr<TCheck> Check = FCheck;
  if (!Check) return;
  TGuard Guard(*this);
  TRepair Repair;
  {
    std::lock_guard<std::mutex> Lock(Check->Mutex);
    if (!Check->Done || !Check->Damaged || Check->Applied || Check->Generation != ContentGeneration()) return;
    // A statement of this thread's caller is still open: the next writer
    // or the queued call moves the connection.
    if (HasStatement() || InTransaction()) return;
    Check->Applied = true;
    Repair = {Check->File, {}, Check->Findings, Check->Failure, Check->Rows};
  }
  if (Repair.Failure.empty()) {
    try {
      struct stat St;
      if (stat(Repair.File.c_str(), &St) != 0 || St.st_dev != Check->Device || St.st_ino != Check->Inode) {
        // Not the damaged file any more: another instance has kept it
        // aside and put its repaired file in its place, which is taken as
        // it is; this one's own copy is not needed.
        unlink(Check->Repaired.c_str());
        Repair.KeptAs = NewestKeptName(Repair.File);
      } else {
        Repair.KeptAs = MoveDamagedAside(Repair.File);
        PutInPlace(Check->Repaired, Repair.File);
      }
      SwitchTo(Repair.File, [&] {
        InitDatabase();
        ProbeWriting();
      });
      SetBusyTimeout(FOpenBusyTimeout);
      ResetHourStatus();
    } catch (const std::exception& E) {
      Repair.Failure = E.what();
    }
  }
  FRepair = Repair;
  if (OnRepaired) OnRepaired();
}

void TMeterixDB::WaitForCheck() {
  const std::shared_ptr<TCheck> Check = FCheck;
  if (!Check) return;
  {
    std::unique_lock<std::mutex> Lock(Check->Mutex);
    Check->Changed.wait(Lock, [&] { return Check->Done; });
  }
  FinishRepair();
}

void TMeterixDB::WriteIntoDamagedFile() {
  const std::shared_ptr<TCheck> Check = FCheck;
  if (!Check) return;
  std::string Findings, Failure;
  {
    std::unique_lock<std::mutex> Lock(Check->Mutex);
    if (Check->Generation != ContentGeneration()) return;
    Check->Changed.wait(Lock, [&] { return Check->VerdictKnown; });
    if (!Check->Damaged) return;
    // The repaired file is waited for: what this writer writes belongs in
    // it, and it comes soon.
    Check->Changed.wait(Lock, [&] { return Check->Done; });
  }
  FinishRepair();
  if (Check->Generation != ContentGeneration()) return;
  {
    std::lock_guard<std::mutex> Lock(Check->Mutex);
    Findings = Check->Findings;
    Failure = Check->Failure;
  }
  throw ESQLiteException(SQLiteErrorText(SQLITE_CORRUPT) + ": " + FileName() + " is damaged (" + Findings +
                             "), and nothing more is written into it" + (Failure.empty() ? "" : ": " + Failure),
                         SQLITE_CORRUPT);
}

}  // namespace Meterix
