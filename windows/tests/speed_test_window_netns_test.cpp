// A whole speed test started from the window, across a veth pair between
// two network namespaces: the window (its test object, worker and pings)
// in one, nginx in the other over https with the test authority given in
// TlsCaFile.  nginx paces downloads at 4 MiB/s through one 32 KiB output
// buffer and streams uploads to a sink that reads them as they come; a
// token bucket of 40 Mbit/s on the window's side of the link paces the
// uploads.  The stored rates are judged against what nginx logged of the
// same pass, and beside curl moving as much over the same link.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/formats/system_report_locale.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "kinlet/net/tls/tls_policy.h"
#include "platform/ui/action_list.h"
#include "services/auto_speed_test.h"
#include "services/tests/probe_tls_policy.h"
#include "services/tests/speed_service_nginx.h"
#include "shell/gui_dispatcher_qt.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/netns_lab.h"
#include "windows/conn_info.h"
#include "windows/ratings.h"
#include "windows/speed_test_form.h"

namespace Meterix {
namespace {

using Testing::TAccessLine;
using Testing::TVethLab;

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The calling thread inside another thread's network namespace while this
// lives; threads it starts meanwhile stay there.
class TThreadInNamespace {
 public:
  explicit TThreadInNamespace(pid_t ThreadId) {
    FHome = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int Target = open(("/proc/self/task/" + std::to_string(ThreadId) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    Entered = FHome >= 0 && Target >= 0 && setns(Target, CLONE_NEWNET) == 0;
    if (Target >= 0) close(Target);
  }
  ~TThreadInNamespace() {
    if (Entered) setns(FHome, CLONE_NEWNET);
    if (FHome >= 0) close(FHome);
  }
  TThreadInNamespace(const TThreadInNamespace&) = delete;
  TThreadInNamespace& operator=(const TThreadInNamespace&) = delete;
  bool Entered = false;

 private:
  int FHome = -1;
};

class SpeedTestWindowNetns : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    InstallReportDefaults();
    SetGuiDispatcher(&Dispatcher);
    // The service's scratch folder took the data folder's variable.
    setenv("METERIX_DATA_DIR", DataFolder.Path().c_str(), 1);
    Database();
    Settings().DisplayUnit = 1;
    Nginx.Address = TVethLab::AddrB;
    Nginx.Leaf = "veth-lab";
    ASSERT_TRUE(Lab.B.Run([&] { return Nginx.Start(); }));
    ASSERT_TRUE(Lab.A.Run([] {
      const std::string Command = "/usr/sbin/tc qdisc replace dev " + std::string(TVethLab::LinkA) +
                                  " root tbf rate 40mbit burst 64kb latency 1s";
      return std::system(Command.c_str()) == 0;
    }));
    Settings().Hidden().SpeedTestUrl = Nginx.HttpsUrl("l4");
    Settings().Hidden().SpeedTestPingTarget = TVethLab::AddrB;
    Settings().Hidden().TlsCaFile = Testing::TestPkiFile("root.pem");
    Testing::InstallSettingsTlsPolicy();
  }
  void TearDown() override {
    FreeAutoSpeedTest();
    QCoreApplication::processEvents();
    Kinlet::TKinletTlsPolicy::Install(FPolicy);
    SetGuiDispatcher(nullptr);
    Settings().Hidden().SpeedTestUrl = "";
    Settings().Hidden().SpeedTestPingTarget = DefaultSpeedTestPingTarget;
    Settings().Hidden().TlsCaFile = "";
    FreeDatabase();
  }
  static bool Until(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
    return Testing::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return Condition();
        },
        Limit);
  }
  // curl over the same link from the window's side: the rate it reports
  // for a download or upload of Bytes.
  double Curl(bool Upload, uint64_t Bytes) {
    std::string Command = "/usr/bin/curl -sS --cacert " + Testing::TestPkiFile("root.pem") + " -o /dev/null ";
    if (Upload) {
      const std::string Body = DataFolder.File("upload.bin");
      Testing::WriteFile(Body, "");
      if (truncate(Body.c_str(), off_t(Bytes)) != 0) return -1;
      Command += "-X POST -H 'Expect:' -H 'Content-Type: application/octet-stream' -T " + Body +
                 " -w '%{speed_upload}' '" + Nginx.HttpsUrl("l4") + "__up?measId=1'";
    } else {
      Command += "-w '%{speed_download}' '" + Nginx.HttpsUrl("l4") + "__down?measId=1&bytes=" +
                 std::to_string(Bytes) + "'";
    }
    const std::string Out = Lab.A.Run([&] {
      std::string Text;
      if (FILE* P = popen(Command.c_str(), "r")) {
        char Buf[256];
        for (size_t N; (N = fread(Buf, 1, sizeof Buf, P)) > 0;) Text.append(Buf, N);
        if (pclose(P) != 0) Text.clear();
      }
      return Text;
    });
    return Out.empty() ? -1 : std::stod(Out);
  }
  static std::vector<TAccessLine> Of(const std::vector<TAccessLine>& Log, const std::string& Method,
                                     const std::string& Prefix) {
    std::vector<TAccessLine> Out;
    for (const auto& A : Log)
      if (A.Method == Method && A.Path.starts_with(Prefix) && A.Status == 200) Out.push_back(A);
    return Out;
  }

  TQtGuiDispatcher Dispatcher;
  std::shared_ptr<const Kinlet::TKinletTlsPolicy> FPolicy = Kinlet::TKinletTlsPolicy::Current();
  TVethLab Lab;
  Testing::TSpeedServiceNginx Nginx;
};

