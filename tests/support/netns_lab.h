// Real adapters for tests: private network namespaces joined by veth pairs.
//
// Each TNetns is an anonymous namespace held by its own worker thread, which
// unshares its network namespace and then runs the jobs given to it.  Code
// run there (the adapter list, sockets, `ip`, /proc/thread-self/net) sees
// only that namespace.  Nothing is named in /run/netns, so parallel test
// runs cannot clash, and the kernel frees the namespaces and their links
// when the threads end, even when a test dies half-way.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace Meterix::Testing {

// Empty when this process may make network namespaces; else why not, for
// GTEST_SKIP.
std::string NetnsUnavailableReason();

#define METERIX_REQUIRE_NETNS()                                                  \
  do {                                                                           \
    const std::string MeterixNetnsReason = ::Meterix::Testing::NetnsUnavailableReason(); \
    if (!MeterixNetnsReason.empty()) GTEST_SKIP() << MeterixNetnsReason;         \
  } while (0)

class TNetns {
 public:
  // Raises std::runtime_error when the namespace cannot be made.
  TNetns();
  ~TNetns();
  TNetns(const TNetns&) = delete;
  TNetns& operator=(const TNetns&) = delete;

  // The worker's thread id: `ip ... netns <id>` moves a link here.
  pid_t ThreadId() const { return FThreadId; }

  // Runs Fn inside the namespace and returns its result or raises its
  // exception.
  template <class F>
  auto Run(F&& Fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    std::packaged_task<R()> Task(std::forward<F>(Fn));
    auto Result = Task.get_future();
    Post([&Task] { Task(); });
    return Result.get();
  }

  // Runs `ip Args...` inside; raises std::runtime_error when it fails.
  void Ip(const std::vector<std::string>& Args);
  // Output of `ip Args...` run inside.
  std::string IpOutput(const std::vector<std::string>& Args);
  // Writes a value under /proc/sys/net of this namespace, e.g.
  // "ipv6/conf/all/disable_ipv6".
  void WriteNetSysctl(const std::string& Name, const std::string& Value);

 private:
  void Post(std::function<void()> Job);
  void Loop();

  std::mutex FMutex;
  std::condition_variable FCond;
  std::deque<std::function<void()>> FJobs;
  bool FStop = false;
  pid_t FThreadId = 0;
  std::thread FThread;
};

// A tun link made with `ip tuntap` inside Ns and held open the way a VPN or
// PPP daemon holds its link: while the file is open the link has a carrier.
// It has no hardware address.  Packets written to Fd() arrive on the link;
// packets routed out through it are read from Fd().
class TTunLink {
 public:
  // Raises std::runtime_error when the link cannot be made.
  TTunLink(TNetns& Ns, const std::string& Name);
  ~TTunLink();
  TTunLink(const TTunLink&) = delete;
  TTunLink& operator=(const TTunLink&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

struct TProcNetDev {
  uint64_t RxBytes = 0, RxPackets = 0, TxBytes = 0, TxPackets = 0;
};

// The kernel's counters of one link from /proc/thread-self/net/dev, i.e. of
// the calling thread's namespace: call it inside TNetns::Run.  Raises when
// the link is not listed.
TProcNetDev ReadProcNetDev(const std::string& Link);

// A UDP socket made inside Ns and bound to Addr:Port, with a large receive
// buffer so that a test's burst is never dropped; raises on failure.  A
// socket belongs to the namespace it was made in, wherever it is used.
int OpenUdpReceiver(TNetns& Ns, const char* Addr, uint16_t Port);
// A UDP socket made inside Ns and connected to Addr:Port; raises on failure.
int OpenUdpSender(TNetns& Ns, const char* Addr, uint16_t Port);

// Two namespaces joined by one veth pair, ready for traffic: IPv6 off on
// both sides and static neighbour entries, so that nothing but the test's
// own packets crosses the link; each side's default route points at the
// other.  Only these addresses are ever targets.
class TVethLab {
 public:
  static constexpr const char* LinkA = "mtx0";
  static constexpr const char* LinkB = "mtx1";
  static constexpr const char* AddrA = "10.77.0.1";
  static constexpr const char* AddrB = "10.77.0.2";
  static constexpr const char* MacA = "02:00:00:77:00:01";
  static constexpr const char* MacB = "02:00:00:77:00:02";

  TVethLab();
  TNetns A;
  TNetns B;

  // Waits until the link's operational state is up (the kernel reports a
  // new carrier a moment after the link is set up).
  static void WaitUntilUp(TNetns& Ns, const std::string& Link);
  // Waits until the link's operational state is anything but up.
  static void WaitUntilNotUp(TNetns& Ns, const std::string& Link);
};

// Three namespaces as a home network has them: a computer on the LAN, a
// router that forwards between its LAN and WAN links, and the ISP beyond
// the WAN link.  IPv6 is off and the neighbours are static, so the links
// carry only the test's packets; the computer's default route is the
// router, the ISP's route back to the LAN too.  Only these addresses are
// ever targets.
class TRouterLab {
 public:
  static constexpr const char* ComputerLink = "lan0";
  static constexpr const char* RouterLan = "lan1";
  static constexpr const char* RouterWan = "wan0";
  static constexpr const char* IspLink = "wan1";
  static constexpr const char* ComputerAddr = "10.78.0.2";
  static constexpr const char* RouterLanAddr = "10.78.0.1";
  static constexpr const char* RouterWanAddr = "10.79.0.1";
  static constexpr const char* IspAddr = "10.79.0.2";

  TRouterLab();
  TNetns Computer;
  TNetns Router;
  TNetns Isp;
};

// The ids of the BPF programs linked to the cgroup at Path for one attach
// type (a bpf_attach_type value), as BPF_PROG_QUERY reports them (the call
// `bpftool cgroup show` makes).  Raises when the query fails.
std::set<uint32_t> LinkedBpfPrograms(const std::string& CgroupPath, int AttachType);
// The ids of the BPF programs a process holds open, from its descriptors'
// fdinfo: what tells one helper's programs from those of others running at
// the same time.
std::set<uint32_t> BpfProgramsOf(pid_t Pid);

}  // namespace Meterix::Testing
