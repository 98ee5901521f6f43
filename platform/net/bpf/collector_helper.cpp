// meterix-collector: the small program that counts traffic per socket.
//
// It alone holds the capabilities per-application counting needs (loading
// and linking BPF programs, the sock_diag destroy groups, reading other
// users' /proc entries), so it is kept small and closed: no Qt, no shared
// settings, no environment (it is cleared first thing), nothing read from
// the program that started it.  It loads the counting programs, links
// them to the cgroup2 root, and once a second writes what it sees of its
// own network namespace on standard output as fixed-size records: sockets
// opened (owner, executable, tuple), byte counts that grew, sockets closed.
// Sockets that close between two looks are caught from the destroy
// announcements, with the owner their creation record names (an accepted
// socket has none: the process that listened on its port, or that last
// bound it).
//
// It ends when its reader goes away (a write fails, or the pipe reports
// its far end closed) or its parent dies (PR_SET_PDEATHSIG).  Its links
// are file descriptors of its own, so however it ends, even by SIGKILL,
// the kernel detaches the programs with it.
#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/net/bpf/traffic_counter_maps.h"
#include "platform/net/cgroup_root.h"
#include "platform/net/collector_record.h"
#include "platform/net/socket_owners.h"
#include "platform/net/socket_table.h"
#include "traffic_counter.skel.h"

namespace Meterix::Platform {
namespace {

// libbpf's messages, the verifier's log among them, for the error record.
std::string LibbpfLog;

int CaptureLibbpf(enum libbpf_print_level Level, const char* Format, va_list Args) {
  if (Level == LIBBPF_DEBUG) return 0;
  char Line[1024];
  const int N = std::vsnprintf(Line, sizeof Line, Format, Args);
  if (N > 0) LibbpfLog.append(Line, std::min(size_t(N), sizeof Line - 1));
  // Only the end is kept: the verifier states the reason last.
  if (LibbpfLog.size() > 3 * CollectorTextMax) LibbpfLog.erase(0, LibbpfLog.size() - 2 * CollectorTextMax);
  return 0;
}

uint64_t NowMs() {
  timespec T{};
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return uint64_t(T.tv_sec) * 1000 + uint64_t(T.tv_nsec) / 1000000;
}

class TCollectorHelper {
 public:
  explicit TCollectorHelper(int IntervalMs) : FIntervalMs(IntervalMs) {}
  int Run();

 private:
  struct TKnown {
    uint64_t Received = 0, Sent = 0;
    uint64_t SeenTick = 0;
  };

  [[noreturn]] void Fail(int Error, const std::string& Text);
  void Write(const TCollectorRecord& Record);
  bool ReadBytes(uint64_t Cookie, meterix_socket_bytes& Bytes);
  // Every entry of the byte map into FAllBytes; false when the kernel
  // cannot read maps in batches.
  bool ReadAllBytes();
  uint32_t OwnerOf(uint64_t Cookie, uint32_t Inode, bool& Scanned);
  void Forget(uint64_t Cookie);
  // Writes Opened for a socket not yet reported; false when its owner or
  // executable is unknown.
  bool Open(const TSocketRow& Row, uint32_t PID);
  void Close(uint64_t Cookie);
  void Tick();
  void ReadDestroyed();
  static int OnSocketEvent(void* Self, void* Data, size_t Size);
  // Remembers the owner of a listening socket; false for other rows.
  bool NoteListener(const TSocketRow& Row, bool& Scanned);
  // The process an accepted TCP socket of Family on Port goes to: the one
  // a look saw listening there, else the one that last bound the port; 0
  // when neither is known.
  uint32_t ListenerOf(uint8_t Family, uint16_t Port);
  // The executable of a process that may be gone by now.
  bool ExeOf(uint32_t PID, std::string& Path);

