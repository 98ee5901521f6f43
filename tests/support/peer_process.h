// A real peer program for protocol tests (a web server, a mail server, a
// scripted hostile server), started with an argument list (never a shell)
// and stopped by its process id: SIGTERM, then SIGKILL when it does not end
// within a few seconds.  The destructor stops it on every path out of a
// test, failed assertions included, and prints its log when the test has
// failed, so a peer that refused to start or misbehaved explains itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Meterix::Testing {

// A TCP port nobody listens on at the moment, on the given loopback
// address: bound with port 0, read back and released.
uint16_t FreeLoopbackPort(const std::string& Address = "127.0.0.1");
// A TCP socket listening on 127.0.0.1 that nobody serves: connections wait
// in its queue until the test accepts them.  Port receives its port; -1
// when none could be made.  Flags are socket()'s (SOCK_NONBLOCK, ...).
int ListeningLoopbackSocket(uint16_t& Port, int Flags = 0);

// True when a TCP connection to the address and port succeeds now.
bool Accepts(const std::string& Address, uint16_t Port);

// True when the port can be bound on the address now (and is released).
bool CanBind(const std::string& Address, uint16_t Port);

struct TPeerOptions {
  std::vector<std::string> Args;
  // Ready when this regular expression matches the peer's output (its
  // capture groups are kept, to learn a port the peer chose itself) ...
  std::string ReadyPattern;
  // ... or, without a pattern, when this address accepts a connection.
  std::string ReadyHost = "127.0.0.1";
  uint16_t ReadyPort = 0;
  // ... and every one of these accepts too: a peer with several listening
  // addresses opens them one by one, and one whose port was still taken is
  // retried while the others already answer.
  std::vector<std::pair<std::string, uint16_t>> AlsoReady;
  int StartTimeoutMs = 15000;
  std::string WorkingDirectory;
  // Runs the peer in its own scratch folder (Folder()), where relative
  // paths of its arguments then land.
  bool RunInOwnFolder = false;
  // A file for the peer's standard input instead of /dev/null.
  std::string StandardInputFile;
  // A peer that does its work and ends by itself (a client): Start does not
  // wait for it to be ready; Wait waits for its end.
  bool RunsToCompletion = false;
  // "NAME=value" entries added to (or replacing) the test's environment.
  std::vector<std::string> Environment;
};

class TPeerProcess {
 public:
  TPeerProcess() = default;
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // False (with a test failure that shows the log) when the program cannot
  // be started, ends early or is not ready in time.
  bool Start(const TPeerOptions& Options);
  void Stop();
  // For a peer that runs to completion: its exit status, or -1 when it did
  // not end within TimeoutMs (it is then stopped).
  int Wait(int TimeoutMs);

  pid_t Pid() const { return FPid; }
  bool Running();
  // Standard output and standard error so far, interleaved.
  std::string Log() const;
  // Capture groups of the ready pattern's match; [0] is the whole match.
  const std::vector<std::string>& ReadyGroups() const { return FGroups; }
  // A scratch folder of the peer's own, removed with it.
  const std::string& Folder() const { return FFolder; }

 private:
  pid_t FPid = -1;
  std::string FFolder;
  std::string FLogPath;
  std::string FName;
  std::vector<std::string> FGroups;
};

}  // namespace Meterix::Testing
