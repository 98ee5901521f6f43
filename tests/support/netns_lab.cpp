// Network-namespace workbench for tests of real adapters.
#include "tests/support/netns_lab.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

namespace {

// Builds the command text for error messages: a space goes before each argument once S holds
// something, so {"ip", "link"} gives "ip link". Arguments are not quoted.
std::string Joined(const std::vector<std::string>& Args) {
  std::string S;
  for (const auto& A : Args) S += (S.empty() ? "" : " ") + A;
  return S;
}

}  // namespace

std::string NetnsUnavailableReason() {
  if (::geteuid() != 0) return "needs root: the test builds private network namespaces";
  int Error = 0;
  // unshare moves only the thread that calls it, so the trial runs on a throwaway thread and the
  // caller keeps its own namespace. Error needs no lock because it is read only after the join.
  std::thread Probe([&] {
    if (::unshare(CLONE_NEWNET) != 0) Error = errno;
  });
  Probe.join();
  if (Error != 0)
    return std::string("cannot make a network namespace here: ") + std::strerror(Error);
  return {};
}

// Starts the worker and blocks until it reports 0 or an errno through the promise. Once the
// constructor returns, the namespace exists and the worker is taking jobs.
TNetns::TNetns() {
  std::promise<int> Ready;
  auto Started = Ready.get_future();
  FThread = std::thread([this, &Ready] {
    if (::unshare(CLONE_NEWNET) != 0) {
      Ready.set_value(errno);
      return;
    }
    // Stored before the promise is fulfilled, so ThreadId() can be read without a lock as soon as
    // the constructor has returned.
    FThreadId = pid_t(::syscall(SYS_gettid));
    Ready.set_value(0);
    Loop();
  });
  const int Error = Started.get();
  if (Error != 0) {
    // The worker has already returned here, but it must still be joined: destroying a joinable
    // std::thread while the exception unwinds would terminate the program.
    FThread.join();
    throw std::runtime_error(std::string("cannot make a network namespace: ") + std::strerror(Error));
  }
}

// Asks the worker to stop and waits for it. Jobs already queued still run first, because Loop
// leaves only when the queue is empty.
TNetns::~TNetns() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FStop = true;
  }
  FCond.notify_all();
  FThread.join();
}

// Queues a job and returns without waiting; Run adds the waiting by blocking on the task's future.
// The job may therefore hold references to the caller's locals only when the caller waits, as Run
// does.
void TNetns::Post(std::function<void()> Job) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FJobs.push_back(std::move(Job));
  }
  FCond.notify_all();
}

void TNetns::Loop() {
  for (;;) {
    std::function<void()> Job;
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      FCond.wait(Lock, [&] { return FStop || !FJobs.empty(); });
      // The wait ends on a stop request or on a job, so an empty queue here means stop. With both
      // present, the job is taken first.
      if (FJobs.empty()) return;
      Job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    // Runs with the mutex released, so other threads can post meanwhile. A job must not call Run
    // on the same TNetns: it would wait for this very thread and never return. Exceptions from
    // jobs made by Run end up in their future, not in this loop.
    Job();
  }
}

std::string TNetns::IpOutput(const std::vector<std::string>& Args) {
  // Capturing by reference is sound because Run does not return before the job is done. The throw
  // inside the job reaches the caller of IpOutput through the future.
  return Run([&] {
    std::vector<std::string> Command{"ip"};
    Command.insert(Command.end(), Args.begin(), Args.end());
    std::string Output;
    const int Rc = RunProgram(Command, &Output);
    if (Rc != 0) throw std::runtime_error("`" + Joined(Command) + "` failed with " + std::to_string(Rc));
    return Output;
  });
}

void TNetns::Ip(const std::vector<std::string>& Args) { IpOutput(Args); }

