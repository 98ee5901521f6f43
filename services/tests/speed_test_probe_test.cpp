// One speed test end to end as the program runs it (speed_test_probe on a
// data folder of its own), across a veth pair: the probe in one network
// namespace, nginx with its upload sink in the other.  Downloads are paced
// by nginx, uploads by a token bucket on the probe's side of the link, at
// 2 and 20 MB/s; the probe's rates are judged against what nginx and the
// sink logged of the same pass.  Over https with the test authority the
// test runs and is stored; a stop during the upload skips the download and
// stores nothing; a service that is not set fails the lookup.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/meterix_db.h"
#include "services/tests/speed_service_nginx.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TAccessLine;
using Testing::TVethLab;

struct TProbeRun {
  int Status = -1;
  std::string Output;
  // The line that starts with Word, split into its fields after it.
  std::vector<std::string> Line(const std::string& Word) const {
    std::istringstream In(Output);
    for (std::string L; std::getline(In, L);)
      if (L.rfind(Word + " ", 0) == 0) {
        std::vector<std::string> Fields;
        std::istringstream F(L.substr(Word.size() + 1));
        for (std::string W; F >> W;) Fields.push_back(W);
        return Fields;
      }
    return {};
  }
  double Number(const std::string& Word, size_t Field) const {
    const auto F = Line(Word);
    return F.size() > Field ? std::stod(F[Field]) : -1;
  }
};

class SpeedTestProbe : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    Nginx.Address = TVethLab::AddrB;
    // nginx's figure for a download ends when its last byte is handed to
    // its socket, the probe's when it reads it: what lies between in both
    // systems' buffers is time the probe counts and nginx does not.  A
    // loaded machine's probe reads behind, its receive buffer may grow to
    // 32 MB here, and the figures parted by 2.7 %; small buffers keep that
    // gap to a fraction of what the rates are held to.
    Nginx.SendBuffer = "64k";
    ASSERT_TRUE(Lab.A.Run([] {
      std::ofstream("/proc/sys/net/ipv4/tcp_rmem") << "4096 131072 262144";
      std::ifstream In("/proc/sys/net/ipv4/tcp_rmem");
      std::string Min, Default, Max;
      return bool(In >> Min >> Default >> Max) && Max == "262144";
    }));
    ASSERT_TRUE(Lab.B.Run([&] { return Nginx.Start(); }));
    // The service's scratch folder took the data folder's variable.
    setenv("METERIX_DATA_DIR", DataFolder.Path().c_str(), 1);
    { auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3")); }
  }

  void Configure(const std::string& Url, int MaxMiB = 0) {
    Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                     "INSERT OR REPLACE INTO CONFIG VALUES ('SpeedTestUrl', '" + Url + "'), "
                     "('SpeedTestPingTarget', '" + std::string(TVethLab::AddrB) + "'), "
                     "('AutoSpeedTestMaxMiB', '" + std::to_string(MaxMiB) + "'), "
                     "('TlsCaFile', '" + Testing::TestPkiFile("root.pem") + "')");
  }
  // The probe's uploads leave through a token bucket of Rate on its link.
  void Shape(const std::string& Rate, const std::string& Burst) {
    ASSERT_TRUE(Lab.A.Run([&] {
      const std::string Command = "/usr/sbin/tc qdisc replace dev " + std::string(TVethLab::LinkA) +
                                  " root tbf rate " + Rate + " burst " + Burst + " latency 1s";
      return std::system(Command.c_str()) == 0;
    }));
  }
  TProbeRun Probe(const std::vector<std::string>& Args) {
    TProbeRun R;
    std::string Command = SPEED_TEST_PROBE;
    for (const std::string& A : Args) Command += " " + A;
    R.Output = Lab.A.Run([&] {
      std::string Out;
      if (FILE* P = popen((Command + " 2>&1").c_str(), "r")) {
        char Buf[4096];
        for (size_t N; (N = fread(Buf, 1, sizeof Buf, P)) > 0;) Out.append(Buf, N);
        R.Status = pclose(P);
      }
      return Out;
    });
    if (R.Status >= 0 && WIFEXITED(R.Status)) R.Status = WEXITSTATUS(R.Status);
    return R;
  }
  // nginx's log with every answer of the probe in it.
  std::vector<TAccessLine> ServerLog() {
    return Lab.A.Run([&] { return Nginx.Log(); });
  }
  static std::vector<TAccessLine> Of(const std::vector<TAccessLine>& Log, const std::string& Method,
                                     const std::string& Prefix) {
    std::vector<TAccessLine> Out;
    for (const auto& A : Log)
      if (A.Method == Method && A.Path.rfind(Prefix, 0) == 0) Out.push_back(A);
    return Out;
  }
  std::string Rows() {
    return Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                            "SELECT PING > 0, AVG_IN > 0, AVG_OUT > 0, LOCATION FROM SPEEDTEST");
  }

  TVethLab Lab;
  Testing::TSpeedServiceNginx Nginx;
};

