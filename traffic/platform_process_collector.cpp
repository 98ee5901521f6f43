// The helper's records turned into the tracker's connections.
#include "traffic/platform_process_collector.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/system/tick_count.h"
#include "platform/net/cgroup_root.h"
#include "platform/os/desktop_entry_index.h"
#include "platform/os/helper_capabilities.h"

namespace Meterix {

namespace {

// The cumulative byte counts of a socket as the helper last reported them.
class TCollectorConnectionData : public TProcessPlatformData {
 public:
  // Written by the reader thread in Apply and read by Collect, both while holding the tracker's
  // guard.
  uint64_t Received = 0, Sent = 0;
};

// An IPv6 record's address, or the IPv4 address it maps.
TIPAddr RecordAddr(uint8_t Family, const std::array<uint8_t, 16>& Bytes) {
  TIPAddr Addr;
  // Family is the number 4 here, not AF_INET; any other value is decoded as IPv6.
  if (Family == 4) {
    std::copy(Bytes.begin(), Bytes.begin() + 4, Addr.Address.begin());
    return Addr;
  }
  // Ten zero bytes and two of 0xFF mark a mapped address, whose IPv4 part is bytes 12 to 15.
  static constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(std::begin(MappedPrefix), std::end(MappedPrefix), Bytes.begin())) {
    std::copy(Bytes.begin() + 12, Bytes.end(), Addr.Address.begin());
    return Addr;
  }
  TIn6_addr Six;
  std::copy(Bytes.begin(), Bytes.end(), Six.begin());
  return MakeIPv6Addr(Six);
}

// The end of a TCP connection counts as the Internet's.  Unlike the table's
// loopback test, all of 127.0.0.0/8 is loopback: Debian names the host
// 127.0.1.1.  A TCP peer cannot be a broadcast address, so one whose last
// octet is 255 is an ordinary host of a wider network.
bool IsInternetEnd(const TIPAddr& Addr) {
  if (Addr.Family == IPAddrFamilyIPv4 && Addr.Address[0] == 127) return false;
  return !IsUnspecifiedAddr(Addr) && !IsLoopbackAddr(Addr) && !IsPrivateAddr(Addr) && !IsLinkLocalAddr(Addr) &&
         !IsMulticastAddr(Addr);
}

std::string FileName(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace

bool TPlatformProcessCollector::CountsTcp(const TIPAddr& Local, const TIPAddr& Remote, const TCustomRanges& Ranges) {
  // Custom ranges replace the built-in rule entirely: a connection is left out only when both its
  // ends lie inside them.
  if (Ranges.Enabled()) return !(Ranges.Contains(Local) && Ranges.Contains(Remote));
  // One Internet end is enough, so a private local address talking to a public host counts, while
  // two private ends do not.
  if (!IsInternetEnd(Local) && !IsInternetEnd(Remote)) return false;
  // Equal first 8 bytes mean both ends share a /64, which is taken as the local network even
  // though the addresses are global.
  if (Local.Family == IPAddrFamilyIPv6 && Remote.Family == IPAddrFamilyIPv6 &&
      std::equal(Local.Address.begin(), Local.Address.begin() + 8, Remote.Address.begin()))
    return false;
  return true;
}

std::string TPlatformProcessCollector::DefaultHelperPath() {
  char Self[4096];
  // readlink does not terminate the text, so the string is built from the returned length.
  const ssize_t N = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (N <= 0) return {};
  const std::string Path(Self, size_t(N));
  // The slash is kept, so file names can be appended directly: "/opt/bin/app" gives "/opt/bin/".
  const std::string Folder = Path.substr(0, Path.rfind('/') + 1);
  const std::string Beside = Folder + "meterix-collector";
  if (::access(Beside.c_str(), F_OK) == 0) return Beside;
  // Without the "..", so that messages name the file as it is installed.
  return std::filesystem::path(Folder + METERIX_HELPER_FROM_PROGRAM "/meterix-collector").lexically_normal().string();
}

// Makes the same tests as UnavailableReasonFor, which turns the first failing one into text;
// change the two together. Root needs no file capabilities on the helper.
bool TPlatformProcessCollector::IsAvailableFor(const std::string& HelperPath) {
  if (HelperPath.empty() || ::access(HelperPath.c_str(), X_OK) != 0) return false;
  if (::geteuid() != 0 && !Platform::HelperHoldsCapabilities(HelperPath)) return false;
  return !Platform::FindCgroup2Root().empty();
}

std::string TPlatformProcessCollector::UnavailableReasonFor(const std::string& HelperPath) {
  struct stat St;
  if (HelperPath.empty() || ::stat(HelperPath.c_str(), &St) != 0) return "Not available: no collector helper";
  // Installed, the helper is root:meterix 0750: a user outside the group
  // may not run it.
  if (::access(HelperPath.c_str(), X_OK) != 0)
    return St.st_gid != 0 && (St.st_mode & S_IXGRP) ? "Not available: not in the group meterix"
                                                     : "Not available: no collector helper";
  if (::geteuid() != 0 && !Platform::HelperHoldsCapabilities(HelperPath))
    return "Not available: the collector helper has no capabilities";
  if (Platform::FindCgroup2Root().empty()) return "Not available: no cgroup2 file system";
  return {};
}

void TPlatformProcessCollector::Register() {
  TProcessCollector::RegisterPlatform(
      {[] { return IsAvailableFor(DefaultHelperPath()); },
       []() -> std::unique_ptr<TProcessCollector> { return std::make_unique<TPlatformProcessCollector>(); },
       [] { return UnavailableReasonFor(DefaultHelperPath()); }});
}

TPlatformProcessCollector::TPlatformProcessCollector() : TPlatformProcessCollector(TOptions()) {}

// FTrack and FRanges are bound from FOptions, since Options has been moved from. This relies on
// FOptions being declared before them in the class.
TPlatformProcessCollector::TPlatformProcessCollector(TOptions Options)
    : FOptions(std::move(Options)),
      FTrack(FOptions.Track ? *FOptions.Track : ProcessTracker()),
      FRanges(FOptions.Ranges ? *FOptions.Ranges : CustomIPRanges()) {
  if (FOptions.HelperPath.empty()) FOptions.HelperPath = DefaultHelperPath();
  Start();
  std::unique_lock<std::mutex> Lock(FStateLock);
  // Loading the programs takes a moment; a helper that cannot count says
  // why in its first record.
  FStateChanged.wait_for(Lock, std::chrono::seconds(15), [&] { return FCounting || FDead; });
  if (!FCounting) {
    const std::string Why = FDead ? FFailure : "the collector helper did not start counting";
    // Stop takes FStateLock itself and joins a reader that needs it too, so holding it here would
    // deadlock. Stop must run before the throw: the destructor does not run for a failed
    // constructor, and destroying a joinable thread ends the program.
    Lock.unlock();
    Stop();
    throw EProcessCollectorError(Why);
  }
}

TPlatformProcessCollector::~TPlatformProcessCollector() {
  // The reader is joined first, so that it cannot add connections after the tracker is cleared.
  Stop();
  FTrack.Clear();
}

void TPlatformProcessCollector::Start() {
  // Set before anything can fail, so a failed attempt also has to wait out RestartDelayMs.
  FLastStart = GetTickCount64();
  int Pipe[2];
  // Close-on-exec keeps both ends out of other children; the copy made on the helper's standard
  // output does not carry the flag.
  if (::pipe2(Pipe, O_CLOEXEC) != 0) {
    MarkDead(std::string("Cannot make a pipe: ") + std::strerror(errno));
    return;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  // Ignored signals and the signal mask are inherited through exec. Without this reset the helper
  // might not die of SIGPIPE when our end of the pipe closes.
  sigset_t Default;
  sigemptyset(&Default);
  sigaddset(&Default, SIGPIPE);
  sigaddset(&Default, SIGTERM);
  posix_spawnattr_setsigdefault(&Attr, &Default);
  sigset_t None;
  sigemptyset(&None);
  posix_spawnattr_setsigmask(&Attr, &None);
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string Interval = "--interval-ms=" + std::to_string(FOptions.IntervalMs);
  std::string Program = FOptions.HelperPath;
  // The arguments point into Program and Interval, which must stay alive and unchanged until
  // posix_spawn returns.
  char* Argv[] = {Program.data(), Interval.data(), nullptr};
  char* Envp[] = {nullptr};
  pid_t Pid = 0;
  // posix_spawn returns the error number, which is why Rc and not errno goes into the message.
  const int Rc = ::posix_spawn(&Pid, Program.c_str(), &Actions, &Attr, Argv, Envp);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attr);
  ::close(Pipe[1]);
  if (Rc != 0) {
    ::close(Pipe[0]);
    MarkDead("Cannot start " + Program + ": " + std::strerror(Rc));
    return;
  }
  {
    // The state is reset before the reader starts; done later, it could wipe out a hello or a
    // failure the reader had already reported.
    std::lock_guard<std::mutex> Lock(FStateLock);
    FPid = Pid;
    FFd = Pipe[0];
    FCounting = false;
    FDead = false;
    FFailure.clear();
  }
  FReader = std::thread([this, Fd = Pipe[0], Pid] { ReadLoop(Fd, Pid); });
}

// The order is kill, join, close. The helper's death ends the pipe, which lets the reader's
// blocked read return; closing the descriptor before the join could leave the reader on a reused
// number. A second call finds nothing left to do.
void TPlatformProcessCollector::Stop() {
  {
    std::lock_guard<std::mutex> Lock(FStateLock);
    // Only the reader reaps the helper, and only under this lock, so the
    // id cannot belong to another process here.
    if (FPid > 0) ::kill(FPid, SIGKILL);
  }
  // Joined without FStateLock, because the reader takes that lock to reap the helper and to mark
  // it dead.
  if (FReader.joinable()) FReader.join();
  std::lock_guard<std::mutex> Lock(FStateLock);
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
}

void TPlatformProcessCollector::MarkDead(const std::string& Why) {
  std::lock_guard<std::mutex> Lock(FStateLock);
  // The first reason is kept until Start clears it.
  if (!FDead) FFailure = Why;
  FDead = true;
  FStateChanged.notify_all();
}

// Runs on the reader thread until the pipe ends or a record is bad, then reaps the helper and only
// then marks it dead.
void TPlatformProcessCollector::ReadLoop(int Fd, pid_t Pid) {
  Platform::TCollectorRecordReader Reader;
  std::string Why = "The collector helper stopped";
  std::vector<uint8_t> Buffer(16384);
  bool Broken = false;
  while (!Broken) {
    // Never reads more than the record reader has room for, so Feed can take the whole block.
    const size_t Want = std::min(Buffer.size(), Reader.Room());
    const ssize_t N = ::read(Fd, Buffer.data(), Want);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Reader.Feed(Buffer.data(), size_t(N));
    Platform::TCollectorRecord Record;
    // One read may bring several records, or only part of one; complete ones are applied and the
    // rest waits for more bytes.
    for (;;) {
      const auto Result = Reader.Next(Record);
      if (Result == Platform::TCollectorRecordReader::EResult::NeedMore) break;
      if (Result == Platform::TCollectorRecordReader::EResult::Malformed) {
        Why = "The collector helper sent a bad record: " + Reader.Problem();
        Broken = true;
        break;
      }
      if (Record.Kind == Platform::ECollectorRecordKind::Error) {
        Why = Record.Text;
        Broken = true;
        break;
      }
      Apply(Record);
    }
  }
  // After a bad or an error record the helper may still be running, and the wait below would not
  // end without this.
  if (Broken) ::kill(Pid, SIGKILL);
  // Wait without reaping, then reap under the lock Stop kills under.
  siginfo_t Info{};
  // WNOWAIT leaves the dead helper unreaped, so its id stays taken. The lock is not held while
  // waiting, or Stop could not get in to kill the helper.
  while (::waitid(P_PID, id_t(Pid), &Info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> Lock(FStateLock);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    if (FPid == Pid) FPid = 0;
    // A signal is named only when the stream was not broken, since otherwise the SIGKILL is our
    // own: "The collector helper stopped (signal 11)".
    if (!Broken && WIFSIGNALED(Status)) Why += " (signal " + std::to_string(WTERMSIG(Status)) + ")";
  }
  MarkDead(Why);
}

void TPlatformProcessCollector::Apply(const Platform::TCollectorRecord& R) {
  using Platform::ECollectorRecordKind;
  switch (R.Kind) {
    case ECollectorRecordKind::Hello: {
      std::lock_guard<std::mutex> Lock(FStateLock);
      FCounting = true;
      FStateChanged.notify_all();
      return;
    }
    case ECollectorRecordKind::Opened: {
      TConnectionInfo Info;
      Info.Protocol = R.Protocol;
      Info.Local = RecordAddr(R.Family, R.Local);
      Info.LocalPort = R.LocalPort;
      // 6 is the IP protocol number of TCP; every other protocol takes the UDP path.
      if (R.Protocol == 6) {
        Info.Remote = RecordAddr(R.Family, R.Remote);
        Info.RemotePort = R.RemotePort;
        if (!CountsTcp(Info.Local, Info.Remote, FRanges)) return;
      } else {
        // UDP sockets count whatever their addresses: the remote end is
        // left empty, one socket talks to many.
        Info.Remote = TIPAddr{};
        Info.Remote.Family = Info.Local.Family;
      }
      const std::string Path = R.Text;
      // Refers to the local Path, so it is valid only during this call of Apply.
      const auto Describe = [&](uint32_t, std::string& ExePath, std::string& Description) {
        ExePath = Path;
        const bool Described = FOptions.Describe ? FOptions.Describe(Path, Description)
                                                 : Platform::GetFileDescription(Path, Description);
        if (!Described || Description.empty())
          Description = FileName(Path);
        return true;
      };
      // The cookie is kept only if the tracker took the connection. Counter and close records of
      // sockets left out find no cookie and are dropped.
      if (FTrack.AddConnection(R.PID, R.Cookie, Info, std::make_unique<TCollectorConnectionData>(), Describe))
        FCookies[R.Cookie] = R.PID;
      return;
    }
    case ECollectorRecordKind::Counters:
    case ECollectorRecordKind::Closed: {
      const auto It = FCookies.find(R.Cookie);
      if (It == FCookies.end()) return;
      {
        TProcessTrack::TGuard Guard(FTrack);
        // The process or the connection may have left the tracker meanwhile; the record's counts
        // are then dropped.
        auto P = Guard.Processes().find(It->second);
        if (P != Guard.Processes().end()) {
          auto C = P->second->Connections.find(R.Cookie);
          auto* Data = C == P->second->Connections.end()
                           ? nullptr
                           : dynamic_cast<TCollectorConnectionData*>(C->second->PlatformData.get());
          if (Data) {
            // The counts are totals and replace the old ones: 1000 followed by 1500 leaves 1500,
            // not 2500.
            Data->Received = R.Received;
            Data->Sent = R.Sent;
          }
        }
      }
      // Only the cookie goes. The connection stays in the tracker, so the next Collect can still
      // book its last bytes.
      if (R.Kind == ECollectorRecordKind::Closed) FCookies.erase(It);
      return;
    }
    // ReadLoop handles error records itself and does not pass them on.
    case ECollectorRecordKind::Error:
      return;
  }
}

void TPlatformProcessCollector::Collect() {
  bool Dead = false;
  std::string Failure;
  {
    std::lock_guard<std::mutex> Lock(FStateLock);
    Dead = FDead;
  }
  // With the default delay of 10000 ms, a helper started at tick 50000 is not replaced before tick
  // 60000.
  if (Dead && GetTickCount64() - FLastStart >= FOptions.RestartDelayMs) {
    // Stop joins the finished reader and closes the old pipe; assigning a new thread to a joinable
    // FReader would end the program.
    Stop();
    Start();
  }
  {
    // Read again because Start may have cleared the failure or met a new one.
    std::lock_guard<std::mutex> Lock(FStateLock);
    Dead = FDead;
    Failure = FFailure;
  }
  {
    TProcessTrack::TGuard Guard(FTrack);
    for (auto& [PID, Process] : Guard.Processes()) {
      for (auto& [Id, Connection] : Process->Connections) {
        auto* Data = dynamic_cast<TCollectorConnectionData*>(Connection->PlatformData.get());
        if (Data && Connection->CountersGrew(Data->Received, Data->Sent))
          Connection->UpdateCounters(Data->Received, Data->Sent);
      }
    }
  }
  // Raised last, so bytes that arrived before the helper died are booked first.
  if (Dead) throw EProcessCollectorError(Failure);
}

bool TPlatformProcessCollector::Failed() const {
  std::lock_guard<std::mutex> Lock(FStateLock);
  return FDead;
}

std::string TPlatformProcessCollector::FailureText() const {
  std::lock_guard<std::mutex> Lock(FStateLock);
  return FFailure;
}

pid_t TPlatformProcessCollector::HelperPid() const {
  std::lock_guard<std::mutex> Lock(FStateLock);
  return FPid;
}

}  // namespace Meterix
