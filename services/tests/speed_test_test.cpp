// The speed test's worker against nginx on loopback: the server lookup,
// the three phases with their passes as nginx logged them, a download
// paced at 20 MB/s judged by nginx's own figures, a stop, the bounds of a
// scheduled test, and the end of the object while the worker waits for a
// phase handler.  The test's own thread is the GUI thread: it drains the
// manual dispatcher.
#include <gtest/gtest.h>
#include <sched.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/language.h"
#include "core/system/gui_dispatcher.h"
#include "services/speed_test.h"
#include "services/tests/speed_service_nginx.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TAccessLine;

// The machine's pinger, counting the echoes it was asked for.
class TCountingPing : public TPing {
 public:
  explicit TCountingPing(std::atomic<int>& Echoes) : FReal(TPing::CreatePlatform()), FEchoes(Echoes) {}
  void EchoV4(uint32_t Address, uint32_t TimeoutMs, TPingReply& Reply) override {
    FReal->EchoV4(Address, TimeoutMs, Reply);
    ++FEchoes;
  }
  void EchoV6(const TIn6_addr& Address, uint32_t Zone, uint32_t TimeoutMs, TPingReply& Reply) override {
    FReal->EchoV6(Address, Zone, TimeoutMs, Reply);
    ++FEchoes;
  }
  bool GetNeighbourHWAddr(const TIPAddr& Address, THWAddr& HWAddr) override {
    return FReal->GetNeighbourHWAddr(Address, HWAddr);
  }
  int ResolveNextHop(const TIPAddr& Address, uint32_t TimeoutMs, THWAddr& HWAddr) override {
    return FReal->ResolveNextHop(Address, TimeoutMs, HWAddr);
  }

 private:
  std::unique_ptr<TPing> FReal;
  std::atomic<int>& FEchoes;
};

// A speed test whose pauses and time-outs last an hour: only a stop ends
// them within a test's time.
class TPatientSpeedTest : public TSpeedTest {
 public:
  TPatientSpeedTest(std::string Base, std::string PingTarget) : TSpeedTest(std::move(Base), std::move(PingTarget)) {
    PauseMs = 3600000;
    FMeter.Timeout = 3600;
    Pinger = std::make_unique<TCountingPing>(Echoes);
  }
  ~TPatientSpeedTest() override { Shutdown(); }
  std::atomic<int> Echoes{0};
};

// Far less than an hour, far more than a busy machine needs.
constexpr auto Bound = std::chrono::seconds(60);

struct TEvents {
  std::vector<std::string> Order;
  uint64_t Values[4][2] = {};
};

