// One pass of the speed test's transfers over TLS against nginx on
// loopback, each way, held against nginx's own figure for the request: the
// bytes it logged over the time it logged.  Uploads go through nginx to
// the upload sink, which reads them at the pace of the base; nginx paces
// the downloads itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/net/tls/tls_policy.h"
#include "services/rate_sampler.h"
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
    // nginx's figure ends when its last byte is in (or out of) its own
    // socket's buffer, which the system would let grow to megabytes: its
    // buffers are kept small so that its figure is the line's.  Ours are
    // the system's own, as users have them.
    Nginx.SendBuffer = "16k";
    Nginx.ReceiveBuffer = "64k";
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

// The pass's average is the server's figure within 1 %, paced or not,
// either way, and no second of a paced upload goes much faster than the
// pace: an upload's first second once counted what filled the server's
// buffers too (26.5 MB/s on a 20 MB/s path), and its average left the end
// out.  An unpaced download once ended when the client had decrypted its
// last byte, with megabytes of it waiting in the client's receive buffer
// long after nginx was done (3 to 17 % below nginx's figure).  The sink
// never reads faster than its pace, so a best second above it is ours.
TEST_F(SpeedPass, RatesAreTheServersOwnFigures) {
  struct TCase {
    const char* Base;
    bool Upload;
    int64_t Size;
    double Pace;  // bytes per second; 0: as fast as it goes
  };
  const TCase Cases[] = {
      {"r1", true, 4194304, 1e6},  {"r20", true, 67108864, 2e7},  {"r80", true, 67108864, 8e7},
      {"svc", true, 268435456, 0}, {"r1", false, 4194304, 1e6}, {"r20", false, 67108864, 2e7},
      {"r80", false, 67108864, 8e7}, {"svc", false, 268435456, 0},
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
                   std::to_string(P.Average) + " against " + std::to_string(uint64_t(Server)) + ", best second " +
                       std::to_string(P.Maximum));
    const double Ratio = double(P.Average) / Server;
    const std::string Figures =
        "pass " + std::to_string(P.Average) + " B/s, nginx " + std::to_string(Server) + " B/s over " +
        std::to_string(A.RequestTime) + " s";
    EXPECT_NEAR(Ratio, 1.0, 0.01) << Figures;
    EXPECT_GE(P.Maximum, P.Average);
    if (C.Upload && C.Pace > 0) {
      EXPECT_LE(double(P.Maximum), C.Pace * 1.2) << "best second " << P.Maximum;
    }
  }
}

// A reader held up at the end, as a loaded machine's worker may be: the
// client stops for 300 ms with the last 48 KiB of an unpaced download to
// come, which fit in any receive buffer, so nginx is done with the body
// while it waits there.  The line carried it at nginx's pace, and that is
// the figure, not how long the client took to read it: the count once
// ended at the last read, with the hold-up in it (12 % below here).
TEST_F(SpeedPass, AReaderHeldUpAtTheEndGetsTheLinesFigure) {
  constexpr uint64_t Size = 268435456;
  const std::string Query = "?measId=7&bytes=" + std::to_string(Size);
  TSpeedMeter Meter;
  TRateSampler Sampler(false);
  bool HeldUp = false;
  const bool Done = Meter.Download(Nginx.HttpsUrl("svc") + "__down" + Query, [&](uint32_t Bytes) {
    Sampler.AddData(Bytes);
    if (!HeldUp && Sampler.Total + 49152 >= Size) {
      HeldUp = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  ASSERT_TRUE(Done) << Meter.LastError;
  EXPECT_EQ(Meter.ByteCount, Size);
  ASSERT_GT(Meter.EndTick, 0u);
  Sampler.Close(Meter.EndTick);
  const TAccessLine A = Logged("/svc/__down" + Query);
  ASSERT_GT(A.RequestTime, 0.0);
  const double Server = double(A.BodyBytesSent) / A.RequestTime;
  RecordProperty("ratio", std::to_string(double(Sampler.Average()) / Server));
  EXPECT_NEAR(double(Sampler.Average()) / Server, 1.0, 0.01)
      << "pass " << Sampler.Average() << " B/s, nginx " << Server << " B/s over " << A.RequestTime << " s";
}

}  // namespace
}  // namespace Meterix
