// The watch that stands in for the one-second timer while the GUI thread
// rests: when it wakes, what it hands back, and what its probe of the real
// links calls a change, in a lab of network namespaces.
#include "traffic/rest_watch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <future>
#include <string>
#include <thread>

#include "platform/net/link_announcements.h"
#include "platform/net/net_snapshot.h"
#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "traffic/adapter_list.h"
#include "traffic/link_probe.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;

// A probe that answers from a script and notes where it ran.
struct TScriptedProbe : TRestProbe {
  std::atomic<int> Probes{0}, Primes{0};
  std::thread::id PrimeThread, ProbeThread;
  int ChangeAt = 0;  // the probe that finds a change; 0: none
  int Fd = -1;
  bool Prime() override {
    PrimeThread = std::this_thread::get_id();
    ++Primes;
    return true;
  }
  bool Probe() override {
    ProbeThread = std::this_thread::get_id();
    return ++Probes != ChangeAt;
  }
  int ChangeFd() const override { return Fd; }
};

// A rest of a scripted probe; counts the wakes.
struct TScriptedRest {
  std::shared_ptr<TScriptedProbe> P = std::make_shared<TScriptedProbe>();
  TScriptedProbe& R = *P;
  std::promise<void> Woken;
  std::atomic<int> Wakes{0};
  void Start(TRestWatch& W, uint32_t Seconds) {
    W.Start(Seconds, P, [this] {
      if (++Wakes == 1) Woken.set_value();
    });
  }
  bool WaitWoken() { return Woken.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
};

TEST(RestWatch, WakesAfterItsLastSecondOrAtTheFirstChangeAndHandsBackTheQuietSeconds) {
  TRestWatch W;
  {
    TScriptedRest R;
    const auto Before = Clock::now();
    R.Start(W, 2);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_GE(Clock::now() - Before, std::chrono::seconds(3)) << "woken before the tick after its last second";
    EXPECT_EQ(W.Stop(), 2u);
    EXPECT_EQ(R.R.Probes, 2) << "no probe at the tick that is due anyway";
    EXPECT_EQ(R.R.Primes, 1);
    EXPECT_EQ(R.R.PrimeThread, R.R.ProbeThread);
    EXPECT_NE(R.R.ProbeThread, std::this_thread::get_id());
    EXPECT_GE(W.Since(), Before);
  }
  {
    TScriptedRest R;
    R.R.ChangeAt = 2;
    R.Start(W, 10);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_EQ(W.Stop(), 1u) << "the second that changed is the woken tick's";
    EXPECT_EQ(R.R.Probes, 2);
    EXPECT_EQ(R.Wakes, 1);
  }
  {
    // A change the probe's descriptor tells ends the rest before a second.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    TScriptedRest R;
    R.R.Fd = Pipe[0];
    R.Start(W, 100);
    ASSERT_EQ(::write(Pipe[1], "x", 1), 1);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_EQ(W.Stop(), 0u);
    EXPECT_EQ(R.R.Probes, 0) << "woken by a probe, not by the descriptor";
    ::close(Pipe[0]);
    ::close(Pipe[1]);
  }
}

// The GUI thread ends a rest when anything happens on it: the seconds
// found quiet so far are handed back and no wake of that rest comes after.
TEST(RestWatch, AStoppedRestWakesNobodyAndANewOneStartsFromItsOwnTick) {
  TRestWatch W;
  TScriptedRest First;
  First.Start(W, 100);
  EXPECT_EQ(W.Stop(), 0u);
  EXPECT_EQ(First.Wakes, 0);
  TScriptedRest Second;
  Second.R.ChangeAt = 1;
  Second.Start(W, 100);
  ASSERT_TRUE(Second.WaitWoken());
  EXPECT_EQ(W.Stop(), 0u);
  EXPECT_EQ(First.Wakes, 0) << "the stopped rest went on";
  EXPECT_EQ(First.R.Probes, 0);
}

// What the tick read of a link, as the adapter list hands it over.  The
// adapter list drains its announcements just before each reading.
TLinkBaseline BaselineOf(const std::string& Name) {
  const Platform::TNetSnapshot S = Platform::ReadNetSnapshot();
  for (const auto& L : S.Links)
    if (L.Name == Name) return {{L.Index, L.Name, L.RxBytes, L.TxBytes}};
  throw std::runtime_error("no link " + Name);
}

bool Readable(int Fd) {
  pollfd P{Fd, POLLIN, 0};
  return ::poll(&P, 1, 0) == 1;
}

// The probe's verdicts on the lab's link, each step on the namespace's own
// thread; Mounted: that thread has sysfs of its namespace, so the
// statistics files are read, else the netlink dump.
void ProbeTheLab(Testing::TVethLab& Lab, bool Mounted) {
  const int Sender = Testing::OpenUdpSender(Lab.A, Testing::TVethLab::AddrB, 40408);
  std::unique_ptr<TLinkRestProbe> P;
  std::shared_ptr<Platform::TLinkAnnouncements> Heard;
  // The tick's reading of the lab's link, the announcements drained first.
  auto Read = [&](const TLinkBaseline& B = {}) {
    Heard->Drain();
    return std::make_unique<TLinkRestProbe>(B.empty() ? BaselineOf(Testing::TVethLab::LinkA) : B, Heard);
  };
  Lab.A.Run([&] {
    Heard = std::make_shared<Platform::TLinkAnnouncements>();
    P = Read();
    ASSERT_TRUE(P->Prime());
    EXPECT_EQ(P->ReadsNetlink(), !Mounted);
    EXPECT_TRUE(P->Probe());
    EXPECT_TRUE(P->Probe()) << "a quiet link stays quiet";
    EXPECT_FALSE(Readable(P->ChangeFd()));
    ASSERT_EQ(::send(Sender, "x", 1, 0), 1);
    EXPECT_FALSE(P->Probe()) << "one datagram sent";

    TLinkBaseline Other = BaselineOf(Testing::TVethLab::LinkA);
    Other[0].Index += 1000;
    const auto Gone = Read(Other);
    EXPECT_FALSE(Gone->Prime() && Gone->Probe()) << "a link made again under the same name";

    P = Read();
    ASSERT_TRUE(P->Prime());
  });
  Lab.A.Ip({"addr", "add", "192.0.2.44/24", "dev", Testing::TVethLab::LinkA});
  Lab.A.Run([&] {
    ASSERT_TRUE(Testing::WaitFor([&] { return Readable(P->ChangeFd()); })) << "an address added";
    P = Read();
    ASSERT_TRUE(P->Prime());
  });
  Lab.A.Ip({"link", "set", Testing::TVethLab::LinkA, "down"});
  Lab.A.Run([&] {
    EXPECT_TRUE(Testing::WaitFor([&] { return Readable(P->ChangeFd()); })) << "the link went down";
    P.reset();
    Heard.reset();
  });
  ::close(Sender);
}

// A thread moved into a namespace of its own still sees the machine's
// links in /sys: there the counters come from the netlink dump.
TEST(LinkProbe, InANamespaceWithoutItsOwnSysfsTheDumpIsReadAndEveryChangeTold) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  ProbeTheLab(Lab, false);
}

