// Loopback peers for the network benchmarks: free ports, a connection to
// one, and server programs (nginx, openssl s_server, snmpd) started by
// argument list and stopped by process id, each beside a scratch folder
// that goes with it.  One set of these keeps every benchmark's peer
// start-up and clean-up the same, so a peer that fails to come up, or a
// folder left behind, is a fault in one place.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Meterix::Bench {

// A port nobody holds on 127.0.0.1 right now, for TCP (SOCK_STREAM) or UDP
// (SOCK_DGRAM).
inline uint16_t FreeLoopbackPort(int Type = SOCK_STREAM) {
  const int Fd = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t L = sizeof A;
  bind(Fd, reinterpret_cast<sockaddr*>(&A), L);
  getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
  close(Fd);
  return ntohs(A.sin_port);
}

// A connected socket, or -1 when nothing listens there.
inline int ConnectLoopback(uint16_t Port) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(Port);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}

// Waits up to ten seconds for a listener on Port.
inline bool WaitForLoopbackPort(uint16_t Port) {
  for (int I = 0; I < 1000; ++I) {
    const int Fd = ConnectLoopback(Port);
    if (Fd >= 0) {
      close(Fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// /tmp/meterix-bench-<Tag>-XXXXXX, removed with all it holds.
class TScratchFolder {
 public:
  explicit TScratchFolder(const std::string& Tag) {
    std::string Pattern = "/tmp/meterix-bench-" + Tag + "-XXXXXX";
    if (mkdtemp(Pattern.data())) FPath = Pattern;
  }
  ~TScratchFolder() {
    if (!FPath.empty()) std::filesystem::remove_all(FPath);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  bool Ok() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// A child started from an argument list (the program looked up on PATH),
// its standard input from /dev/null and its output to Log, or discarded.
// Ended with SIGTERM when it still runs at destruction.
class TBenchChild {
 public:
  TBenchChild() = default;
  TBenchChild(const TBenchChild&) = delete;
  TBenchChild& operator=(const TBenchChild&) = delete;
  ~TBenchChild() { Stop(); }

  bool Start(const std::vector<std::string>& Args, const std::string& Log = {}) {
    std::vector<char*> Argv;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    const std::string Output = Log.empty() ? "/dev/null" : Log;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    const int Result = posix_spawnp(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Result != 0) FPid = -1;
    return Result == 0;
  }

  // Runs the child to its end: true when it exited with status 0.
  bool Wait() {
    int Status = 0;
    const bool Ok = FPid > 0 && waitpid(FPid, &Status, 0) == FPid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    FPid = -1;
    return Ok;
  }

  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
};

// Runs a tool (openssl req, genpkey, ...) to its end, its output discarded.
inline bool RunToEnd(const std::vector<std::string>& Args) {
  TBenchChild C;
  return C.Start(Args) && C.Wait();
}

// The start of an nginx configuration that keeps every file it writes in
// Folder, up to and including the "http {" line with its common settings;
// the caller adds its own lines and servers and the closing "}".  Request
// bodies are buffered in BodyTemp (a PUT target must lie on the same file
// system as the files it lands in).
inline std::string NginxConfigHead(const std::string& Folder, const std::string& BodyTemp = {}) {
  // Appends only: GCC 12 at -O3 mistakes a literal joined to a temporary
  // string for overlapping copies.
  std::string Head;
  Head.append("error_log ").append(Folder).append("/error.log;\npid ").append(Folder).append("/nginx.pid;\n");
  Head.append("events { worker_connections 64; }\nhttp {\n  access_log off;\n");
  Head.append("  client_body_temp_path ").append(BodyTemp.empty() ? Folder + "/cb" : BodyTemp).append(";\n");
  for (const char* Kind : {"proxy", "fastcgi", "uwsgi", "scgi"})
    Head.append("  ").append(Kind).append("_temp_path ").append(Folder).append("/").append(Kind).append(";\n");
  Head.append("  default_type application/octet-stream;\n");
  return Head;
}

// nginx in the foreground on the configuration Folder/nginx.conf, with its
// early messages in Folder/early.log.
inline std::vector<std::string> NginxCommand(const std::string& Folder) {
  return {"/usr/sbin/nginx", "-e", Folder + "/early.log", "-p", Folder, "-c", Folder + "/nginx.conf",
          "-g", "daemon off; master_process off;"};
}

}  // namespace Meterix::Bench