void TNetns::WriteNetSysctl(const std::string& Name, const std::string& Value) {
  Run([&] {
    // /proc/sys/net follows the namespace of the thread that opens it.
    const std::string Path = "/proc/sys/net/" + Name;
    std::ofstream Out(Path);
    Out << Value << "\n";
    // The text sits in the stream's buffer until it is flushed, so a value the kernel rejects may
    // show only at close. The check has to come after it.
    Out.close();
    if (!Out) throw std::runtime_error("cannot write " + Path);
  });
}

// Three steps in a fixed order: create the link, attach a descriptor to it by name, then set it
// up. If a step throws, the constructor fails and the destructor does not run.
TTunLink::TTunLink(TNetns& Ns, const std::string& Name) {
  Ns.Ip({"tuntap", "add", "mode", "tun", "name", Name});
  // The device file attaches to the link of that name in the namespace of
  // the thread that opens it.
  FFd = Ns.Run([&] {
    const int Fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq Request{};
    // Request is zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays terminated; a
    // longer one is cut.
    std::strncpy(Request.ifr_name, Name.c_str(), IFNAMSIZ - 1);
    // IFF_TUN matches the mode the link was created with. IFF_NO_PI leaves out the four-byte
    // prefix, so reads and writes on the descriptor carry bare IP packets.
    Request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (Fd < 0 || ::ioctl(Fd, TUNSETIFF, &Request) != 0) {
      // The text is taken before close, which may change errno.
      const std::string Why = std::strerror(errno);
      if (Fd >= 0) ::close(Fd);
      throw std::runtime_error("cannot attach to tun link " + Name + ": " + Why);
    }
    return Fd;
  });
  Ns.Ip({"link", "set", Name, "up"});
}

TTunLink::~TTunLink() {
  if (FFd >= 0) ::close(FFd);
}

TProcNetDev ReadProcNetDev(const std::string& Link) {
  // /proc/net is the namespace of the whole process; thread-self is ours.
  std::ifstream In("/proc/thread-self/net/dev");
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Colon = Line.find(':');
    // The two heading lines of the table have no colon and are skipped here.
    if (Colon == std::string::npos) continue;
    std::string Name = Line.substr(0, Colon);
    // Names are padded with spaces on the left: "  mtx0: 840 10 ..." gives "mtx0" here, and the
    // counters start after the colon.
    Name.erase(0, Name.find_first_not_of(' '));
    if (Name != Link) continue;
    std::istringstream Fields(Line.substr(Colon + 1));
    uint64_t V[10] = {};
    for (auto& F : V) Fields >> F;
    // The stream fails when fewer than ten numbers could be read, so a short line raises instead
    // of returning zeros.
    if (!Fields) throw std::runtime_error("unreadable /proc/net/dev line: " + Line);
    // rx: bytes packets errs drop fifo frame compressed multicast; tx: bytes packets ...
    return {V[0], V[1], V[8], V[9]};
  }
  throw std::runtime_error("link " + Link + " is not in /proc/net/dev");
}

namespace {

// Before any veth exists, so that its ends start without IPv6 and never
// send router or neighbour solicitations.
void PrepareNamespace(TNetns& Ns) {
  // The ipv6 folder is absent on a kernel without IPv6; there is then nothing to switch off, and
  // writing would raise.
  if (Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; })) {
    Ns.WriteNetSysctl("ipv6/conf/all/disable_ipv6", "1");
    // "default" is the template for links made later, which is why this must come before the veth
    // pair is added.
    Ns.WriteNetSysctl("ipv6/conf/default/disable_ipv6", "1");
  }
  Ns.Ip({"link", "set", "lo", "up"});
}

// One end of a veth: its address, up, and its peer as a static neighbour.
struct TLinkEnd {
  TNetns* Ns;
  const char* Link;
  const char* Addr;
  const char* Peer;
  const char* PeerMac;
  void SetUp() const {
    // The /24 puts the peer in the same subnet, so it is reachable without a gateway; the default
    // routes added after SetUp rely on that.
    Ns->Ip({"addr", "add", std::string(Addr) + "/24", "dev", Link});
    Ns->Ip({"link", "set", Link, "up"});
    // A permanent entry never expires and is not probed, so no ARP request goes out for the peer.
    Ns->Ip({"neigh", "replace", Peer, "lladdr", PeerMac, "dev", Link, "nud", "permanent"});
  }
};

}  // namespace