class SpeedTestService : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGuiDispatcher(&Dispatcher);
    ASSERT_TRUE(Nginx.Start());
  }
  void TearDown() override {
    Test.reset();
    Dispatcher.Drain();
    SetGuiDispatcher(nullptr);
  }

  void Make(const std::string& Base, const std::string& PingTarget = "127.0.0.1") {
    Make(std::make_unique<TSpeedTest>(Base.empty() ? "" : Nginx.Url(Base), PingTarget));
  }
  void Make(std::unique_ptr<TSpeedTest> Made) {
    Test = std::move(Made);
    Test->OnReady = [this] { E.Order.push_back("ready"); };
    Test->OnError = [this] { E.Order.push_back("error"); };
    Test->OnFinish = [this] { E.Order.push_back("finish"); };
    auto Phase = [this](int I, const char* Name) {
      return [this, I, Name](uint64_t A, uint64_t M) {
        E.Order.push_back(Name);
        E.Values[I][0] = A;
        E.Values[I][1] = M;
        if (OnPhase) OnPhase(I);
      };
    };
    Test->OnPing = Phase(1, "ping");
    Test->OnUpload = Phase(2, "upload");
    Test->OnDownload = Phase(3, "download");
    Test->Run();
  }
  // Runs the GUI side until Name was delivered.
  void RunUntil(const std::string& Name) {
    while (std::find(E.Order.begin(), E.Order.end(), Name) == E.Order.end()) {
      Dispatcher.WaitForCall(1000);
      Dispatcher.Drain();
      if (Test->Finished() && Dispatcher.Pending() == 0 &&
          std::find(E.Order.begin(), E.Order.end(), Name) == E.Order.end()) {
        ADD_FAILURE() << "the worker ended before " << Name;
        return;
      }
    }
  }
  // RunUntil within Bound; false when the worker has not got there.
  bool RunUntilWithin(const std::string& Name) {
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (std::find(E.Order.begin(), E.Order.end(), Name) == E.Order.end()) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Dispatcher.WaitForCall(100);
      Dispatcher.Drain();
    }
    return true;
  }
  // Runs the GUI side until Done holds, within Bound.
  bool RunWhileNot(const std::function<bool()>& Done) {
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (!Done()) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Dispatcher.WaitForCall(10);
      Dispatcher.Drain();
    }
    return true;
  }
  // The requests of Method whose path (before the query) is Path.
  static std::vector<TAccessLine> Of(const std::vector<TAccessLine>& Log, const std::string& Method,
                                     const std::string& Path) {
    std::vector<TAccessLine> Out;
    for (const auto& A : Log)
      if (A.Method == Method && A.Path.substr(0, A.Path.find('?')) == Path) Out.push_back(A);
    return Out;
  }
  // The passes double from 2 MiB; only the last may have taken 10 s or
  // more, and the phase ended after it because it did or it was the cap.
  static void ExpectPasses(const std::vector<TAccessLine>& Passes, bool Upload) {
    ASSERT_FALSE(Passes.empty());
    uint64_t N = 2097152;
    for (size_t I = 0; I < Passes.size(); ++I) {
      const uint64_t Moved = Upload ? Passes[I].RequestLength : Passes[I].BodyBytesSent;
      EXPECT_GE(Moved, N) << I;
      EXPECT_LT(Moved, N + 1024) << I;  // the request head
      if (I + 1 < Passes.size()) {
        EXPECT_LT(Passes[I].RequestTime, 10.0) << I;
      }
      N = std::min<uint64_t>(N * 2, 524288000);
    }
    const auto& Last = Passes.back();
    const uint64_t LastSize = Upload ? Last.RequestLength : Last.BodyBytesSent;
    EXPECT_TRUE(LastSize >= 524288000 || Last.RequestTime >= 9.9) << LastSize << " " << Last.RequestTime;
  }

  TManualDispatcher Dispatcher;
  Testing::TSpeedServiceNginx Nginx;
  std::unique_ptr<TSpeedTest> Test;
  TEvents E;
  std::function<void(int)> OnPhase;
};

TEST_F(SpeedTestService, LookupFailuresEndTheWorkerWithTheirText) {
  struct TCase {
    const char* Base;
    const char* Error;
  };
  const TCase Cases[] = {
      {"", "The speed test service is not configured"},
      {"nocolo", ""},  // answered, but without a data centre
      {"absent", "unexpected HTTP status"},
  };
  for (const TCase& C : Cases) {
    E = {};
    Make(C.Base);
    RunUntil("error");
    Test->WaitFor();
    EXPECT_EQ(E.Order, std::vector<std::string>{"error"}) << C.Base;
    EXPECT_EQ(Test->Info().ErrorText, C.Error) << C.Base;
    Test.reset();
  }
}

// Unshaped on loopback the passes double to the 500 MiB cap (or stop at a
// pass of 10 s on a slow machine); the service's answer is kept.
TEST_F(SpeedTestService, RunsThePhasesWithDoublingPasses) {
  Make("svc");
  RunUntil("ready");
  const TSpeedTestInfo I = Test->Info();
  EXPECT_EQ(I.ClientIp, "192.0.2.7");
  EXPECT_EQ(I.IspName, "Example Net");
  EXPECT_EQ(I.CountryCode, "NL");
  EXPECT_EQ(Test->GetLocation(), "Amsterdam");
  Test->Start();
  RunUntil("finish");
  EXPECT_EQ(E.Order, (std::vector<std::string>{"ready", "ping", "upload", "download", "finish"}));
  EXPECT_GE(E.Values[1][0], 1u);
  EXPECT_GE(E.Values[1][1], E.Values[1][0]);
  for (int P : {2, 3}) {
    EXPECT_GT(E.Values[P][0], 0u) << P;
    EXPECT_GE(E.Values[P][1], E.Values[P][0]) << P;
  }
  EXPECT_EQ(Test->Phase.load(), TSpeedTest::PhaseIdle);
  EXPECT_EQ(Test->Info().ErrorText, "");
  const auto Log = Nginx.Log();
  ExpectPasses(Of(Log, "POST", "/svc/__up"), true);
  ExpectPasses(Of(Log, "GET", "/svc/__down"), false);
}

