// A child that ends on SIGTERM and one that ignores it are both gone and
// reaped once StopChild returns; the second would otherwise hold its test
// until ctest's own timeout.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/stop_child.h"

extern char** environ;

namespace Meterix::Testing {
namespace {

pid_t SpawnShell(const std::string& Script) {
  const char* Argv[] = {"/bin/sh", "-c", Script.c_str(), nullptr};
  pid_t Pid = -1;
  if (posix_spawn(&Pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(Argv), environ) != 0) return -1;
  return Pid;
}

TEST(StopChild, EndsAChildWhetherOrNotItHeedsSigterm) {
  struct TCase {
    const char* Name;
    const char* Script;
    int Signal;  // what ended it
  };
  for (const TCase& C :
       {TCase{"heeds", "exec sleep 30", SIGTERM}, TCase{"ignores", "trap '' TERM; exec sleep 30", SIGKILL}}) {
    const pid_t Pid = SpawnShell(C.Script);
    ASSERT_GT(Pid, 0) << C.Name;
    usleep(200000);  // the trap is set before the signal comes
    const int Status = StopChild(Pid, 300);
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == C.Signal) << C.Name << ": status " << Status;
    errno = 0;
    EXPECT_EQ(waitpid(Pid, nullptr, WNOHANG), -1) << C.Name << ": still a child of ours";
    EXPECT_EQ(errno, ECHILD) << C.Name;
  }
}

}  // namespace
}  // namespace Meterix::Testing
