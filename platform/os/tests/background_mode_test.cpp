// Background mode entered and left by an ordinary user and by root, each in
// a child process of its own so that this process keeps its priorities.
// What the mode lowers must come back afterwards, for the calling thread
// and for every thread started while it lasted; a thread that existed
// before keeps whatever it chose for itself.
#include "platform/os/background_mode.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/run_as_user.h"
#include "tests/support/wait_for.h"

namespace Meterix::Platform {
namespace {

constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;

int IoPriority(pid_t Tid) { return static_cast<int>(syscall(SYS_ioprio_get, IoprioWhoProcess, Tid)); }
int IoClass(pid_t Tid) { return IoPriority(Tid) >> 13; }

// A thread that parks until released, so its priorities can be read from
// outside while it lives.
class TParkedThread {
 public:
  explicit TParkedThread(bool IdleIo = false)
      : FThread([this, IdleIo] {
          if (IdleIo) syscall(SYS_ioprio_set, IoprioWhoProcess, 0, IoprioClassIdle << 13);
          FTid = gettid();
          FChanged.Notify();
          FChanged.WaitFor([this] { return FRelease.load(); }, std::chrono::hours(1));
        }) {
    FChanged.WaitFor([this] { return FTid != 0; });
  }
  ~TParkedThread() {
    FRelease = true;
    FChanged.Notify();
    FThread.join();
  }
  pid_t Tid() const { return FTid; }

 private:
  std::atomic<pid_t> FTid{0};
  std::atomic<bool> FRelease{false};
  Testing::TChangeSignal FChanged;
  std::thread FThread;
};

// Every difference from the state before the mode, as text; "" when none.
std::string EnterAndLeave() {
  const pid_t Self = gettid();
  const int Policy = sched_getscheduler(0), Io = IoPriority(Self);
  errno = 0;
  const int Nice = getpriority(PRIO_PROCESS, Self);
  TParkedThread Before(true);  // chose the idle class itself
  std::string Found;
  const auto Expect = [&Found](const char* What, int Seen, int Wanted) {
    if (Seen != Wanted)
      Found += std::string(What) + " " + std::to_string(Seen) + " (wanted " + std::to_string(Wanted) + "); ";
  };

  if (!EnterBackgroundMode()) Found += "entering was refused; ";
  Expect("I/O class in the mode", IoClass(Self), IoprioClassIdle);
  TParkedThread During;
  if (!LeaveBackgroundMode()) Found += "leaving was refused; ";

  Expect("policy of the caller", sched_getscheduler(0), Policy);
  Expect("I/O priority of the caller", IoPriority(Self), Io);
  Expect("nice value of the caller", getpriority(PRIO_PROCESS, Self), Nice);
  Expect("policy of a thread started in the mode", sched_getscheduler(During.Tid()), Policy);
  Expect("I/O priority of a thread started in the mode", IoPriority(During.Tid()), Io);
  Expect("nice value of a thread started in the mode", getpriority(PRIO_PROCESS, During.Tid()), Nice);
  Expect("I/O class of a thread started before", IoClass(Before.Tid()), IoprioClassIdle);
  return Found;
}

TEST(BackgroundMode, EverythingLoweredComesBack) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to run the mode as another user";
  const struct {
    const char* Who;
    uid_t Uid;
    gid_t Gid;
  } Users[] = {{"nobody", Testing::NobodyUid, Testing::NobodyGid}, {"root", 0, 0}};
  for (const auto& U : Users) EXPECT_EQ(Testing::RunAsUser(U.Uid, U.Gid, EnterAndLeave), "") << U.Who;
}

}  // namespace
}  // namespace Meterix::Platform