// Both namespaces are members and already running when this body starts. The pair is created from
// A, with its second end placed straight into B through B's thread id.
TVethLab::TVethLab() {
  for (TNetns* Ns : {&A, &B}) PrepareNamespace(*Ns);
  A.Ip({"link", "add", LinkA, "address", MacA, "type", "veth", "peer", "name", LinkB, "address", MacB,
        "netns", std::to_string(B.ThreadId())});
  for (const TLinkEnd& S : {TLinkEnd{&A, LinkA, AddrA, AddrB, MacB}, TLinkEnd{&B, LinkB, AddrB, AddrA, MacA}}) {
    S.SetUp();
    // Added only after SetUp, since the kernel refuses a gateway it cannot yet reach through an
    // address and a link that is up.
    S.Ns->Ip({"route", "add", "default", "via", S.Peer, "dev", S.Link});
  }
  WaitUntilUp(A, LinkA);
  WaitUntilUp(B, LinkB);
}

TRouterLab::TRouterLab() {
  for (TNetns* Ns : {&Computer, &Router, &Isp}) PrepareNamespace(*Ns);
  // Without forwarding the router would drop packets that are not addressed to itself, and nothing
  // would pass between the computer and the ISP.
  Router.WriteNetSysctl("ipv4/ip_forward", "1");
  // In order along the path: computer, router LAN side, router WAN side, ISP. Each end below is
  // given the MAC of its peer, so the computer (0) gets entry 1 and the ISP (3) gets entry 2.
  const char* const Macs[] = {"02:00:00:78:00:02", "02:00:00:78:00:01", "02:00:00:79:00:01", "02:00:00:79:00:02"};
  Computer.Ip({"link", "add", ComputerLink, "address", Macs[0], "type", "veth", "peer", "name", RouterLan, "address",
               Macs[1], "netns", std::to_string(Router.ThreadId())});
  Router.Ip({"link", "add", RouterWan, "address", Macs[2], "type", "veth", "peer", "name", IspLink, "address", Macs[3],
             "netns", std::to_string(Isp.ThreadId())});
  for (const TLinkEnd& S : {TLinkEnd{&Computer, ComputerLink, ComputerAddr, RouterLanAddr, Macs[1]},
                            TLinkEnd{&Router, RouterLan, RouterLanAddr, ComputerAddr, Macs[0]},
                            TLinkEnd{&Router, RouterWan, RouterWanAddr, IspAddr, Macs[3]},
                            TLinkEnd{&Isp, IspLink, IspAddr, RouterWanAddr, Macs[2]}})
    S.SetUp();
  Computer.Ip({"route", "add", "default", "via", RouterLanAddr, "dev", ComputerLink});
  Isp.Ip({"route", "add", "default", "via", RouterWanAddr, "dev", IspLink});
  TVethLab::WaitUntilUp(Computer, ComputerLink);
  TVethLab::WaitUntilUp(Router, RouterLan);
  TVethLab::WaitUntilUp(Router, RouterWan);
  TVethLab::WaitUntilUp(Isp, IspLink);
}

