/*
 * Holds an exclusive lock on a database from a separate sqlite3 process, driven through pipes on
 * its input and output. The constructor returns after the shell has confirmed the lock or a test
 * failure was recorded; Release ends the transaction and the process.
 */
#include "tests/support/sqlite_lock_holder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace Meterix::Testing {

TSqliteLockHolder::TSqliteLockHolder(const std::string& File) {
  int In[2], Out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 actions below give it
  // just descriptors 0 and 1.
  if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  const char* Argv[] = {"sqlite3", "-batch", File.c_str(), nullptr};
  const int Rc = posix_spawnp(&FPid, Argv[0], &Actions, nullptr, const_cast<char**>(Argv), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(In[0]);
  // With the parent's copy closed, read reports the end if sqlite3 exits early.
  close(Out[1]);
  FInput = In[1];
  if (Rc != 0) {
    FPid = -1;
    close(Out[0]);
    ADD_FAILURE() << "sqlite3 could not be started: " << std::strerror(Rc);
    return;
  }
  // The shell answers only once BEGIN EXCLUSIVE has the lock.
  const std::string Script = ".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n";
  if (write(FInput, Script.data(), Script.size()) != static_cast<ssize_t>(Script.size()))
    ADD_FAILURE() << "sqlite3 took no input";
  std::string Answer;
  pollfd P{Out[0], POLLIN, 0};
  // The answer may arrive in pieces. Each wait of 15 s outlasts the shell's own 10 s lock timeout,
  // so its error message can still be read.
  while (Answer.find("held") == std::string::npos && poll(&P, 1, 15000) == 1) {
    char Buffer[256];
    const ssize_t N = read(Out[0], Buffer, sizeof Buffer);
    if (N <= 0) break;
    Answer.append(Buffer, static_cast<size_t>(N));
  }
  close(Out[0]);
  if (Answer.find("held") == std::string::npos) {
    ADD_FAILURE() << "sqlite3 did not take the lock: " << Answer;
    Release();
  }
}

TSqliteLockHolder::~TSqliteLockHolder() { Release(); }

// Waiting for the process means the lock is gone on return. Both fields are reset, so a second
// call, such as the destructor's, does nothing.
void TSqliteLockHolder::Release() {
  if (FInput >= 0) {
    const std::string Script = "COMMIT;\n.quit\n";
    (void)!write(FInput, Script.data(), Script.size());
    close(FInput);
    FInput = -1;
  }
  if (FPid > 0) {
    int Status = 0;
    waitpid(FPid, &Status, 0);
    FPid = -1;
  }
}

}  // namespace Meterix::Testing