  int FIntervalMs;
  traffic_counter* FSkel = nullptr;
  int FBytesFd = -1, FOwnersFd = -1, FBoundFd = -1;
  uint64_t FNetnsCookie = 0;
  int FDestroyFd = -1;
  uint64_t FTick = 0;
  TSocketOwners FProcOwners;
  std::unordered_map<uint64_t, TKnown> FKnown;
  // Sockets with no owner we could name: not looked at again while they
  // live.
  std::unordered_set<uint64_t> FNameless;
  // Executables of processes that made sockets, read when they did: a
  // socket may close (and be reported) after its process ended.
  std::unordered_map<uint32_t, std::string> FExes;
  // Owners of the listening sockets, by family and port: an accepted socket
  // has no creation record, and one that closes between two looks is
  // given to the process that listens for it.
  std::unordered_map<uint32_t, uint32_t> FListenerOwners;
  ring_buffer* FEvents = nullptr;
  // Sockets were made since the last dump.
  bool FDumpWanted = true;
  static constexpr uint64_t FullDumpEvery = 5;
  std::unordered_map<uint64_t, meterix_socket_bytes> FAllBytes;
  std::vector<uint64_t> FBatchKeys;
  std::vector<meterix_socket_bytes> FBatchValues;
};

uint32_t ListenerKey(uint8_t Family, uint16_t Port) { return uint32_t(Family) << 16 | Port; }

int TCollectorHelper::OnSocketEvent(void* Self, void* Data, size_t Size) {
  if (Size < sizeof(meterix_socket_event)) return 0;
  meterix_socket_event Event;
  std::memcpy(&Event, Data, sizeof Event);
  auto* Helper = static_cast<TCollectorHelper*>(Self);
  std::string Path;
  // Read again for every socket: the id may belong to a new process now.
  if (ReadProcessExePath(Event.tgid, Path)) Helper->FExes[Event.tgid] = std::move(Path);
  Helper->FDumpWanted = true;
  return 0;
}

bool TCollectorHelper::NoteListener(const TSocketRow& Row, bool& Scanned) {
  if (Row.Protocol != IPPROTO_TCP || Row.State != 10 /* LISTEN */) return false;
  const uint32_t Key = ListenerKey(Row.Family, Row.LocalPort);
  if (Row.Inode != 0 && !FListenerOwners.count(Key)) {
    const uint32_t Owner = OwnerOf(Row.Cookie, Row.Inode, Scanned);
    std::string Path;
    if (Owner != 0 && ExeOf(Owner, Path)) FListenerOwners[Key] = Owner;
  }
  return true;
}

uint32_t TCollectorHelper::ListenerOf(uint8_t Family, uint16_t Port) {
  if (const auto L = FListenerOwners.find(ListenerKey(Family, Port)); L != FListenerOwners.end()) return L->second;
  meterix_bound_port Key{};
  Key.netns_cookie = FNetnsCookie;
  Key.family = Family;
  Key.port = Port;
  uint32_t Owner = 0;
  if (::bpf_map_lookup_elem(FBoundFd, &Key, &Owner) != 0) return 0;
  return Owner;
}

bool TCollectorHelper::ExeOf(uint32_t PID, std::string& Path) {
  if (ReadProcessExePath(PID, Path)) {
    FExes[PID] = Path;
    return true;
  }
  const auto It = FExes.find(PID);
  if (It == FExes.end()) return false;
  Path = It->second;
  return true;
}

void TCollectorHelper::Fail(int Error, const std::string& Text) {
  TCollectorRecord R;
  R.Kind = ECollectorRecordKind::Error;
  R.Error = Error;
  R.Text = Text;
  if (Error) R.Text += std::string(": ") + std::strerror(Error);
  if (!LibbpfLog.empty()) R.Text += "\n" + LibbpfLog;
  if (R.Text.size() > CollectorTextMax) R.Text.erase(0, R.Text.size() - CollectorTextMax);
  const auto Bytes = EncodeCollectorRecord(R);
  [[maybe_unused]] const ssize_t Ignored = ::write(STDOUT_FILENO, Bytes.data(), Bytes.size());
  std::fprintf(stderr, "meterix-collector: %s\n", R.Text.c_str());
  std::_Exit(1);
}

void TCollectorHelper::Write(const TCollectorRecord& Record) {
  const auto Bytes = EncodeCollectorRecord(Record);
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = ::write(STDOUT_FILENO, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    // The reader is gone: nothing left to do.
    if (N <= 0) std::_Exit(0);
    Done += size_t(N);
  }
}

bool TCollectorHelper::ReadBytes(uint64_t Cookie, meterix_socket_bytes& Bytes) {
  Bytes = {};
  return ::bpf_map_lookup_elem(FBytesFd, &Cookie, &Bytes) == 0;
}

bool TCollectorHelper::ReadAllBytes() {
  FAllBytes.clear();
  constexpr uint32_t Chunk = 4096;
  FBatchKeys.resize(Chunk);
  FBatchValues.resize(Chunk);
  // The position token of a hash map is a bucket number; room for more.
  uint64_t Position = 0;
  bool First = true;
  for (int Round = 0; Round < 1024; ++Round) {
    uint32_t Count = Chunk;
    LIBBPF_OPTS(bpf_map_batch_opts, Options);
    const int Rc = ::bpf_map_lookup_batch(FBytesFd, First ? nullptr : &Position, &Position, FBatchKeys.data(),
                                          FBatchValues.data(), &Count, &Options);
    const int Error = Rc < 0 ? errno : 0;
    for (uint32_t I = 0; I < Count && I < Chunk; ++I) FAllBytes[FBatchKeys[I]] = FBatchValues[I];
    First = false;
    if (Rc == 0) continue;
    return Error == ENOENT;  // the end of the map; anything else: not here
  }
  return true;
}

uint32_t TCollectorHelper::OwnerOf(uint64_t Cookie, uint32_t Inode, bool& Scanned) {
  meterix_socket_owner Owner{};
  if (::bpf_map_lookup_elem(FOwnersFd, &Cookie, &Owner) == 0 &&
      (FNetnsCookie == 0 || Owner.netns_cookie == FNetnsCookie) && Owner.tgid != 0)
    return Owner.tgid;
  // Made before we started, or accepted from a listener (accepted sockets
  // are not created through the hook): the descriptor walk finds it.
  if (Inode == 0) return 0;
  if (!Scanned) {
    FProcOwners.Scan();
    Scanned = true;
  }
  return FProcOwners.Find(Inode);
}

void TCollectorHelper::Forget(uint64_t Cookie) {
  ::bpf_map_delete_elem(FBytesFd, &Cookie);
  ::bpf_map_delete_elem(FOwnersFd, &Cookie);
  FKnown.erase(Cookie);
  FNameless.erase(Cookie);
}

bool TCollectorHelper::Open(const TSocketRow& Row, uint32_t PID) {
  TCollectorRecord R;
  R.Kind = ECollectorRecordKind::Opened;
  R.Cookie = Row.Cookie;
  R.PID = PID;
  R.Protocol = Row.Protocol;
  R.Family = Row.Family == AF_INET ? 4 : 6;
  R.LocalPort = Row.LocalPort;
  R.RemotePort = Row.RemotePort;
  R.Local = Row.Local;
  R.Remote = Row.Remote;
  if (PID == 0 || !ExeOf(PID, R.Text) || R.Text.empty() || R.Text[0] != '/' ||
      R.Text.size() > CollectorTextMax || R.Text.find('\0') != std::string::npos)
    return false;
  Write(R);
  FKnown[Row.Cookie] = TKnown{0, 0, FTick};
  return true;
}

void TCollectorHelper::Close(uint64_t Cookie) {
  const auto It = FKnown.find(Cookie);
  if (It == FKnown.end()) return;
  meterix_socket_bytes Bytes{};
  TCollectorRecord R;
  R.Kind = ECollectorRecordKind::Closed;
  R.Cookie = Cookie;
  // The map entry may have been pushed out; then the last counts stand.
  if (ReadBytes(Cookie, Bytes)) {
    R.Received = Bytes.received;
    R.Sent = Bytes.sent;
  } else {
    R.Received = It->second.Received;
    R.Sent = It->second.Sent;
  }
  Write(R);
  Forget(Cookie);
}

void TCollectorHelper::Tick() {
  ++FTick;
  bool Scanned = false;
  // A dump walks the kernel's socket hash tables, which all namespaces
  // share, so it costs milliseconds even in an empty namespace.  It runs
  // when sockets were made since the last one, and every few looks for
  // sockets that come without a creation event (accepted ones); between
  // dumps only the counters are read.  Closing sockets are announced.
  const bool Dump = FDumpWanted || FTick % FullDumpEvery == 1;
  FDumpWanted = false;
  static constexpr struct {
    uint8_t Family, Protocol;
  } Order[] = {{AF_INET, IPPROTO_TCP}, {AF_INET, IPPROTO_UDP}, {AF_INET6, IPPROTO_TCP}, {AF_INET6, IPPROTO_UDP}};
  std::unique_ptr<TSocketTable> Table;
  if (Dump) Table = std::make_unique<TSocketTable>();
  for (const auto& Which : Order) {
    if (!Dump) break;
    std::vector<TSocketRow> Rows;
    try {
      Rows = Table->Dump(Which.Family, Which.Protocol);
    } catch (const std::exception& E) {
      Fail(0, std::string("Cannot read the socket table: ") + E.what());
    }
    for (const auto& Row : Rows) {
      if (Row.Cookie == 0) continue;
      if (NoteListener(Row, Scanned)) continue;
      if (auto It = FKnown.find(Row.Cookie); It != FKnown.end()) {
        It->second.SeenTick = FTick;
        continue;
      }
      if (FNameless.count(Row.Cookie)) continue;
      // Listeners and half-open connections carry no payload; a
      // connection is reported once it is established.
      if (Row.Protocol == IPPROTO_TCP &&
          (Row.State == 10 /* LISTEN */ || Row.State == 2 /* SYN_SENT */ || Row.State == 3 /* SYN_RECV */ ||
           Row.State == 12 /* NEW_SYN_RECV */ || Row.Inode == 0))
        continue;
      uint32_t Owner = OwnerOf(Row.Cookie, Row.Inode, Scanned);
      // Accepted sockets whose process let go of them already.
      if (Owner == 0 && Row.Protocol == IPPROTO_TCP) Owner = ListenerOf(Row.Family, Row.LocalPort);
      if (!Open(Row, Owner)) FNameless.insert(Row.Cookie);
    }
  }
  // Many sockets: one batch read of the whole map costs less than a
  // system call per socket.
  const bool Batched = FKnown.size() >= 64 && ReadAllBytes();
  std::vector<uint64_t> Gone;
  for (auto& [Cookie, Known] : FKnown) {
    if (Dump && Known.SeenTick != FTick) {
      Gone.push_back(Cookie);
      continue;
    }
    meterix_socket_bytes Bytes{};
    if (Batched) {
      const auto It = FAllBytes.find(Cookie);
      if (It == FAllBytes.end()) continue;
      Bytes = It->second;
    } else if (!ReadBytes(Cookie, Bytes)) {
      continue;
    }
    if (Bytes.received == Known.Received && Bytes.sent == Known.Sent) continue;
    Known.Received = Bytes.received;
    Known.Sent = Bytes.sent;
    TCollectorRecord R;
    R.Kind = ECollectorRecordKind::Counters;
    R.Cookie = Cookie;
    R.Received = Bytes.received;
    R.Sent = Bytes.sent;
    Write(R);
  }
  for (uint64_t Cookie : Gone) Close(Cookie);
  // Sockets we could not name and that are gone now.
  if (FNameless.size() > 4 * METERIX_BPF_MAX_SOCKETS) FNameless.clear();
  // Executables of processes long gone.
  if (FExes.size() > 4096) {
    for (auto It = FExes.begin(); It != FExes.end();) {
      if (::kill(pid_t(It->first), 0) != 0 && errno == ESRCH)
        It = FExes.erase(It);
      else
        ++It;
    }
  }
  // A listener's port may pass to another process; ask again now and then.
  if (FTick % 60 == 0) FListenerOwners.clear();
}

void TCollectorHelper::ReadDestroyed() {
  alignas(nlmsghdr) uint8_t Buffer[32768];
  bool ListenersLooked = false;
  for (;;) {
    sockaddr_nl From{};
    iovec Io{Buffer, sizeof Buffer};
    msghdr Msg{};
    Msg.msg_name = &From;
    Msg.msg_namelen = sizeof From;
    Msg.msg_iov = &Io;
    Msg.msg_iovlen = 1;
    const ssize_t N = ::recvmsg(FDestroyFd, &Msg, MSG_DONTWAIT);
    if (N < 0) {
      if (errno == EINTR) continue;
      // ENOBUFS: announcements were lost; the next look closes what is
      // gone, with the counts it last read.
      return;
    }
    if (From.nl_pid != 0 || (Msg.msg_flags & MSG_TRUNC)) continue;
    uint8_t Protocol = 0;
    if (From.nl_groups & ((1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_TCP_DESTROY - 1))))
      Protocol = IPPROTO_TCP;
    else if (From.nl_groups & ((1u << (SKNLGRP_INET_UDP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_UDP_DESTROY - 1))))
      Protocol = IPPROTO_UDP;
    else
      continue;
    TNetlinkMessageReader Reader(TByteSpan(Buffer, size_t(N)));
    TNetlinkMessage M;
    while (Reader.Next(M)) {
      if (M.Type != SOCK_DIAG_BY_FAMILY) continue;
      auto Row = DecodeInetDiagMessage(M.Payload);
      if (!Row || Row->Cookie == 0) continue;
      Row->Protocol = Protocol;
      if (!FKnown.count(Row->Cookie)) {
        // Opened and closed between two looks: only its creation record
        // can name its owner, and only traffic makes it worth a report.
        meterix_socket_bytes Bytes{};
        bool Scanned = true;  // its descriptors are gone already
        uint32_t Owner = OwnerOf(Row->Cookie, 0, Scanned);
        if (Owner == 0 && Protocol == IPPROTO_TCP) {
          const uint32_t Key = ListenerKey(Row->Family, Row->LocalPort);
          // A listener that came and served between two looks: look now.
          if (!FListenerOwners.count(Key) && !ListenersLooked) {
            ListenersLooked = true;
            bool Fresh = false;
            try {
              TSocketTable Table;
              for (const auto& L : Table.Dump(Row->Family, IPPROTO_TCP)) NoteListener(L, Fresh);
            } catch (const std::exception&) {
            }
          }
          // The listener a look saw or, gone before any did, the process
          // that bound the port.
          Owner = ListenerOf(Row->Family, Row->LocalPort);
        }
        // A socket we could not name before may be named now, by its
        // listener.
        if (!ReadBytes(Row->Cookie, Bytes) ||
            (Bytes.received == 0 && Bytes.sent == 0) || !Open(*Row, Owner)) {
          Forget(Row->Cookie);
          continue;
        }
      }
      Close(Row->Cookie);
    }
  }
}

int TCollectorHelper::Run() {
  libbpf_set_print(CaptureLibbpf);
  {
    const int Probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t Size = sizeof FNetnsCookie;
#ifndef SO_NETNS_COOKIE
#define SO_NETNS_COOKIE 71
#endif
    if (Probe < 0 || ::getsockopt(Probe, SOL_SOCKET, SO_NETNS_COOKIE, &FNetnsCookie, &Size) != 0) FNetnsCookie = 0;
    if (Probe >= 0) ::close(Probe);
  }
  FSkel = traffic_counter::open();
  if (!FSkel) Fail(errno, "Cannot open the counting programs");
  FSkel->rodata->watched_netns = FNetnsCookie;
  if (const int Rc = traffic_counter::load(FSkel); Rc != 0) Fail(-Rc, "Cannot load the counting programs");
  FEvents = ring_buffer__new(bpf_map__fd(FSkel->maps.socket_events), OnSocketEvent, this, nullptr);
  if (!FEvents) Fail(errno, "Cannot read the socket creation events");
  FBytesFd = bpf_map__fd(FSkel->maps.socket_bytes);
  FOwnersFd = bpf_map__fd(FSkel->maps.socket_owners);
  FBoundFd = bpf_map__fd(FSkel->maps.bound_ports);

  const std::string Root = FindCgroup2Root();
  if (Root.empty()) Fail(0, "No cgroup2 hierarchy is mounted");
  const int CgroupFd = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (CgroupFd < 0) Fail(errno, "Cannot open " + Root);

  // Announcements first, so that nothing closing after the first look is
  // missed.
  FDestroyFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (FDestroyFd < 0) Fail(errno, "Cannot open a sock_diag socket");
  const int Queue = 4 << 20;
  ::setsockopt(FDestroyFd, SOL_SOCKET, SO_RCVBUF, &Queue, sizeof Queue);
  sockaddr_nl Local{};
  Local.nl_family = AF_NETLINK;
  Local.nl_groups = (1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET_UDP_DESTROY - 1)) |
                    (1u << (SKNLGRP_INET6_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_UDP_DESTROY - 1));
  if (::bind(FDestroyFd, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0)
    Fail(errno, "Cannot listen to closing sockets");

  FSkel->links.record_owner = bpf_program__attach_cgroup(FSkel->progs.record_owner, CgroupFd);
  if (!FSkel->links.record_owner) Fail(errno, "Cannot link the socket creation program to " + Root);
  FSkel->links.count_ingress = bpf_program__attach_cgroup(FSkel->progs.count_ingress, CgroupFd);
  if (!FSkel->links.count_ingress) Fail(errno, "Cannot link the ingress counter to " + Root);
  FSkel->links.count_egress = bpf_program__attach_cgroup(FSkel->progs.count_egress, CgroupFd);
  if (!FSkel->links.count_egress) Fail(errno, "Cannot link the egress counter to " + Root);
  FSkel->links.note_bind4 = bpf_program__attach_cgroup(FSkel->progs.note_bind4, CgroupFd);
  if (!FSkel->links.note_bind4) Fail(errno, "Cannot link the IPv4 bind program to " + Root);
  FSkel->links.note_bind6 = bpf_program__attach_cgroup(FSkel->progs.note_bind6, CgroupFd);
  if (!FSkel->links.note_bind6) Fail(errno, "Cannot link the IPv6 bind program to " + Root);
  ::close(CgroupFd);

  TCollectorRecord Hello;
  Hello.Kind = ECollectorRecordKind::Hello;
  Hello.Cookie = FNetnsCookie;
  Hello.PID = uint32_t(::getpid());
  Write(Hello);

  uint64_t Next = NowMs();
  for (;;) {
    const uint64_t Now = NowMs();
    if (Now >= Next) {
      Tick();
      Next += uint64_t(FIntervalMs);
      if (Next <= Now) Next = Now + uint64_t(FIntervalMs);
      continue;
    }
    // Creation events first: a socket's owner must be read before its
    // closing is handled.
    pollfd Fds[3] = {{ring_buffer__epoll_fd(FEvents), POLLIN, 0}, {FDestroyFd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    const int Ready = ::poll(Fds, 3, int(Next - Now));
    if (Ready < 0 && errno != EINTR) Fail(errno, "poll");
    if (Fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) return 0;
    if (Fds[0].revents & POLLIN) ring_buffer__consume(FEvents);
    if (Fds[1].revents & POLLIN) {
      ring_buffer__consume(FEvents);
      ReadDestroyed();
    }
  }
}

}  // namespace
}  // namespace Meterix::Platform

int main(int argc, char** argv) {
  // Nothing from the caller's environment reaches libbpf or us.
  ::clearenv();
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t Parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != Parent) return 0;
  // The only argument: the interval between looks, in milliseconds.
  int IntervalMs = 1000;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg.rfind("--interval-ms=", 0) == 0) {
      char* End = nullptr;
      const long V = std::strtol(Arg.c_str() + 14, &End, 10);
      if (*End != 0 || V < 10 || V > 10000) {
        std::fprintf(stderr, "meterix-collector: bad interval\n");
        return 2;
      }
      IntervalMs = int(V);
    } else {
      std::fprintf(stderr, "meterix-collector: unknown argument %s\n", Arg.c_str());
      return 2;
    }
  }
  return Meterix::Platform::TCollectorHelper(IntervalMs).Run();
}