// As the program runs: sysfs shows the thread's own links, and their
// statistics files are read.
TEST(LinkProbe, WithItsOwnSysfsTheStatisticsFilesAreReadAndEveryChangeTold) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  const std::string Why = Lab.A.Run([]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("private mounts: ") + std::strerror(errno);
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return std::string("sysfs: ") + std::strerror(errno);
    return {};
  });
  if (!Why.empty()) GTEST_SKIP() << "cannot give the namespace's thread its own sysfs: " << Why;
  ProbeTheLab(Lab, true);
}

// A link made, or one brought back up, between the tick's reading and the
// start of the rest is no counted link the probe reads: only the
// announcement tells of it.  The adapter list listens from before that
// reading, so the rest does not begin and the next tick reads the link.
// Nothing changing is the case beside them: the announcements of what came
// before the reading do not count.
TEST(LinkProbe, ALinkMadeOrBroughtUpBetweenTheReadingAndTheRestIsHeard) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  using TIp = std::vector<std::vector<std::string>>;
  struct TCase {
    const char* What;
    TIp Before;
    std::vector<std::string> UpBefore;  // the links the reading must find up
    TIp InTheGap;
    bool Rests;
  };
  const TCase Cases[] = {
      {"nothing changes",
       {{"link", "add", "mtx2", "type", "veth", "peer", "name", "mtx3"}, {"link", "set", "mtx2", "up"},
        {"link", "set", "mtx3", "up"}},
       {"mtx2", "mtx3"},
       {},
       true},
      {"a link is made",
       {},
       {},
       {{"link", "add", "mtx4", "type", "veth", "peer", "name", "mtx5"}, {"link", "set", "mtx4", "up"},
        {"link", "set", "mtx5", "up"}},
       false},
      {"a link comes back up",
       {{"link", "add", "mtx6", "type", "veth", "peer", "name", "mtx7"}},
       {},
       {{"link", "set", "mtx6", "up"}, {"link", "set", "mtx7", "up"}},
       false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto Db = TMeterixDB::OpenInMemory("no file");
    TAdapterList List;
    std::shared_ptr<TRestProbe> Probe;
    // Every step of the list on the namespace's thread, as on the GUI
    // thread.
    Lab.A.Run([&] {
      List.UpdateCounters(*Db);
      EXPECT_EQ(List.RestProbe(), nullptr) << "no rest after a reading made before the list listened";
    });
    for (const auto& Args : C.Before) Lab.A.Ip(Args);
    // A carrier comes up a moment after the link is set up.
    for (const std::string& Link : C.UpBefore) Testing::TVethLab::WaitUntilUp(Lab.A, Link);
    Lab.A.Run([&] {
      List.UpdateCounters(*Db);  // the tick
      Probe = List.RestProbe();
    });
    ASSERT_NE(Probe, nullptr);
    for (const auto& Args : C.InTheGap) Lab.A.Ip(Args);
    EXPECT_EQ(Lab.A.Run([&] { return Probe->Prime(); }), C.Rests);
    Lab.A.Run([&] { Probe.reset(); });
  }
}

