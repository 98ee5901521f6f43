/*
 * Runs a function in a forked child under other ids and carries its text back through a pipe. The
 * parent reads until the child's end closes, then reaps it and checks how it ended, so an abnormal
 * end replaces whatever text had arrived.
 */
#include "tests/support/run_as_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace Meterix::Testing {

namespace {

// A pipe may take only part of a long text, so the loop goes on from Done.
void WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return;
    Done += static_cast<size_t>(N);
  }
}

}  // namespace

bool CanRunAsOtherUser() { return geteuid() == 0; }

std::string RunAsUser(uid_t Uid, gid_t Gid, const std::function<std::string()>& Body) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return std::string("pipe failed: ") + std::strerror(errno);
  const pid_t Child = fork();
  if (Child < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    return std::string("fork failed: ") + std::strerror(errno);
  }
  if (Child == 0) {
    close(Pipe[0]);
    std::string Result;
    // The order matters: once the user id is given up, the kernel would refuse the changes to the
    // groups.
    if (setgroups(0, nullptr) != 0 || setresgid(Gid, Gid, Gid) != 0 || setresuid(Uid, Uid, Uid) != 0) {
      Result = "cannot become user " + std::to_string(Uid) + ": " + std::strerror(errno);
    } else {
      try {
        Result = Body();
      } catch (const std::exception& E) {
        Result = std::string("exception: ") + E.what();
      } catch (...) {
        Result = "exception";
      }
    }
    WriteAll(Pipe[1], Result);
    _exit(0);
  }
  // While the parent held its own write end open, the read loop below would never see the end of
  // the text.
  close(Pipe[1]);
  std::string Result;
  char Buf[4096];
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write
  // and never exit.
  for (;;) {
    const ssize_t N = read(Pipe[0], Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Result.append(Buf, static_cast<size_t>(N));
  }
  close(Pipe[0]);
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return "the child ended abnormally (status " + std::to_string(Status) + ")";
  return Result;
}

}  // namespace Meterix::Testing