// At 20 MB/s the passes stop at the first of 10 s or more (256 MiB), and
// the average is nginx's own rate for that pass.  Only the download is
// judged: the uploads go unpaced and no ping is made, so the download
// starts after seconds rather than a minute.
TEST_F(SpeedTestService, PacedDownloadMatchesTheServersFigures) {
  Make("t20", "");
  RunUntil("ready");
  Test->Start();
  RunUntil("finish");
  const auto Passes = Of(Nginx.Log(), "GET", "/t20/__down");
  ExpectPasses(Passes, false);
  ASSERT_FALSE(Passes.empty());
  const double ServerRate = double(Passes.back().BodyBytesSent) / Passes.back().RequestTime;
  // nginx paces what it can: on a loaded machine it sends less than asked,
  // so its own figure for the pass is the judge.  Paced, the figures agree
  // within 0.7 %.  Both run over the whole pass: the service's from its
  // request to its last byte read, nginx's from the request to its last
  // byte sent, which the service reads a moment later.  The bounds below
  // were drawn when the service's figure left the pass's last second out,
  // and hold all the more now: a loaded machine holds nginx below its pace
  // now and then, and the pass as a whole falls behind the pace by Behind;
  // no part of it goes faster than the pace (nginx waits after every
  // chunk), so the service's figure lies at most Behind above nginx's, and
  // at most the part of Behind that one second can carry below it.  A
  // machine too busy to read at the pace reads in spurts, and the figures
  // part further: seen -0.79 % at 15.7 MB/s.
  constexpr double Pace = 2e7, LeftOut = 1.0;
  const bool Paced = ServerRate >= Pace * 0.95;
  const double Service = double(E.Values[3][0]);
  // Notes of the figures, for a reader of the result file.
  RecordProperty("ServerBytesPerSecond", std::to_string(std::llround(ServerRate)));
  RecordProperty("ServiceBytesPerSecond", std::to_string(E.Values[3][0]));
  RecordProperty("PassSeconds", std::to_string(Passes.back().RequestTime));
  if (Paced) {
    const double Behind = std::max(0.0, Pace - ServerRate), Seconds = Passes.back().RequestTime;
    const double Steady = ServerRate * 0.007;
    EXPECT_LE(Service, ServerRate + Behind + Steady) << "nginx: " << ServerRate << " B/s over " << Seconds << " s";
    EXPECT_GE(Service, ServerRate - Behind * LeftOut / (Seconds - LeftOut) - Steady)
        << "nginx: " << ServerRate << " B/s over " << Seconds << " s";
  } else {
    EXPECT_NEAR(Service, ServerRate, ServerRate * 0.02);
  }
  EXPECT_GE(E.Values[3][1], E.Values[3][0]);
  // Paced, 128 MiB take under 10 s and 256 MiB more.  A machine too busy to
  // send at the pace can spend 10 s on 128 MiB already, and the passes
  // rightly stop there (seen at a load of 20).
  if (Paced) {
    EXPECT_EQ(Passes.back().BodyBytesSent, 268435456u);
  }
}

// A stop during the upload skips the download; the finish still comes and
// the object can run again.  The sink takes the upload at 20 MB/s, so the
// phase lasts past its first rate however busy the machine: unpaced, a
// whole upload can end before the sampler's first second.
TEST_F(SpeedTestService, StopDuringUploadSkipsTheDownload) {
  Make("r20");
  RunUntil("ready");
  Test->Start();
  RunUntil("ping");
  while (!(Test->Phase.load() == TSpeedTest::PhaseUpload && Test->CurrentRate.load() > 0)) {
    Dispatcher.WaitForCall(10);
    Dispatcher.Drain();
    ASSERT_EQ(std::count(E.Order.begin(), E.Order.end(), "upload"), 0) << "the upload ended before a rate";
  }
  Test->Stop();
  RunUntil("finish");
  EXPECT_EQ(E.Order, (std::vector<std::string>{"ready", "ping", "upload", "finish"}));
  EXPECT_TRUE(Test->Aborted());
  EXPECT_EQ(Test->Info().ErrorText, "aborted");
  EXPECT_TRUE(Of(Nginx.Log(), "GET", "/r20/__down").empty());
  E.Order.clear();
  Test->Start(TSpeedTestLimits{4194304, 0});
  RunUntil("finish");
  EXPECT_EQ(E.Order, (std::vector<std::string>{"ping", "upload", "download", "finish"}));
}

