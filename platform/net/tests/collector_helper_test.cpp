// The collector helper as a real program in a private network namespace:
// it counts the exact payload of a socket's traffic, drops no packet while
// its programs are linked, sees nothing of another namespace, and leaves
// nothing linked to the cgroup root once it is killed.  Needs root (it
// links BPF programs); skips otherwise.
#include <fcntl.h>
#include <linux/bpf.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/cgroup_root.h"
#include "platform/net/collector_record.h"
#include "tests/support/wait_for.h"
#include "tests/support/netns_lab.h"

extern char** environ;

namespace Meterix::Platform {
namespace {

using Testing::TNetns;
using Testing::TVethLab;

uint64_t NowMs() {
  timespec T{};
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return uint64_t(T.tv_sec) * 1000 + uint64_t(T.tv_nsec) / 1000000;
}

// The helper started inside a namespace, its records read from its pipe.
class THelper {
 public:
  explicit THelper(TNetns& Ns) {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    FFd = Pipe[0];
    FPid = Ns.Run([&] {
      posix_spawn_file_actions_t Actions;
      posix_spawn_file_actions_init(&Actions);
      posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
      char Path[] = METERIX_COLLECTOR_HELPER;
      char Interval[] = "--interval-ms=200";
      char* Argv[] = {Path, Interval, nullptr};
      pid_t Pid = 0;
      const int Rc = ::posix_spawn(&Pid, Path, &Actions, nullptr, Argv, environ);
      posix_spawn_file_actions_destroy(&Actions);
      if (Rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(Rc));
      return Pid;
    });
    ::close(Pipe[1]);
  }
  ~THelper() {
    Kill();
    ::close(FFd);
  }
  void Kill() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
      FPid = 0;
    }
  }
  pid_t Pid() const { return FPid; }

  // Reads records until Done says so or TimeoutMs passes; false on time-out
  // or a broken stream.
  bool ReadUntil(const std::function<bool(const TCollectorRecord&)>& Done, uint64_t TimeoutMs = 10000) {
    const uint64_t End = NowMs() + TimeoutMs;
    for (;;) {
      TCollectorRecord R;
      for (;;) {
        const auto Result = FReader.Next(R);
        if (Result == TCollectorRecordReader::EResult::Malformed) {
          ADD_FAILURE() << "bad record: " << FReader.Problem();
          return false;
        }
        if (Result == TCollectorRecordReader::EResult::NeedMore) break;
        if (R.Kind == ECollectorRecordKind::Error) {
          ADD_FAILURE() << "helper failed: " << R.Text;
          return false;
        }
        Records.push_back(R);
        if (Done(R)) return true;
      }
      const uint64_t Now = NowMs();
      if (Now >= End) return false;
      pollfd P{FFd, POLLIN, 0};
      if (::poll(&P, 1, int(End - Now)) <= 0) return false;
      uint8_t Buffer[8192];
      const ssize_t N = ::read(FFd, Buffer, std::min(sizeof Buffer, FReader.Room()));
      if (N <= 0) return false;
      FReader.Feed(Buffer, size_t(N));
    }
  }

  std::vector<TCollectorRecord> Records;

 private:
  pid_t FPid = 0;
  int FFd = -1;
  TCollectorRecordReader FReader;
};

#define REQUIRE_ROOT_AND_NETNS()                                                    \
  METERIX_REQUIRE_NETNS();                                                          \
  if (::geteuid() != 0) GTEST_SKIP() << "linking BPF programs needs root here"

uint16_t LocalPort(int Fd) {
  sockaddr_in A{};
  socklen_t Size = sizeof A;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size);
  return ntohs(A.sin_port);
}

TEST(CollectorHelper, CountsExactUdpPayloadAndDropsNothing) {
  REQUIRE_ROOT_AND_NETNS();
  TVethLab Lab;
  THelper Helper(Lab.A);
  ASSERT_TRUE(Helper.ReadUntil([](const auto& R) { return R.Kind == ECollectorRecordKind::Hello; }));

  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, 9100);
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, 9100);
  const int Count = 1000;
  std::vector<uint8_t> Payload(1200, 0x5A), Reply(400, 0xA5);
  int Received = 0, Replies = 0;
  for (int I = 0; I < Count; ++I) {
    ASSERT_EQ(::send(Sender, Payload.data(), Payload.size(), 0), ssize_t(Payload.size()));
    // Every datagram arrives and is answered: the programs let all pass.
    pollfd P{Receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&P, 1, 5000), 1) << "datagram " << I << " was dropped";
    sockaddr_storage From{};
    socklen_t FromSize = sizeof From;
    uint8_t Buffer[2048];
    ASSERT_EQ(::recvfrom(Receiver, Buffer, sizeof Buffer, 0, reinterpret_cast<sockaddr*>(&From), &FromSize), 1200);
    ++Received;
    ASSERT_EQ(::sendto(Receiver, Reply.data(), Reply.size(), 0, reinterpret_cast<sockaddr*>(&From), FromSize), 400);
    pollfd Q{Sender, POLLIN, 0};
    ASSERT_EQ(::poll(&Q, 1, 5000), 1) << "reply " << I << " was dropped";
    ASSERT_EQ(::recv(Sender, Buffer, sizeof Buffer, 0), 400);
    ++Replies;
  }
  EXPECT_EQ(Received, Count);
  EXPECT_EQ(Replies, Count);

  const uint16_t SenderPort = LocalPort(Sender);
  uint64_t Cookie = 0;
  const bool Counted = Helper.ReadUntil([&](const TCollectorRecord& R) {
    if (R.Kind == ECollectorRecordKind::Opened && R.LocalPort == SenderPort && R.Protocol == 17) Cookie = R.Cookie;
    return R.Kind == ECollectorRecordKind::Counters && R.Cookie == Cookie && Cookie != 0 &&
           R.Sent == uint64_t(Count) * 1200 && R.Received == uint64_t(Count) * 400;
  });
  EXPECT_TRUE(Counted) << "no exact counts for the sender's socket";
  const auto Opened = std::find_if(Helper.Records.begin(), Helper.Records.end(),
                                   [&](const auto& R) { return R.Kind == ECollectorRecordKind::Opened && R.Cookie == Cookie; });
  ASSERT_NE(Opened, Helper.Records.end());
  EXPECT_EQ(Opened->PID, uint32_t(::getpid()));
  char Exe[4096];
  const ssize_t N = ::readlink("/proc/self/exe", Exe, sizeof Exe);
  EXPECT_EQ(Opened->Text, std::string(Exe, size_t(std::max<ssize_t>(N, 0))));
  EXPECT_EQ(Opened->Family, 4);

  // Closing the socket gives its final counts once.
  ::close(Sender);
  EXPECT_TRUE(Helper.ReadUntil([&](const TCollectorRecord& R) {
    return R.Kind == ECollectorRecordKind::Closed && R.Cookie == Cookie;
  }));
  EXPECT_EQ(Helper.Records.back().Sent, uint64_t(Count) * 1200);
  EXPECT_EQ(Helper.Records.back().Received, uint64_t(Count) * 400);

  // The receiver lives in the other namespace: never reported here.
  for (const auto& R : Helper.Records) {
    if (R.Kind == ECollectorRecordKind::Opened) {
      EXPECT_NE(R.LocalPort, 9100) << "a socket of another namespace";
    }
  }
  ::close(Receiver);
}