// Where sysfs shows another namespace (a thread moved to a namespace of its
// own), the loopback link there has the same name and index as the
// thread's own but other counters: the probe reads the thread's own
// picture instead, so the rest holds while nothing moves and ends when
// something does, rather than ending at every first second.
TEST(LinkProbe, ALinkOfTheSameNameAndIndexInAnotherNamespacesSysfsIsNotTakenForTheThreadsOwn) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  Lab.A.Run([&] {
    // The thread's loopback link carries something the machine's has not,
    // to a socket that takes it (no answer follows on the link).
    const int Receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int Sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Receiver, 0);
    ASSERT_GE(Sender, 0);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof To;
    ASSERT_EQ(::bind(Receiver, reinterpret_cast<const sockaddr*>(&To), sizeof To), 0);
    ASSERT_EQ(::getsockname(Receiver, reinterpret_cast<sockaddr*>(&To), &Length), 0);
    const std::string Bytes(7919, 'l');
    ASSERT_EQ(::sendto(Sender, Bytes.data(), Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof To),
              ssize_t(Bytes.size()));
    const TLinkBaseline Baseline = BaselineOf("lo");
    ASSERT_EQ(Baseline[0].Index, 1u);
    std::string Index;
    ASSERT_EQ(Testing::RunProgram({"cat", "/sys/class/net/lo/ifindex"}, &Index), 0);
    ASSERT_EQ(Index, "1\n") << "sysfs shows a loopback link of the same index";
    auto Heard = std::make_shared<Platform::TLinkAnnouncements>();
    TLinkRestProbe P(Baseline, Heard);
    ASSERT_TRUE(P.Prime());
    EXPECT_TRUE(P.ReadsNetlink());
    EXPECT_TRUE(P.Probe());
    ASSERT_EQ(::sendto(Sender, Bytes.data(), Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof To),
              ssize_t(Bytes.size()));
    EXPECT_FALSE(P.Probe()) << "one datagram sent on the thread's loopback link";
    ::close(Sender);
    ::close(Receiver);
  });
}

// A link made, with a route of its own, just as a rest begins (between the
// tick's reading and the watch's start): the rest ends at its first second
// instead of running on to the minute, the next reading finds the link,
// and from that first reading on every byte it carries is booked.
class RestLab : public Testing::TempDataFolderTest {};

