#include "platform/os/background_mode.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Meterix::Platform {

namespace {

// The I/O priority calls have no glibc wrapper.
constexpr int IoprioWhoProcess = 1;  // with a thread id: that thread
constexpr int IoprioIdle = 3 << 13;  // the idle class (it has no levels)

int GetIoPriority(pid_t Tid) { return static_cast<int>(syscall(SYS_ioprio_get, IoprioWhoProcess, Tid)); }
bool SetIoPriority(pid_t Tid, int Value) { return syscall(SYS_ioprio_set, IoprioWhoProcess, Tid, Value) == 0; }

std::vector<pid_t> ThreadsOfProcess() {
  std::vector<pid_t> Tids;
  if (DIR* D = opendir("/proc/self/task")) {
    while (const dirent* E = readdir(D))
      if (E->d_name[0] >= '1' && E->d_name[0] <= '9') Tids.push_back(static_cast<pid_t>(atoi(E->d_name)));
    closedir(D);
  }
  std::sort(Tids.begin(), Tids.end());
  return Tids;
}

struct TSaved {
  bool Active = false;
  int IoPriority = 0;
  std::vector<pid_t> ThreadsBefore;  // sorted
};
TSaved Saved;

}  // namespace

bool EnterBackgroundMode() {
  if (Saved.Active) return true;
  const int Before = GetIoPriority(0);
  if (Before < 0) return false;
  Saved.ThreadsBefore = ThreadsOfProcess();
  if (!SetIoPriority(0, IoprioIdle)) return false;
  Saved.IoPriority = Before;
  Saved.Active = true;
  return true;
}

bool LeaveBackgroundMode() {
  if (!Saved.Active) return true;
  Saved.Active = false;
  bool Ok = SetIoPriority(0, Saved.IoPriority);
  // A thread started in the mode may itself be starting threads while we
  // look, which inherit its class: look again until a pass changes nothing.
  const pid_t Self = gettid();
  for (int Pass = 0; Pass < 8; ++Pass) {
    bool Changed = false;
    for (const pid_t Tid : ThreadsOfProcess()) {
      if (Tid == Self || std::binary_search(Saved.ThreadsBefore.begin(), Saved.ThreadsBefore.end(), Tid)) continue;
      if (GetIoPriority(Tid) != IoprioIdle) continue;
      if (SetIoPriority(Tid, Saved.IoPriority)) Changed = true;
      else if (errno != ESRCH) Ok = false;  // ESRCH: it has ended meanwhile
    }
    if (!Changed) break;
  }
  Saved.ThreadsBefore.clear();
  return Ok;
}

}  // namespace Meterix::Platform