TEST_F(SpeedTestWindowNetns, RatesOverHttpsMatchTheServersLogAndCurl) {
  TSpeedTestItem Row;
  {
    TThreadInNamespace In(Lab.A.ThreadId());
    ASSERT_TRUE(In.Entered);
    TfmSpeedTest W;
    W.show();
    ASSERT_TRUE(Until(
        [&] {
          W.acStart->Update();
          return W.acStart->isEnabled() || !W.Test()->Info().ErrorText.empty();
        },
        Testing::DefaultWaitLimit))
        << W.ConnInfo->TopLine();
    ASSERT_TRUE(W.acStart->isEnabled()) << W.Test()->Info().ErrorText;
    // The service saw the window's own address on the link.
    EXPECT_EQ(W.ConnInfo->TopLine(), Tr("Your IP address") + ": " + TVethLab::AddrA + " Example Net");
    EXPECT_EQ(W.ConnInfo->BottomLine(), Tr("Nearest test server") + ": Amsterdam NL");
    size_t Finished = 0;
    W.Test()->FinishListeners.Add([&] { ++Finished; });
    W.acStart->Execute();
    // Each transfer phase runs passes of growing size until one takes ten
    // seconds: about half a minute each at these paces.
    ASSERT_TRUE(Until([&] { return Finished > 0; }, std::chrono::minutes(6)));
    ASSERT_TRUE(W.Test()->Saved) << W.Test()->Info().ErrorText;
    ASSERT_EQ(W.History().size(), 1u);
    Row = W.History()[0];
    EXPECT_GT(Row.Ping, 0);
    // The new row is rated and goes into the saved list.
    const std::string Csv = DataFolder.File("results.csv");
    W.stSpeedTest->SaveToFile(Csv);
    const std::string Saved = Testing::ReadFile(Csv);
    EXPECT_NE(Saved.find(std::to_string(RateBits(Row.MaxIn))), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("," + std::to_string(TfmSpeedTest::GetRating(Row.Ping, Row.MaxIn, Row.MaxOut))),
              std::string::npos)
        << Saved;
  }
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*), MAX(IP_ADDRESS) FROM SPEEDTEST"),
            "1|" + std::string(TVethLab::AddrA) + "\n");

  const auto Log = Lab.A.Run([&] { return Nginx.Log(); });
  const auto Downs = Of(Log, "GET", "/l4/__down");
  const auto Ups = Of(Log, "POST", "/l4/__up");
  ASSERT_FALSE(Downs.empty());
  ASSERT_FALSE(Ups.empty());
  // The stored rates are those of each phase's last pass.
  const TAccessLine& Down = Downs.back();
  const double ServerDown = double(Down.BodyBytesSent) / Down.RequestTime;
  EXPECT_NEAR(double(Row.AvgIn) / ServerDown, 1.0, 0.03) << "nginx sent " << ServerDown << " B/s";
  const TAccessLine& Up = Ups.back();
  const double ServerUp = double(Up.RequestLength) / Up.RequestTime;
  EXPECT_NEAR(double(Row.AvgOut) / ServerUp, 1.0, 0.03) << "nginx read " << ServerUp << " B/s";
  // A loaded machine moves less than the paces, never more.
  EXPECT_LT(double(Row.AvgIn), 4194304 * 1.05);
  EXPECT_LT(double(Row.AvgOut), 5e6 * 1.05);

  // curl moves the last passes' sizes over the same link; nginx logs its
  // passes too.
  const uint64_t UpBytes = Nginx.Uploads().back().Bytes;
  const double CurlDown = Curl(false, Down.BodyBytesSent);
  const double CurlUp = Curl(true, UpBytes);
  ASSERT_GT(CurlDown, 0);
  ASSERT_GT(CurlUp, 0);
  const auto After = Lab.A.Run([&] { return Nginx.Log(); });
  const TAccessLine CurlDownLine = Of(After, "GET", "/l4/__down").back();
  const TAccessLine CurlUpLine = Of(After, "POST", "/l4/__up").back();
  const double ServerCurlDown = double(CurlDownLine.BodyBytesSent) / CurlDownLine.RequestTime;
  const double ServerCurlUp = double(CurlUpLine.RequestLength) / CurlUpLine.RequestTime;
  // Each pass goes at the pace the machine allows it (a loaded one sends
  // less than the limit, and not the same for two runs): the window and
  // curl each read their own pass as nginx logged it, alike within 3 %.
  const double WindowDown = double(Row.AvgIn) / ServerDown, WindowUp = double(Row.AvgOut) / ServerUp;
  EXPECT_NEAR(WindowDown / (CurlDown / ServerCurlDown), 1.0, 0.03)
      << "window " << Row.AvgIn << " B/s of nginx's " << ServerDown << "; curl " << CurlDown << " of " << ServerCurlDown;
  EXPECT_NEAR(WindowUp / (CurlUp / ServerCurlUp), 1.0, 0.03)
      << "window " << Row.AvgOut << " B/s of nginx's " << ServerUp << "; curl " << CurlUp << " of " << ServerCurlUp;
  std::cout << "download: window " << Row.AvgIn << " B/s, nginx " << ServerDown << ", curl " << CurlDown << ", nginx "
            << ServerCurlDown << "\nupload: window " << Row.AvgOut << " B/s, nginx " << ServerUp << ", curl " << CurlUp
            << ", nginx " << ServerCurlUp << "\n";
}

}  // namespace
}  // namespace Meterix