// A scheduled test's bounds: no pass that would take a direction past the
// cap, and a phase cut at its time limit keeps the rates of what moved.
TEST_F(SpeedTestService, BoundsOfAScheduledTest) {
  Make("svc", "not an address");
  RunUntil("ready");
  Test->Start(TSpeedTestLimits{6 * 1048576, 0});
  RunUntil("finish");
  EXPECT_EQ(E.Values[1][0], 0u);  // no ping target, no replies
  auto Sizes = [](const std::vector<TAccessLine>& L, bool Upload) {
    std::vector<uint64_t> Out;
    for (const auto& A : L) Out.push_back((Upload ? A.RequestLength : A.BodyBytesSent) / 1048576);
    return Out;
  };
  const auto Log = Nginx.Log();
  EXPECT_EQ(Sizes(Of(Log, "POST", "/svc/__up"), true), (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(Sizes(Of(Log, "GET", "/svc/__down"), false), (std::vector<uint64_t>{2, 4}));

  Test.reset();
  E = {};
  Make("r20", "not an address");
  RunUntil("ready");
  Test->Start(TSpeedTestLimits{0, 10000});
  RunUntil("finish");
  const auto Passes = Of(Nginx.Log(), "GET", "/r20/__down");
  ASSERT_FALSE(Passes.empty());
  // The pass in flight at 10 s was cut: it moved less than it asked for,
  // and no pass followed.
  const std::string& Last = Passes.back().Path;
  const uint64_t Asked = std::stoull(Last.substr(Last.find("bytes=") + 6));
  EXPECT_LT(Passes.back().BodyBytesSent, Asked) << Last;
  EXPECT_LT(Asked, 268435456u) << Last;  // the uncut phase's last pass
  EXPECT_GT(E.Values[3][0], 0u);
  EXPECT_GE(E.Values[3][1], E.Values[3][0]);
}

// A stop while the worker pauses, between two pings or between two passes,
// ends the pause at once: the pauses here last an hour.
TEST_F(SpeedTestService, AStopEndsThePauseBetweenPingsAndBetweenPasses) {
  struct Case {
    const char* What;
    const char* PingTarget;
    std::vector<std::string> Order;
  } Cases[] = {
      {"between pings", "127.0.0.1", {"ready", "ping", "finish"}},
      {"between passes", "", {"ready", "ping", "upload", "finish"}},
  };
  for (const auto& C : Cases) {
    E = {};
    auto Made = std::make_unique<TPatientSpeedTest>(Nginx.Url("svc"), C.PingTarget);
    TPatientSpeedTest& T = *Made;
    Make(std::move(Made));
    ASSERT_TRUE(RunUntilWithin("ready")) << C.What;
    const size_t Uploads = Of(Nginx.Log(), "POST", "/svc/__up").size();
    T.Start();
    if (*C.PingTarget) {
      ASSERT_TRUE(RunWhileNot([&] { return T.Echoes.load() > 0; })) << C.What;
    } else {
      // The first pass is over: the worker pauses before the second.
      ASSERT_TRUE(RunWhileNot([&] { return T.Phase.load() == TSpeedTest::PhaseUpload && T.PhaseBytes.load() > 0; }))
          << C.What;
    }
    T.Stop();
    EXPECT_TRUE(RunUntilWithin("finish")) << C.What << ": the stop waited for the pause";
    EXPECT_EQ(E.Order, C.Order) << C.What;
    if (*C.PingTarget) {
      EXPECT_EQ(T.Echoes.load(), 1) << C.What;
    } else {
      EXPECT_EQ(Of(Nginx.Log(), "POST", "/svc/__up").size(), Uploads + 1) << C.What;
      EXPECT_TRUE(Of(Nginx.Log(), "GET", "/svc/__down").empty()) << C.What;
    }
    Test.reset();
    Dispatcher.Drain();
  }
}

// The object goes while its worker waits for the ping handler: nothing
// deadlocks, and the abandoned delivery does nothing once drained.
TEST_F(SpeedTestService, DestroyedWhileTheWorkerWaitsForAPhaseHandler) {
  Make("svc");
  RunUntil("ready");
  Test->Start();
  while (Dispatcher.Pending() == 0) Dispatcher.WaitForCall(1000);
  Test.reset();
  Dispatcher.Drain();
  EXPECT_EQ(E.Order, std::vector<std::string>{"ready"});
}

// A name lookup that never ends (a resolver whose server drops every
// query, in a namespace of its own) holds neither a stop nor the end of the
// object: the stop fails the lookup with "aborted", and the object goes
// without waiting for the resolver, whose answer is dropped when it comes.
TEST(SpeedTestLookup, AStalledNameLookupHoldsNeitherAStopNorTheEnd) {
  METERIX_REQUIRE_NETNS();
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  Testing::TNetns Ns;
  Ns.Ip({"link", "set", "lo", "up"});
  // The resolver's servers: sockets that take every query and answer none.
  std::vector<int> Servers;
  for (const char* Addr : {"10.99.0.2", "10.99.0.3", "10.99.0.4"}) {
    Ns.Ip({"addr", "add", std::string(Addr) + "/32", "dev", "lo"});
    Servers.push_back(Testing::OpenUdpReceiver(Ns, Addr, 53));
  }
  Testing::TTempDataFolder Folder;
  const std::string ResolvConf = Folder.File("resolv.conf");
  // Three servers, each asked five times with 30 s each: minutes.
  Testing::WriteFile(ResolvConf,
                     "nameserver 10.99.0.2\nnameserver 10.99.0.3\nnameserver 10.99.0.4\noptions timeout:30 attempts:5\n");
  // As `ip netns exec` does: this namespace's threads, and those they
  // start, read the resolver's file from the test.
  const int Mounted = Ns.Run([&] {
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    if (::mount(ResolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return errno;
    return 0;
  });
  ASSERT_EQ(Mounted, 0) << "the resolver's file could not be put in place";
  // Waits for a query for Label's name to reach a server: queries of a
  // lookup left behind earlier may come too.
  auto QueryCame = [&](const std::string& Label) {
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    for (;;) {
      std::vector<pollfd> Fds;
      for (int S : Servers) Fds.push_back({S, POLLIN, 0});
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      if (Left.count() <= 0 || ::poll(Fds.data(), Fds.size(), int(Left.count())) <= 0) return false;
      char Buffer[2048];
      for (int S : Servers)
        for (ssize_t N; (N = ::recv(S, Buffer, sizeof Buffer, MSG_DONTWAIT)) > 0;)
          if (std::string(Buffer, size_t(N)).find(char(Label.size()) + Label) != std::string::npos) return true;
    }
  };
  for (const bool StopFirst : {true, false}) {
    std::vector<std::string> Order;
    const std::string Label = StopFirst ? "stop" : "end";
    std::unique_ptr<TPatientSpeedTest> T = Ns.Run([&] {
      auto Made = std::make_unique<TPatientSpeedTest>("https://" + Label + ".stalled.test/", "");
      Made->OnError = [&Order] { Order.push_back("error"); };
      Made->OnReady = [&Order] { Order.push_back("ready"); };
      Made->Run();
      return Made;
    });
    // The lookup is under way once its first query came.
    ASSERT_TRUE(QueryCame(Label)) << "no query came";
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    if (StopFirst) {
      T->Stop();
      while (Order.empty() && std::chrono::steady_clock::now() < Deadline) {
        Dispatcher.WaitForCall(100);
        Dispatcher.Drain();
      }
      EXPECT_EQ(Order, std::vector<std::string>{"error"}) << "the stop waited for the lookup";
      EXPECT_EQ(T->Info().ErrorText, "aborted");
    }
    auto Ended = std::async(std::launch::async, [&T] { T.reset(); });
    EXPECT_EQ(Ended.wait_for(Bound), std::future_status::ready)
        << (StopFirst ? "after a stop" : "without a stop") << ": the end waited for the lookup";
    Ended.wait();
    Dispatcher.Drain();
  }
  for (int S : Servers) ::close(S);
  SetGuiDispatcher(nullptr);
}

// A name server in a namespace of its own answers each name as its first
// label says: the speed test's failed lookup tells what the resolver
// found, in words and in the user's language, never as an invalid
// argument.
TEST(SpeedTestLookup, AFailedNameLookupIsToldInWords) {
  METERIX_REQUIRE_NETNS();
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  Testing::TNetns Ns;
  Ns.Ip({"link", "set", "lo", "up"});
  Ns.Ip({"addr", "add", "10.99.0.2/32", "dev", "lo"});
  const int Server = Testing::OpenUdpReceiver(Ns, "10.99.0.2", 53);
  // Each query is answered with the code its first label names, and no
  // record: "nx" no such name, "servfail" a failure for now, "refused" a
  // refusal (which the resolver takes as one for now too), anything else a
  // name without an address.
  std::atomic<bool> Done{false};
  std::thread Answers([&] {
    while (!Done) {
      pollfd P{Server, POLLIN, 0};
      if (::poll(&P, 1, 50) <= 0) continue;
      unsigned char Q[512];
      sockaddr_storage From{};
      socklen_t FromLength = sizeof From;
      const ssize_t N = ::recvfrom(Server, Q, sizeof Q, 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
      if (N < 17) continue;
      size_t End = 12;
      while (End < size_t(N) && Q[End] != 0) End += Q[End] + 1;
      End += 5;  // the root label, type and class
      if (End > size_t(N)) continue;
      const std::string Label(reinterpret_cast<const char*>(Q + 13), Q[12]);
      const unsigned char Code = Label == "nx" ? 3 : Label == "servfail" ? 2 : Label == "refused" ? 5 : 0;
      Q[2] = static_cast<unsigned char>(0x80 | (Q[2] & 0x79));  // an answer, the query's opcode and RD
      Q[3] = static_cast<unsigned char>(0x80 | Code);           // recursion available
      for (int I = 6; I < 12; ++I) Q[I] = 0;                     // no answer, authority or extra records
      ::sendto(Server, Q, End, 0, reinterpret_cast<sockaddr*>(&From), FromLength);
    }
  });
  Testing::TTempDataFolder Folder;
  const std::string ResolvConf = Folder.File("resolv.conf");
  Testing::WriteFile(ResolvConf, "nameserver 10.99.0.2\noptions timeout:5 attempts:1\n");
  const int Mounted = Ns.Run([&] {
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    if (::mount(ResolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return errno;
    return 0;
  });
  ASSERT_EQ(Mounted, 0) << "the resolver's file could not be put in place";
  struct TCase {
    const char* Language;
    const char* Host;
    std::string Told;
  };
  const TCase Cases[] = {
      {"English", "nx.hd.test", "The name nx.hd.test does not exist."},
      {"English", "empty.hd.test", "The name empty.hd.test exists but has no address."},
      {"English", "servfail.hd.test", "The name server could not answer for servfail.hd.test now. Try again later."},
      {"English", "refused.hd.test", "The name server could not answer for refused.hd.test now. Try again later."},
      {"German", "nx.hd.test", "Der Name nx.hd.test existiert nicht."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Language) + " " + C.Host);
    Language().SetLanguage(C.Language);
    std::vector<std::string> Order;
    std::unique_ptr<TSpeedTest> T = Ns.Run([&] {
      auto Made = std::make_unique<TSpeedTest>(std::string("https://") + C.Host + "/", "");
      Made->OnError = [&Order] { Order.push_back("error"); };
      Made->OnReady = [&Order] { Order.push_back("ready"); };
      Made->Run();
      return Made;
    });
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (Order.empty() && std::chrono::steady_clock::now() < Deadline) {
      Dispatcher.WaitForCall(100);
      Dispatcher.Drain();
    }
    EXPECT_EQ(Order, std::vector<std::string>{"error"});
    EXPECT_EQ(T->Info().ErrorText, C.Told);
    T.reset();
    Dispatcher.Drain();
  }
  Language().SetLanguage("English");
  Done = true;
  Answers.join();
  ::close(Server);
  SetGuiDispatcher(nullptr);
}

}  // namespace
}  // namespace Meterix
