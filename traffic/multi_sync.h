// The election of the collecting instance.
//
// Several instances of the program may run at once (one per desktop
// session, or a second one started by hand) over one usage database, and
// only one of them may count traffic, or every byte would be booked twice.
// The instance whose worker holds an exclusive flock on a lock file in
// the data folder is the collecting one; it keeps the role until it ends.
// Every other instance waits in the background and takes over by itself:
// the kernel drops the lock when its holder's process ends, however it
// ends, so a crashed instance blocks nobody.
//
// The worker tries the lock without blocking and, while another instance
// holds it, tries again every RetryIntervalMs; a blocked flock could not
// be woken when the program ends.  The rest of the program only reads
// Active(), on any thread, without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/system/signalled_thread.h"

namespace Meterix {

class TMultiSync : public TSignalledThread {
 public:
  static constexpr int64_t RetryIntervalMs = 250;
  static constexpr const char* LockFileBaseName = "Meterix.lock";

  // Opens (creating when missing) the lock file and starts the worker.
  // Raises std::system_error with the system's reason when the file
  // cannot be opened, is a symbolic link or is not a regular file.
  explicit TMultiSync(const std::string& LockFileName);
  ~TMultiSync() override;
  // An instance that can never collect, for a lock file that cannot be
  // used (one left by another user that this one cannot even read, a link):
  // the program still runs and shows what the collecting instance counts,
  // and Failure() says why it does not count itself.
  static std::unique_ptr<TMultiSync> Unusable(std::string LockFileName, std::string Failure);

  // True once this instance is the collecting one; never false again.
  bool Active() const { return FActive.load(std::memory_order_acquire); }
  const std::string& LockFileName() const { return FLockFileName; }
  // Empty unless the instance is unusable.
  const std::string& Failure() const { return FFailure; }

 protected:
  void DoExecute() override;

 private:
  TMultiSync() = default;
  std::string FLockFileName;
  std::string FFailure;
  int FFd = -1;
  std::atomic<bool> FActive{false};
};

// The lock file of the program's data folder.
std::string DefaultMultiSyncLockFile();

// The process's one instance, created (and so started) on first use on
// the lock file of the data folder.  When that file cannot be used the
// instance is an unusable one: the program never stops for its lock file.
TMultiSync& MultiSync();
// Ends the worker, releasing the role; called once at exit.
void FreeMultiSync();

}  // namespace Meterix
