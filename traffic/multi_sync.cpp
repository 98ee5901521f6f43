// The collecting instance's lock; see multi_sync.h.
#include "traffic/multi_sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/system/os_util.h"
#include "platform/os/data_folder.h"

namespace Meterix {

namespace {

[[noreturn]] void RaiseOSError(int Code, const std::string& FileName) {
  throw std::system_error(Code, std::generic_category(), "The lock file " + FileName + " cannot be opened");
}

// Instances of other users must open the file too when the data folder is
// a shared group folder, as the database is; elsewhere it is private.
mode_t LockFileMode(const std::string& FileName) {
  const size_t Slash = FileName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : FileName.substr(0, Slash);
  struct stat St;
  return stat(Folder.c_str(), &St) == 0 && (St.st_mode & S_IWGRP) != 0 ? 0660 : 0600;
}

int OpenLockFile(const std::string& FileName) {
  const mode_t Mode = LockFileMode(FileName);
  // flock needs no write access, so a read-only descriptor serves every
  // user who may read the file.
  int Fd = open(FileName.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
  if (Fd >= 0) {
    fchmod(Fd, Mode);  // the umask may have taken the group's bits
    return Fd;
  }
  if (errno != EEXIST) RaiseOSError(errno, FileName);
  Fd = open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) RaiseOSError(errno, FileName);
  // O_NONBLOCK above: a FIFO in its place must not hang the start.
  struct stat St;
  const int Code = fstat(Fd, &St) != 0 ? errno : S_ISREG(St.st_mode) ? 0 : EINVAL;
  if (Code != 0) {
    close(Fd);
    RaiseOSError(Code, FileName);
  }
  if (const std::string Why = Platform::DataFileRefusal(FileName); !Why.empty()) {
    close(Fd);
    throw std::runtime_error("The lock file cannot be used: " + Why);
  }
  return Fd;
}

std::unique_ptr<TMultiSync> TheMultiSync;

}  // namespace

TMultiSync::TMultiSync(const std::string& LockFileName)
    : FLockFileName(LockFileName), FFd(OpenLockFile(LockFileName)) {
  try {
    Start();
  } catch (...) {
    close(FFd);
    throw;
  }
}

std::unique_ptr<TMultiSync> TMultiSync::Unusable(std::string LockFileName, std::string Failure) {
  std::unique_ptr<TMultiSync> Sync(new TMultiSync());
  Sync->FLockFileName = std::move(LockFileName);
  Sync->FFailure = std::move(Failure);
  return Sync;
}

TMultiSync::~TMultiSync() {
  if (FFd < 0) return;  // unusable: no worker, no file
  // The worker releases the lock on its way out.
  Stop();
  close(FFd);
}

void TMultiSync::DoExecute() {
  while (!Terminated()) {
    if (flock(FFd, LOCK_EX | LOCK_NB) == 0) {
      FActive.store(true, std::memory_order_release);
      break;
    }
    // Any failure but a lock held elsewhere leaves this instance waiting
    // for good, never counting twice.
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    Signal.WaitFor(RetryIntervalMs);
  }
  if (!Active()) return;
  while (!Terminated()) Signal.WaitFor(TAutoResetEvent::Infinite);
  flock(FFd, LOCK_UN);
}

std::string DefaultMultiSyncLockFile() {
  const std::string Folder = OSUtilities().GetDataFolder("Larkfield", "Meterix");
  if (Folder.empty()) RaiseOSError(ENOENT, TMultiSync::LockFileBaseName);
  return Folder + "/" + TMultiSync::LockFileBaseName;
}

TMultiSync& MultiSync() {
  if (!TheMultiSync) {
    std::string FileName = TMultiSync::LockFileBaseName;
    try {
      FileName = DefaultMultiSyncLockFile();
      TheMultiSync = std::make_unique<TMultiSync>(FileName);
    } catch (const std::exception& E) {
      TheMultiSync = TMultiSync::Unusable(FileName, E.what());
    }
  }
  return *TheMultiSync;
}

void FreeMultiSync() { TheMultiSync.reset(); }

}  // namespace Meterix
