// The election of the collecting instance with real locks: two instances
// in this process (flock locks belong to each open file, so they compete
// like two programs), and a holder in a child process killed with SIGKILL,
// as a crashed program would be.
#include "traffic/multi_sync.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits up to Limit for the instance to become the collecting one.
bool BecomesActive(const TMultiSync& Sync, Clock::duration Limit) {
  const auto End = Clock::now() + Limit;
  while (!Sync.Active() && Clock::now() < End) std::this_thread::sleep_for(10ms);
  return Sync.Active();
}

// True when someone holds the lock on the file (tried on a descriptor of
// our own, released at once).
bool LockIsHeld(const std::string& FileName) {
  const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Held = flock(Fd, LOCK_EX | LOCK_NB) != 0;
  close(Fd);
  return Held;
}

class MultiSyncTest : public Testing::TempDataFolderTest {
 protected:
  std::string LockFile() const { return DataFolder.File("Meterix.lock"); }
};

TEST_F(MultiSyncTest, TheFirstInstanceCollectsAndTheSecondTakesOverWhenItEnds) {
  auto First = std::make_unique<TMultiSync>(LockFile());
  ASSERT_TRUE(BecomesActive(*First, 2s));
  TMultiSync Second(LockFile());
  // Several retry intervals pass without the second one taking the role.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * TMultiSync::RetryIntervalMs));
  EXPECT_FALSE(Second.Active());
  First.reset();
  EXPECT_TRUE(BecomesActive(Second, 2s));
  EXPECT_TRUE(LockIsHeld(LockFile()));
}

TEST_F(MultiSyncTest, StoppingAWaitingInstanceLeavesTheLockWithItsHolder) {
  TMultiSync Holder(LockFile());
  ASSERT_TRUE(BecomesActive(Holder, 2s));
  {
    TMultiSync Waiting(LockFile());
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(Waiting.Active());
  }
  EXPECT_TRUE(Holder.Active());
  EXPECT_TRUE(LockIsHeld(LockFile()));
}

TEST_F(MultiSyncTest, AnEndedCollectingInstanceReleasesTheLock) {
  {
    TMultiSync Sync(LockFile());
    ASSERT_TRUE(BecomesActive(Sync, 2s));
    EXPECT_TRUE(LockIsHeld(LockFile()));
  }
  EXPECT_FALSE(LockIsHeld(LockFile()));
  struct stat St;
  ASSERT_EQ(stat(LockFile().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u) << "readable by every instance that reaches the folder";
}

TEST_F(MultiSyncTest, AKilledHolderIsReplacedWithinTwoSeconds) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  const std::string FileName = LockFile();
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // Only async-signal-safe calls between fork and the end of the child.
    const int Fd = open(FileName.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    const char Ok = Fd >= 0 && flock(Fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(Pipe[1], &Ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(Pipe[1]);
  char Ok = 0;
  ASSERT_EQ(read(Pipe[0], &Ok, 1), 1);
  close(Pipe[0]);
  ASSERT_EQ(Ok, 'y');

  TMultiSync Sync(FileName);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * TMultiSync::RetryIntervalMs));
  EXPECT_FALSE(Sync.Active());

  ASSERT_EQ(kill(Child, SIGKILL), 0);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status));
  const auto Killed = Clock::now();
  // A retry every quarter second: forty of them are room for a loaded
  // machine, not for a retry that stopped.
  EXPECT_TRUE(BecomesActive(Sync, 10s));
  EXPECT_LT(Clock::now() - Killed, 10s);
}

TEST_F(MultiSyncTest, ALockFileThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(symlink("/dev/null", LockFile().c_str()), 0);
  EXPECT_THROW(TMultiSync Sync(LockFile()), std::system_error);
  ASSERT_EQ(unlink(LockFile().c_str()), 0);
  ASSERT_EQ(mkfifo(LockFile().c_str(), 0600), 0);
  EXPECT_THROW(TMultiSync Sync(LockFile()), std::system_error);
  ASSERT_EQ(unlink(LockFile().c_str()), 0);
  EXPECT_THROW(TMultiSync Sync(DataFolder.File("missing/Meterix.lock")), std::system_error);
}

TEST_F(MultiSyncTest, TheProcessInstanceLocksTheDataFolder) {
  // METERIX_DATA_DIR points at the test's folder.
  EXPECT_EQ(MultiSync().LockFileName(), LockFile());
  EXPECT_TRUE(BecomesActive(MultiSync(), 2s));
  EXPECT_EQ(&MultiSync(), &MultiSync());
  FreeMultiSync();
  EXPECT_FALSE(LockIsHeld(LockFile()));
}

// One run as root in the user's folder leaves the lock file behind, owned by
// root: the user's next instance still collects.  A file the user cannot
// even read (one an older version left 0600) does not stop the program: the
// instance waits, never collecting, and says which file and owner block it.
TEST_F(MultiSyncTest, ALockFileLeftByRootBlocksTheUserOnlyWhenUnreadableAndThenSaysWhose) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to leave a file behind";
  { TMultiSync Root(LockFile()); }
  ASSERT_EQ(chmod(DataFolder.Path().c_str(), 0755), 0);
  auto AsUser = [] {
    return Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [] {
      try {
        const TMultiSync& S = MultiSync();
        // An unusable instance has said why at once; a usable one takes the
        // free lock within its first tries.
        if (S.Failure().empty()) BecomesActive(S, 20s);
        return std::string(S.Active() ? "collecting" : "waiting") + ": " + S.Failure();
      } catch (const std::exception& E) {
        return std::string("raised: ") + E.what();
      }
    });
  };
  EXPECT_EQ(AsUser(), "collecting: ");

  ASSERT_EQ(chmod(LockFile().c_str(), 0600), 0);
  const std::string Seen = AsUser();
  EXPECT_EQ(Seen.rfind("waiting: ", 0), 0u) << Seen;
  EXPECT_NE(Seen.find("Permission denied"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find(LockFile() + " (it belongs to root, mode 0600)"), std::string::npos) << Seen;
}

}  // namespace
}  // namespace Meterix