TEST_F(RestLab, ALinkMadeAsARestBeginsEndsItAndIsBookedFromItsFirstReading) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 30, 0));
  SetClockForTests([&] { return Clock; });
  struct TClockBack {
    ~TClockBack() { SetClockForTests(nullptr); }
  } ClockBack;
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  ASSERT_FALSE(Db->IsFallback());
  TAdapterList List;
  std::shared_ptr<TRestProbe> Probe;
  std::unique_ptr<TRestWatch> Watch;
  // The list, and the watch's thread, in the namespace, as on the GUI thread.
  Lab.A.Run([&] {
    List.Load(*Db);
    List.UpdateCounters(*Db);
    (void)List.RestProbe();
    Clock += 1.0 / SecsPerDay;
    List.UpdateCounters(*Db);  // the tick the rest follows
    Probe = List.RestProbe();
    Watch = std::make_unique<TRestWatch>();
  });
  ASSERT_NE(Probe, nullptr);
  Lab.A.Ip({"link", "add", "mtx4", "type", "veth", "peer", "name", "mtx5", "netns", std::to_string(Lab.B.ThreadId())});
  Lab.A.Ip({"addr", "add", "10.88.0.1/24", "dev", "mtx4"});
  Lab.B.Ip({"addr", "add", "10.88.0.2/24", "dev", "mtx5"});
  Lab.A.Ip({"link", "set", "mtx4", "up"});
  Lab.B.Ip({"link", "set", "mtx5", "up"});
  Testing::TVethLab::WaitUntilUp(Lab.A, "mtx4");
  Lab.A.Ip({"route", "add", "default", "via", "10.88.0.2", "dev", "mtx4", "metric", "50"});
  std::atomic<bool> Woken{false};
  Watch->Start(58, Probe, [&Woken] { Woken = true; });
  ASSERT_TRUE(Testing::WaitFor([&] { return Woken.load(); }, std::chrono::seconds(10)))
      << "the rest went on with the new link unread";
  EXPECT_EQ(Watch->Stop(), 0u);

  Testing::TProcNetDev First;
  bool Active = false;
  Lab.A.Run([&] {
    Clock += 1.0 / SecsPerDay;
    List.UpdateCounters(*Db);  // the tick the wake brings
    First = Testing::ReadProcNetDev("mtx4");
    for (int I = 0; I < List.Count(); ++I)
      if (List[I].Name == "mtx4") Active = List[I].Active();
  });
  ASSERT_TRUE(Active) << "a link with a default route is counted";
  constexpr uint16_t Port = 40409;
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, "10.88.0.2", Port);
  const int Sender = Testing::OpenUdpSender(Lab.A, "10.88.0.2", Port);
  const std::string Bytes(1000, 'n');
  char Buffer[2048];
  for (int I = 0; I < 200; ++I) ASSERT_EQ(::send(Sender, Bytes.data(), Bytes.size(), 0), ssize_t(Bytes.size()));
  for (int Got = 0; Got < 200; ++Got) {
    pollfd P{Receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&P, 1, 5000), 1);
    ASSERT_EQ(::recv(Receiver, Buffer, sizeof Buffer, 0), ssize_t(Bytes.size()));
  }
  ::close(Sender);
  ::close(Receiver);
  Testing::TProcNetDev Last;
  Lab.A.Run([&] {
    Clock += 1.0 / SecsPerDay;
    List.UpdateCounters(*Db);
    List.Save(*Db);
    Last = Testing::ReadProcNetDev("mtx4");
    Watch.reset();
    Probe.reset();
  });
  TSQLiteDBEx::TGuard G(*Db);
  Db->Prepare("SELECT COALESCE(SUM(DATA_IN), 0), COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN ADAPTER A ON "
              "A.ID = ADAPTER_ID WHERE A.NAME = 'mtx4'");
  ASSERT_TRUE(Db->Step());
  const uint64_t In = uint64_t(Db->ColumnInt64(0)), Out = uint64_t(Db->ColumnInt64(1));
  Db->CloseQuery();
  EXPECT_EQ(Out, Last.TxBytes - First.TxBytes);
  EXPECT_EQ(In, Last.RxBytes - First.RxBytes);
  EXPECT_GT(Out, 200u * 1000u);
}

}  // namespace
}  // namespace Meterix