// More sockets than the helper reads one by one: it reads the counters in
// batches, and every socket still gets its own exact count.
TEST(CollectorHelper, ManySocketsEachGetTheirOwnExactCount) {
  REQUIRE_ROOT_AND_NETNS();
  TVethLab Lab;
  THelper Helper(Lab.A);
  ASSERT_TRUE(Helper.ReadUntil([](const auto& R) { return R.Kind == ECollectorRecordKind::Hello; }));
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, 9110);
  constexpr int Sockets = 150;
  std::map<uint16_t, uint64_t> Expected;  // local port -> payload bytes sent
  std::vector<int> Fds;
  const std::vector<uint8_t> Payload(100, 1);
  for (int I = 0; I < Sockets; ++I) {
    const int Fd = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, 9110);
    Fds.push_back(Fd);
    for (int K = 0; K <= I % 7; ++K) ASSERT_EQ(::send(Fd, Payload.data(), Payload.size(), 0), 100);
    Expected[LocalPort(Fd)] = uint64_t(I % 7 + 1) * 100;
  }
  std::map<uint64_t, uint16_t> PortOf;
  std::map<uint16_t, uint64_t> Seen;
  const bool All = Helper.ReadUntil([&](const TCollectorRecord& R) {
    if (R.Kind == ECollectorRecordKind::Opened) PortOf[R.Cookie] = R.LocalPort;
    if (R.Kind == ECollectorRecordKind::Counters && PortOf.count(R.Cookie)) Seen[PortOf[R.Cookie]] = R.Sent;
    size_t Right = 0;
    for (const auto& [Port, Bytes] : Expected) Right += Seen.count(Port) && Seen[Port] == Bytes;
    return Right == Expected.size();
  });
  size_t Right = 0;
  for (const auto& [Port, Bytes] : Expected) Right += Seen.count(Port) && Seen[Port] == Bytes;
  EXPECT_TRUE(All) << Right << " of " << Sockets << " sockets have their exact count";
  for (int Fd : Fds) ::close(Fd);
  ::close(Receiver);
}

std::set<uint32_t> AttachedPrograms(const std::string& Path, bpf_attach_type Type) {
  return Testing::LinkedBpfPrograms(Path, Type);
}

TEST(CollectorHelper, AKilledHelperLeavesNothingLinked) {
  REQUIRE_ROOT_AND_NETNS();
  const std::string Root = FindCgroup2Root();
  ASSERT_FALSE(Root.empty());
  const bpf_attach_type Types[] = {BPF_CGROUP_INET_INGRESS, BPF_CGROUP_INET_EGRESS, BPF_CGROUP_INET_SOCK_CREATE};
  TNetns Ns;
  THelper Helper(Ns);
  ASSERT_TRUE(Helper.ReadUntil([](const auto& R) { return R.Kind == ECollectorRecordKind::Hello; }));
  // Other helpers may be linked at the same time (tests run in parallel):
  // ours are the programs this helper holds.
  const auto Held = Testing::BpfProgramsOf(Helper.Pid());
  std::vector<std::set<uint32_t>> Ours;
  for (size_t I = 0; I < std::size(Types); ++I) {
    std::set<uint32_t> New;
    for (uint32_t Id : AttachedPrograms(Root, Types[I]))
      if (Held.count(Id)) New.insert(Id);
    EXPECT_EQ(New.size(), 1u) << "attach type " << Types[I];
    Ours.push_back(New);
  }

  Helper.Kill();
  // The kernel lets the links go with the helper's descriptors; that may
  // take a moment after the process is reaped.
  for (size_t I = 0; I < std::size(Types); ++I) {
    const bool Gone = Testing::WaitFor([&] {
      const auto Now = AttachedPrograms(Root, Types[I]);
      return std::none_of(Ours[I].begin(), Ours[I].end(), [&](uint32_t Id) { return Now.count(Id) != 0; });
    });
    EXPECT_TRUE(Gone) << "attach type " << Types[I] << " still has the helper's program";
  }
}

}  // namespace
}  // namespace Meterix::Platform
