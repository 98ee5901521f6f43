#include "platform/os/background_mode.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Meterix::Platform {

namespace {

// The I/O priority calls have no glibc wrapper.
constexpr int IoprioWhoProcess = 1;  // with a thread id: that thread
constexpr int IoprioClassShift = 13;
constexpr int IoprioClassBestEffort = 2, IoprioClassIdle = 3;

bool SetIoPriority(int Class, int Level) {
  return syscall(SYS_ioprio_set, IoprioWhoProcess, static_cast<int>(gettid()),
                 (Class << IoprioClassShift) | Level) == 0;
}

thread_local int SavedPolicy = -1;

}  // namespace

bool EnterBackgroundMode() {
  SavedPolicy = sched_getscheduler(0);
  sched_param P{};
  const bool Cpu = sched_setscheduler(0, SCHED_IDLE, &P) == 0;  // 0: the calling thread
  const bool Io = SetIoPriority(IoprioClassIdle, 0);
  return Cpu && Io;
}

bool LeaveBackgroundMode() {
  sched_param P{};
  const int Policy = SavedPolicy >= 0 && SavedPolicy != SCHED_IDLE ? SavedPolicy : SCHED_OTHER;
  const bool Cpu = sched_setscheduler(0, Policy, &P) == 0;
  const bool Io = SetIoPriority(IoprioClassBestEffort, 4);
  return Cpu && Io;
}

}  // namespace Meterix::Platform
