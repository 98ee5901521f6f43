// The speed test's worker against nginx on loopback: the server lookup,
// the three phases with their passes as nginx logged them, a download
// paced at 20 MB/s judged by nginx's own figures, a stop, the bounds of a
// scheduled test, and the end of the object while the worker waits for a
// phase handler.  The test's own thread is the GUI thread: it drains the
// manual dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/system/gui_dispatcher.h"
#include "services/speed_test.h"
#include "services/tests/speed_service_nginx.h"

namespace Meterix {
namespace {

using Testing::TAccessLine;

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
    Test = std::make_unique<TSpeedTest>(Base.empty() ? "" : Nginx.Url(Base), PingTarget);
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
  // within 0.7 %.  They are not taken over the same time: the service's
  // runs from its first read to its last once-a-second sample, nginx's over
  // the whole pass, so the pass's last second at most is left out of the
  // service's.  A loaded machine holds nginx below its pace now and then,
  // and the pass as a whole falls behind the pace by Behind; no part of it
  // goes faster than the pace (nginx waits after every chunk), so the
  // service's figure lies at most Behind above nginx's, and at most the
  // part of Behind that the left-out second can carry below it.  A machine
  // too busy to read at the pace reads in spurts, and the figures part
  // further: seen -0.79 % at 15.7 MB/s.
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

}  // namespace
}  // namespace Meterix
