// The collecting instance's lock; see multi_sync.h.
#include "traffic/multi_sync.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/system/os_util.h"
#include "platform/os/data_folder.h"

namespace Meterix {

namespace {

// Who may block the file, for a refusal the user can act on: a file left by
// another user (a run as root in the user's folder) names its owner.
std::string OwnerOf(const std::string& FileName) {
  struct stat St;
  if (lstat(FileName.c_str(), &St) != 0 || St.st_uid == geteuid()) return {};
  char Mode[8];
  std::snprintf(Mode, sizeof Mode, "%04o", unsigned(St.st_mode & 07777));
  std::string Owner = std::to_string(St.st_uid);
  passwd Entry;
  passwd* Found = nullptr;
  std::vector<char> Buffer(16384);
  if (getpwuid_r(St.st_uid, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found) Owner = Found->pw_name;
  return " (it belongs to " + Owner + ", mode " + Mode + ")";
}

[[noreturn]] void RaiseOSError(int Code, const std::string& FileName) {
  const std::string Owner = Code == EACCES || Code == EPERM ? OwnerOf(FileName) : std::string();
  throw std::system_error(Code, std::generic_category(), "The lock file " + FileName + Owner + " cannot be opened");
}

// flock needs only read access, so every instance that may read the file
// can take the lock: a file left by root in the user's folder must not stop
// the user's own instances for good.  The folder (private, or the shared
// group's) decides who reaches it.
constexpr mode_t LockFileMode = 0644;

int OpenLockFile(const std::string& FileName) {
  const mode_t Mode = LockFileMode;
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
