/*
 * Runs another program as a test peer and offers small socket probes to go with it. Start spawns
 * the program with its output in a log file inside a private temporary folder, then polls until
 * the log matches a pattern or the given ports accept connections. Running, Wait and Stop share
 * one pid field, which is above zero only while a child is still to be reaped, and each resets it
 * once the child is gone. The destructor prints the log if the test failed, stops the peer and
 * removes the folder, in that order.
 */
#include "tests/support/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <regex>

#include "tests/support/stop_child.h"
#include "tests/support/temp_data_folder.h"

extern char** environ;

namespace Meterix::Testing {

namespace {

// A colon selects IPv6, anything else is read as IPv4. Only numeric addresses are understood:
// "localhost" or an empty string gives false. Length is set to the size of the family's own
// structure, as bind and connect expect.
bool FillAddress(const std::string& Address, uint16_t Port, sockaddr_storage& S, socklen_t& Length) {
  std::memset(&S, 0, sizeof S);
  if (Address.find(':') != std::string::npos) {
    auto* A = reinterpret_cast<sockaddr_in6*>(&S);
    A->sin6_family = AF_INET6;
    A->sin6_port = htons(Port);
    Length = sizeof *A;
    return inet_pton(AF_INET6, Address.c_str(), &A->sin6_addr) == 1;
  }
  auto* A = reinterpret_cast<sockaddr_in*>(&S);
  A->sin_family = AF_INET;
  A->sin_port = htons(Port);
  Length = sizeof *A;
  return inet_pton(AF_INET, Address.c_str(), &A->sin_addr) == 1;
}

void SleepMs(int Ms) {
  // Splits into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns. When a signal
  // interrupts the sleep, nanosleep writes the rest back into T and the loop sleeps only that.
  timespec T{Ms / 1000, (Ms % 1000) * 1000000L};
  while (nanosleep(&T, &T) != 0 && errno == EINTR) {
  }
}

}  // namespace

// Makes a real connection and closes it at once, so the peer sees a client that says nothing. The
// kernel completes the handshake for a listening socket, so true does not prove that the program
// has called accept.
bool Accepts(const std::string& Address, uint16_t Port) {
  sockaddr_storage S;
  socklen_t Length = 0;
  if (!FillAddress(Address, Port, S, Length)) return false;
  const int Fd = socket(S.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Ok = connect(Fd, reinterpret_cast<sockaddr*>(&S), Length) == 0;
  close(Fd);
  return Ok;
}

// The trial socket is closed before returning, so the port is not held for the caller. False also
// covers an unreadable address or a failed socket call.
bool CanBind(const std::string& Address, uint16_t Port) {
  sockaddr_storage S;
  socklen_t Length = 0;
  if (!FillAddress(Address, Port, S, Length)) return false;
  const int Fd = socket(S.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Ok = bind(Fd, reinterpret_cast<sockaddr*>(&S), Length) == 0;
  close(Fd);
  return Ok;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it took. The socket
// is closed again so that a peer can bind the port itself; 0 means failure.
uint16_t FreeLoopbackPort(const std::string& Address) {
  sockaddr_storage S;
  socklen_t Length = 0;
  if (!FillAddress(Address, 0, S, Length)) return 0;
  const int Fd = socket(S.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return 0;
  uint16_t Port = 0;
  if (bind(Fd, reinterpret_cast<sockaddr*>(&S), Length) == 0 &&
      getsockname(Fd, reinterpret_cast<sockaddr*>(&S), &Length) == 0)
    Port = ntohs(S.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&S)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&S)->sin_port);
  close(Fd);
  return Port;
}

// Flags are joined to the socket type, for example SOCK_NONBLOCK. The caller owns the returned
// descriptor; on failure the result is -1 and Port is left as it was.
int ListeningLoopbackSocket(uint16_t& Port, int Flags) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | Flags, 0);
  if (Fd < 0) return -1;
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof A;
  if (bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || listen(Fd, 4) != 0 ||
      getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length) != 0) {
    close(Fd);
    return -1;
  }
  Port = ntohs(A.sin_port);
  return Fd;
}

TPeerProcess::~TPeerProcess() {
  // Has to come before the folder is removed, because the log lies in it.
  if (!FLogPath.empty() && ::testing::Test::HasFailure())
    std::cerr << "---- log of " << FName << " ----\n" << Log() << "---- end of log ----\n";
  Stop();
  if (!FFolder.empty()) {
    // The error_code form does not throw on a file system error, which matters in a destructor.
    std::error_code Ec;
    std::filesystem::remove_all(FFolder, Ec);
  }
}

