// One pass of the speed test's transfers over TLS against nginx on
// loopback, each way, held against nginx's own figure for the request: the
// bytes it logged over the time it logged.  Uploads go through nginx to
// the upload sink, which reads them at the pace of the base; nginx paces
// the downloads itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinlet/net/tls/tls_policy.h"
#include "services/speed_pass.h"
#include "services/tests/speed_service_nginx.h"

namespace Meterix {
namespace {

using Testing::TAccessLine;

class SpeedPass : public ::testing::Test {
 protected:
  void SetUp() override {
    auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
    Policy->ExtraCaFile = Testing::TestPkiFile("root.pem");
    Kinlet::TKinletTlsPolicy::Install(Policy);
    ASSERT_TRUE(Nginx.Start());
  }
  void TearDown() override { Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>()); }

  // nginx's line for the request whose path (with its query) is Path.
  TAccessLine Logged(const std::string& Path) {
    for (const TAccessLine& A : Nginx.Log())
      if (A.Path == Path) return A;
    ADD_FAILURE() << "nginx logged no " << Path;
    return {};
  }

  Testing::TSpeedServiceNginx Nginx;
};

// The pass's average is the server's figure within 1 %, paced or not, and
// no second of a paced upload goes much faster than the pace: an upload's
// first second once counted what filled the server's buffers too (26.5
// MB/s on a 20 MB/s path), and its average left the end out.  The sink
// keeps its pace from the start of the body, so on a busy machine it
// catches up in spurts, which its best second may show.
//
// An unpaced download ends at nginx when its last byte is in nginx's
// socket, and at the client when it has read it: the buffers between hold
// megabytes while the client decrypts behind, so there the pass's figure
// runs below nginx's by at most what they hold (a few per cent of 256
// MiB), and never above it.
TEST_F(SpeedPass, RatesAreTheServersOwnFigures) {
  struct TCase {
    const char* Base;
    bool Upload;
    int64_t Size;
    double Pace;  // bytes per second; 0: as fast as it goes
  };
  const TCase Cases[] = {
      {"r1", true, 4194304, 1e6},   {"r20", true, 67108864, 2e7},   {"svc", true, 268435456, 0},
      {"r1", false, 4194304, 1e6},  {"r20", false, 67108864, 2e7},  {"svc", false, 268435456, 0},
  };
  TSpeedMeter Meter;
  int Id = 0;
  for (const TCase& C : Cases) {
    const std::string Query = "?measId=" + std::to_string(++Id) + (C.Upload ? "" : "&bytes=" + std::to_string(C.Size));
    const std::string Path = std::string("/") + C.Base + (C.Upload ? "/__up" : "/__down") + Query;
    SCOPED_TRACE(Path);
    const TSpeedPass P = RunSpeedPass(Meter, C.Upload, Nginx.HttpsUrl(C.Base) + (C.Upload ? "__up" : "__down") + Query,
                                      C.Size, nullptr);
    ASSERT_TRUE(P.Done) << Meter.LastError;
    EXPECT_EQ(P.Bytes, uint64_t(C.Size));
    const TAccessLine A = Logged(Path);
    ASSERT_GT(A.RequestTime, 0.0);
    const double Server = double(C.Upload ? A.RequestLength : A.BodyBytesSent) / A.RequestTime;
    RecordProperty(std::string(C.Base) + (C.Upload ? "Up" : "Down"),
                   std::to_string(P.Average) + " against " + std::to_string(uint64_t(Server)));
    const double Ratio = double(P.Average) / Server;
    const std::string Figures =
        "pass " + std::to_string(P.Average) + " B/s, nginx " + std::to_string(Server) + " B/s over " +
        std::to_string(A.RequestTime) + " s";
    if (C.Upload || C.Pace > 0) {
      EXPECT_NEAR(Ratio, 1.0, 0.01) << Figures;
    } else {
      EXPECT_LE(Ratio, 1.01) << Figures;
      EXPECT_GE(Ratio, 0.95) << Figures;
    }
    EXPECT_GE(P.Maximum, P.Average);
    if (C.Upload && C.Pace > 0) {
      EXPECT_LE(double(P.Maximum), C.Pace * 1.2) << "best second " << P.Maximum;
    }
  }
}

}  // namespace
}  // namespace Meterix