namespace {

void WaitForState(TNetns& Ns, const std::string& Link, bool Up) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls the one-line output of `ip` until the presence of " state UP " equals Up. For Up =
  // false, any other state ends the wait, "UNKNOWN" included. The state is tested before the
  // deadline, so a link already right returns at once.
  while ((Ns.IpOutput({"-o", "link", "show", "dev", Link}).find(" state UP ") != std::string::npos) != Up) {
    if (std::chrono::steady_clock::now() > Deadline)
      throw std::runtime_error("link " + Link + (Up ? " did not come up" : " did not go down"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void TVethLab::WaitUntilUp(TNetns& Ns, const std::string& Link) { WaitForState(Ns, Link, true); }

void TVethLab::WaitUntilNotUp(TNetns& Ns, const std::string& Link) { WaitForState(Ns, Link, false); }

namespace {

sockaddr_in Endpoint(const char* Addr, uint16_t Port) {
  sockaddr_in S{};
  S.sin_family = AF_INET;
  S.sin_port = htons(Port);
  ::inet_pton(AF_INET, Addr, &S.sin_addr);
  return S;
}

}  // namespace

int OpenUdpReceiver(TNetns& Ns, const char* Addr, uint16_t Port) {
  return Ns.Run([&] {
    const int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in Local = Endpoint(Addr, Port);
    const int Big = 8 << 20;
    // Set before bind, so the larger buffer (8 << 20 is 8388608 bytes) is in place before the
    // first datagram can arrive.
    if (Fd >= 0) ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Big, sizeof Big);
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<const sockaddr*>(&Local), sizeof Local) != 0) {
      const std::string Why = std::strerror(errno);
      if (Fd >= 0) ::close(Fd);
      throw std::runtime_error("UDP receiver: " + Why);
    }
    return Fd;
  });
}

int OpenUdpSender(TNetns& Ns, const char* Addr, uint16_t Port) {
  return Ns.Run([&] {
    const int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in Target = Endpoint(Addr, Port);
    // Connecting a UDP socket sends nothing; it fixes the destination, so plain send works. It
    // succeeds even when no receiver is open yet.
    if (Fd < 0 || ::connect(Fd, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) != 0) {
      const std::string Why = std::strerror(errno);
      if (Fd >= 0) ::close(Fd);
      throw std::runtime_error("UDP sender: " + Why);
    }
    return Fd;
  });
}

std::set<uint32_t> LinkedBpfPrograms(const std::string& CgroupPath, int AttachType) {
  const int Fd = ::open(CgroupPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) throw std::runtime_error("open " + CgroupPath + ": " + std::strerror(errno));
  uint32_t Ids[1024] = {};
  bpf_attr Attr{};
  Attr.query.target_fd = uint32_t(Fd);
  Attr.query.attach_type = uint32_t(AttachType);
  Attr.query.prog_ids = uint64_t(uintptr_t(Ids));
  // Goes in as the capacity of Ids and comes back as the number of ids written, which bounds the
  // range copied below.
  Attr.query.prog_cnt = 1024;
  const long Rc = ::syscall(SYS_bpf, BPF_PROG_QUERY, &Attr, sizeof Attr);
  // Saved at once, because the close that follows may overwrite errno.
  const int Error = errno;
  ::close(Fd);
  if (Rc != 0) throw std::runtime_error(std::string("BPF_PROG_QUERY: ") + std::strerror(Error));
  return std::set<uint32_t>(Ids, Ids + Attr.query.prog_cnt);
}

// A process that is gone, or whose folder cannot be opened, yields an empty set rather than an
// error. Several descriptors of one program count once.
std::set<uint32_t> BpfProgramsOf(pid_t Pid) {
  std::set<uint32_t> Out;
  const std::string Folder = "/proc/" + std::to_string(Pid) + "/fdinfo";
  DIR* D = ::opendir(Folder.c_str());
  if (!D) return Out;
  while (const dirent* E = ::readdir(D)) {
    // Descriptor entries are numbers; this passes over "." and "..".
    if (E->d_name[0] < '0' || E->d_name[0] > '9') continue;
    std::ifstream In(Folder + "/" + E->d_name);
    std::string Line;
    while (std::getline(In, Line))
      if (Line.rfind("prog_id:", 0) == 0) Out.insert(uint32_t(std::stoul(Line.substr(8))));
  }
  ::closedir(D);
  return Out;
}

}  // namespace Meterix::Testing