TEST_F(SpeedTestProbe, RatesAt2And20MBPerSecondMatchTheServersOwnFigures) {
  struct TCase {
    const char* Base;
    const char* Rate;
    const char* Burst;
    double Expected;  // bytes per second: the pace of both directions
  };
  const TCase Cases[] = {{"r2", "16mbit", "64kb", 2e6}, {"t20", "160mbit", "256kb", 2e7}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Base);
    Shape(C.Rate, C.Burst);
    Configure(Nginx.Url(C.Base));
    const size_t UploadsBefore = Nginx.Uploads().size();
    const size_t DownloadsBefore = Of(ServerLog(), "GET", "/" + std::string(C.Base) + "/__down").size();
    const TProbeRun R = Probe({});
    ASSERT_EQ(R.Status, 0) << R.Output;
    EXPECT_EQ(R.Line("ready"), (std::vector<std::string>{"192.0.2.7", "Amsterdam"})) << R.Output;
    EXPECT_GT(R.Number("ping", 0), 0) << R.Output;
    EXPECT_EQ(R.Line("finish"), std::vector<std::string>{"1"}) << R.Output;

    // The download's rate is that of the last pass, which nginx logged
    // with its own bytes and time.
    const auto Downs = Of(ServerLog(), "GET", "/" + std::string(C.Base) + "/__down");
    ASSERT_GT(Downs.size(), DownloadsBefore);
    uint64_t Sent = 0;
    for (size_t I = DownloadsBefore; I < Downs.size(); ++I) Sent += Downs[I].BodyBytesSent;
    const TAccessLine& LastDown = Downs.back();
    const double ServerDown = double(LastDown.BodyBytesSent) / LastDown.RequestTime;
    const double ProbeDown = R.Number("download", 0);
    // Paced by nginx, the rate is steady and the figures agree within
    // 0.7 %.  A machine too busy to read at the pace reads in spurts; the
    // probe's figure runs to its last once-a-second sample and nginx's to
    // the pass's end, so the spurts of that last second part them further.
    const bool Paced = ServerDown >= C.Expected * 0.95;
    EXPECT_NEAR(ProbeDown / ServerDown, 1.0, Paced ? 0.007 : 0.02) << R.Output << "nginx: " << ServerDown;
    EXPECT_EQ(R.Number("download", 2), double(Sent)) << R.Output;
    // A busy machine sends less than the pace, never more.
    EXPECT_LT(ProbeDown, C.Expected * 1.05) << R.Output;

    // The upload's rate is what the sink took over the last pass.
    const auto Ups = Nginx.Uploads();
    ASSERT_GT(Ups.size(), UploadsBefore);
    uint64_t Taken = 0;
    for (size_t I = UploadsBefore; I < Ups.size(); ++I) Taken += Ups[I].Bytes;
    const double SinkUp = Ups.back().Rate;
    const double ProbeUp = R.Number("upload", 0);
    // Counting what was written, not what the server's system took, runs
    // ahead of the line by a send buffer: 1.6 to 2.5 % over the sink at
    // 2 MB/s.
    EXPECT_NEAR(ProbeUp / SinkUp, 1.0, 0.01) << R.Output << "sink: " << SinkUp << " B/s over " << Ups.back().Seconds
                                             << " s";
    EXPECT_EQ(R.Number("upload", 2), double(Taken)) << R.Output;
    // A busy machine sends less than the pace, never more.
    EXPECT_LT(ProbeUp, C.Expected * 1.05) << R.Output;
  }
  EXPECT_EQ(Rows(), "1|1|1|Amsterdam\n1|1|1|Amsterdam\n");
}

TEST_F(SpeedTestProbe, OverHttpsAScheduledTestIsStoredWithinItsCap) {
  // The test PKI's leaf names loopback: this service shares the probe's.
  Testing::TSpeedServiceNginx Local;
  ASSERT_TRUE(Lab.A.Run([&] { return Local.Start(); }));
  setenv("METERIX_DATA_DIR", DataFolder.Path().c_str(), 1);
  Configure(Local.HttpsUrl("t20"), 16);
  const TProbeRun R = Probe({"--scheduled"});
  ASSERT_EQ(R.Status, 0) << R.Output;
  EXPECT_EQ(R.Line("finish"), std::vector<std::string>{"1"}) << R.Output;
  // 2 + 4 + 8 MiB each way: the next pass would pass the cap.
  EXPECT_EQ(R.Number("upload", 2), 14.0 * 1048576) << R.Output;
  EXPECT_EQ(R.Number("download", 2), 14.0 * 1048576) << R.Output;
  EXPECT_EQ(Rows(), "1|1|1|Amsterdam\n");
}

TEST_F(SpeedTestProbe, AStopDuringTheUploadSkipsTheDownloadAndStoresNothing) {
  Shape("16mbit", "64kb");
  Configure(Nginx.Url("r2"));
  const TProbeRun R = Probe({"--stop-after-ms", "8000"});
  EXPECT_EQ(R.Status, 1) << R.Output;
  EXPECT_FALSE(R.Line("upload").empty()) << R.Output;
  EXPECT_TRUE(R.Line("download").empty()) << R.Output;
  EXPECT_EQ(R.Line("finish").at(0), "0") << R.Output;
  EXPECT_TRUE(Of(ServerLog(), "GET", "/r2/__down").empty());
  EXPECT_EQ(Rows(), "");
}

TEST_F(SpeedTestProbe, WithoutAServiceTheLookupFails) {
  Configure("");
  const TProbeRun R = Probe({});
  EXPECT_EQ(R.Status, 2) << R.Output;
  EXPECT_NE(R.Output.find("lookup failed: The speed test service is not configured"), std::string::npos)
      << R.Output;
  EXPECT_EQ(Rows(), "");
}

}  // namespace
}  // namespace Meterix