bool TPeerProcess::Start(const TPeerOptions& Options) {
  if (Options.Args.empty()) {
    ADD_FAILURE() << "a peer needs a program";
    return false;
  }
  FName = Options.Args[0];
  // A second Start on the same object reuses the folder; the log is emptied by O_TRUNC.
  if (FFolder.empty()) {
    const char* Tmp = getenv("TMPDIR");
    std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/meterix-peer-XXXXXX";
    if (!mkdtemp(Pattern.data())) {
      ADD_FAILURE() << "mkdtemp: " << strerror(errno);
      return false;
    }
    FFolder = Pattern;
  }
  FLogPath = FFolder + "/peer.log";
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // File actions run in the order they are added, so a relative input path is opened from the
  // test's own directory, before any change of folder.
  posix_spawn_file_actions_addopen(&Actions, 0,
                                   Options.StandardInputFile.empty() ? "/dev/null" : Options.StandardInputFile.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, FLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  if (Options.RunInOwnFolder)
    posix_spawn_file_actions_addchdir_np(&Actions, FFolder.c_str());
  else if (!Options.WorkingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&Actions, Options.WorkingDirectory.c_str());
  // The peer starts with default signal handling even when the test has
  // installed handlers of its own.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  sigset_t All;
  sigfillset(&All);
  sigset_t None;
  sigemptyset(&None);
  posix_spawnattr_setsigdefault(&Attributes, &All);
  // A blocked signal stays blocked across exec, so the mask is emptied too.
  posix_spawnattr_setsigmask(&Attributes, &None);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> Argv;
  for (const auto& A : Options.Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  std::vector<std::string> EnvironmentText;
  for (char** E = environ; *E != nullptr; ++E) {
    const std::string Entry = *E;
    const std::string Name = Entry.substr(0, Entry.find('='));
    bool Replaced = false;
    // An entry given in Options replaces the inherited one of the same name: with "TZ=UTC" the
    // test's own TZ is left out, and the peer sees the name once.
    for (const auto& Extra : Options.Environment) Replaced |= Extra.substr(0, Extra.find('=')) == Name;
    if (!Replaced) EnvironmentText.push_back(Entry);
  }
  EnvironmentText.insert(EnvironmentText.end(), Options.Environment.begin(), Options.Environment.end());
  // The pointers are taken only once EnvironmentText is complete, as adding to it could move the
  // strings.
  std::vector<char*> Envp;
  for (auto& E : EnvironmentText) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  const int Rc = posix_spawnp(&FPid, Argv[0], &Actions, &Attributes, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  // posix_spawnp returns the error number itself, so strerror gets Rc and not errno.
  if (Rc != 0) {
    FPid = -1;
    ADD_FAILURE() << "cannot start " << FName << ": " << strerror(Rc);
    return false;
  }
  if (Options.RunsToCompletion) return true;
  const std::regex Ready(Options.ReadyPattern.empty() ? std::string("$^") : Options.ReadyPattern);
  // Waited counts the sleeps only, so the checks add to the real time. On timeout the peer is left
  // running until Stop or the destructor.
  for (int Waited = 0; Waited < Options.StartTimeoutMs; Waited += 20) {
    if (!Running()) {
      ADD_FAILURE() << FName << " ended before it was ready; its log:\n" << Log();
      return false;
    }
    if (!Options.ReadyPattern.empty()) {
      // Kept in a named string because the matches in M point into it. Group 0 is the whole match.
      const std::string Text = Log();
      std::smatch M;
      if (std::regex_search(Text, M, Ready)) {
        FGroups.assign(M.begin(), M.end());
        return true;
      }
    } else if (Accepts(Options.ReadyHost, Options.ReadyPort) &&
               std::all_of(Options.AlsoReady.begin(), Options.AlsoReady.end(),
                           [](const auto& A) { return Accepts(A.first, A.second); })) {
      return true;
    }
    SleepMs(20);
  }
  ADD_FAILURE() << FName << " was not ready within " << Options.StartTimeoutMs << " ms; its log:\n" << Log();
  return false;
}

// Also reaps: a child found dead is collected here and its exit status dropped, so a later Wait
// returns -1.
bool TPeerProcess::Running() {
  if (FPid <= 0) return false;
  int Status = 0;
  const pid_t R = waitpid(FPid, &Status, WNOHANG);
  if (R == 0) return true;
  if (R == FPid || (R < 0 && errno == ECHILD)) FPid = -1;
  return FPid > 0;
}

void TPeerProcess::Stop() {
  if (FPid <= 0) return;
  StopChild(FPid, 5000);
  FPid = -1;
}

// Gives the exit code, or 128 plus the signal number, so a peer killed by signal 9 gives 137. On
// timeout the peer is stopped and the result is -1, as it is when no child is left.
int TPeerProcess::Wait(int TimeoutMs) {
  for (int Waited = 0; FPid > 0 && Waited < TimeoutMs; Waited += 20) {
    int Status = 0;
    const pid_t R = waitpid(FPid, &Status, WNOHANG);
    if (R == FPid) {
      FPid = -1;
      return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    if (R < 0 && errno != EINTR) break;
    SleepMs(20);
  }
  Stop();
  return -1;
}

std::string TPeerProcess::Log() const { return FLogPath.empty() ? std::string() : ReadFile(FLogPath); }

}  // namespace Meterix::Testing
